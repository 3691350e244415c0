/*
 * Parses pin replies and pin tips, words those tips, and works out what the pin bar and the
 * message menu offer. Recognising a tip serves both its wording and, through isKeshTip, the rule
 * that tips can't be pinned themselves. The shared summaries map is the fallback when pinTipText
 * is given no summary.
 */
#include "src/im/pins/pins.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/custom_data.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/pins/kesh_tips.h"
#include "src/util/json_values.h"

namespace kesh::im {

namespace {

constexpr int kExcerptGraphemes = 20;
constexpr int kMaxSegments = 4;

} // namespace

Pin Pin::fromJson(const QJsonObject& o)
{
    Pin p;
    p.clientMsgID = json::textForm(o, "clientMsgID");
    p.seq = json::whole(o, "seq");
    p.at = json::whole(o, "at");
    // Only a JSON true counts; a missing key, a number or a text leaves the pin personal.
    p.forAll = o.value(QLatin1String("forAll")) == QJsonValue(true);
    return p;
}

std::optional<PinQuery> PinQuery::fromJson(const QJsonObject& o)
{
    for (const char* key : {"max", "maxSelf"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isDouble())
            return std::nullopt;
    }
    PinQuery q;
    q.same = o.value(QLatin1String("same")) == QJsonValue(true);
    const QJsonValue all = o.value(QLatin1String("canPinAll"));
    // A boolean "canPinAll" decides even when it is false; "canPin" is consulted only when the
    // former is missing or of another type.
    q.canPinAll = all.isBool() ? all.toBool() : o.value(QLatin1String("canPin")) == QJsonValue(true);
    q.version = json::textForm(o, "version");
    // A missing or non-array "pins" reads as an empty array, so the reply is still accepted, just
    // without pins.
    for (const QJsonValue& v : o.value(QLatin1String("pins")).toArray()) {
        if (!v.isObject())
            continue;
        const Pin p = Pin::fromJson(v.toObject());
        if (!p.clientMsgID.isEmpty())
            q.pins << p;
    }
    return q;
}

std::optional<std::pair<QString, qint64>> pinTipOf(const openim::Message& m)
{
    const std::optional<QJsonObject> decoded = msg::customObjectOf(m, QLatin1String("kesh.pin"));
    if (!decoded)
        return std::nullopt;
    const QJsonObject& o = *decoded;
    const QJsonValue id = o.value(QLatin1String("id"));
    // An id that is missing, empty or not a string disqualifies the tip, so callers of pinTipOf
    // can rely on a non-empty id.
    if (o.value(QLatin1String("type")) != QJsonValue(QStringLiteral("kesh.pin")) || !id.isString() || id.toString().isEmpty())
        return std::nullopt;
    return std::pair{id.toString(), json::whole(o, "seq")};
}

bool isPinTip(const openim::Message& m)
{
    return pinTipOf(m).has_value();
}

QHash<QString, QString>& pinSummaries()
{
    static QHash<QString, QString> map;
    return map;
}

QString pinExcerpt(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Folding comes before counting, so a run of line breaks uses up one cluster of the excerpt,
    // not several.
    const QString folded = QString(text).replace(blanks, QStringLiteral(" ")).trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, folded);
    int count = 0;
    // The cut is noted at cluster 20 but used only once a 21st turns up, so a text of exactly 20
    // clusters comes back whole, without the ellipsis.
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == kExcerptGraphemes)
            cut = finder.position();
        if (count > kExcerptGraphemes)
            return folded.left(cut) + QStringLiteral("…");
    }
    return folded;
}

std::optional<QString> pinTipText(const openim::Message& m, const QString& myID, const std::optional<QString>& summary)
{
    const auto pin = pinTipOf(m);
    if (!pin)
        return std::nullopt;
    // Without the check for an empty own id, a message lacking a sender would compare equal and
    // count as mine.
    const bool mine = !myID.isEmpty() && m.sendID.value_or(QString()) == myID;
    QString name = m.senderNickname.value_or(QString());
    if (name.isEmpty())
        name = t(QStringLiteral("im.serviceText.other"));
    // A summary passed in wins even when blank. An unknown id in the map gives an empty text, and
    // both cases end in the wording without an excerpt.
    const QString text = summary ? *summary : pinSummaries().value(pin->first);
    if (!text.trimmed().isEmpty()) {
        const QString excerpt = pinExcerpt(text);
        if (mine)
            return t(QStringLiteral("chat.pin.tipMe"), {{QStringLiteral("text"), excerpt}});
        return t(QStringLiteral("chat.pin.tipOther"), {{QStringLiteral("name"), name}, {QStringLiteral("text"), excerpt}});
    }
    if (mine)
        return t(QStringLiteral("chat.pin.tipMeAny"));
    return t(QStringLiteral("chat.pin.tipOtherAny"), {{QStringLiteral("name"), name}});
}

qint64 newestPinAt(const QList<Pin>& pins)
{
    qint64 newest = 0;
    for (const Pin& p : pins)
        newest = std::max(newest, p.at);
    return newest;
}

QString pinHideKey(const QString& userID, const QString& conversationID)
{
    return QStringLiteral("pin.hide.") + userID + QLatin1Char('.') + conversationID;
}

bool pinBarHidden(std::optional<qint64> stored, const QList<Pin>& pins)
{
    // A pin newer than the stored time brings the bar back: 500 stored hides pins up to 500, and
    // one at 501 shows it again. The test for above 0 keeps a stored 0 from hiding a bar whose
    // newest time is also 0.
    return stored && *stored > 0 && *stored >= newestPinAt(pins);
}

QString pinBarTitle(int index, int count)
{
    if (count <= 1)
        return t(QStringLiteral("chat.pin.title"));
    return t(QStringLiteral("chat.pin.titleN"), {{QStringLiteral("n"), index + 1}});
}

std::pair<int, int> pinSegments(int count, int index)
{
    if (count < 1)
        return {0, 0};
    const int at = std::clamp(index, 0, count - 1);
    if (count <= kMaxSegments)
        return {count, at};
    // The window moves only once the active pin passes the fourth segment. With 7 pins, index 2
    // gives start 0 and segment 2, while index 5 gives start 2 and segment 3.
    const int start = std::clamp(at - (kMaxSegments - 1), 0, count - kMaxSegments);
    return {kMaxSegments, at - start};
}

std::pair<int, int> unpinAllChoices(const QList<Pin>& pins, bool mayPinForAll)
{
    int mine = 0;
    for (const Pin& p : pins)
        mine += p.forAll ? 0 : 1;
    // Of 5 pins with 2 personal ones this gives {3, 2}, or {0, 2} when the user may not remove
    // pins for everyone.
    const int everyone = mayPinForAll ? int(pins.size()) - mine : 0;
    return {everyone, mine};
}

bool pinnable(const openim::Message& m, bool revoked)
{
    // A missing seq or id reads as zero or empty and so rules the message out.
    return !revoked && m.contentType.value_or(0) < msg::ContentType::notificationBegin
        && m.status.value_or(0) == msg::MsgStatus::sent && m.seq.value_or(0) != 0
        && !m.clientMsgID.value_or(QString()).isEmpty() && !isBurn(m) && !isOnce(m) && !isKeshTip(m);
}

std::optional<QString> pinMenuId(const openim::Message& m, bool mayUnpin, bool pinned, bool revoked)
{
    // A pinned message isn't put through pinnable again: removing it depends only on the right to
    // unpin and on its not being revoked.
    if (!pinned)
        return pinnable(m, revoked) ? std::optional<QString>(QStringLiteral("pin")) : std::nullopt;
    return !revoked && mayUnpin ? std::optional<QString>(QStringLiteral("unpin")) : std::nullopt;
}

} // namespace kesh::im
