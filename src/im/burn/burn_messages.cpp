/*
 * Reads the burn and view-once marks of chat messages, writes them, and turns them into the texts,
 * menu ids and push records a chat needs. The marks of a message itself sit in its extension JSON,
 * while news about the setting, a kept message or a screenshot comes as a custom message whose
 * data object names its type. Nothing is stored here: each call decodes the message anew, and
 * content of the wrong shape reads as zero, false or none instead of raising an error. The text
 * functions build on those readers, so a change in what a reader accepts also changes what the
 * chat displays.
 */
#include "src/im/burn/burn_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "src/i18n/i18n.h"
#include "src/im/msg/ex_json.h"
#include "src/im/msg/custom_data.h"
#include "src/im/msg/message_kinds.h"

namespace kesh::im {

namespace {

// The data object of a custom message of exactly this type.
std::optional<QJsonObject> tipOf(const openim::Message& m, const QString& type)
{
    const std::optional<QJsonObject> decoded = msg::customObjectOf(m, type);
    if (!decoded)
        return std::nullopt;
    const QJsonObject& o = *decoded;
    // The whole value must match, so "kesh.burn" does not also accept "kesh.burn.keep", which
    // begins with the same text.
    if (o.value(QLatin1String("type")) != QJsonValue(type))
        return std::nullopt;
    return o;
}

QString senderName(const openim::Message& m)
{
    // A missing nickname and an empty one both end in the translated generic word, so that no
    // sentence is built around a blank name.
    const QString name = m.senderNickname.value_or(QString());
    return name.isEmpty() ? t(QStringLiteral("im.serviceText.other")) : name;
}

void addHttp(QStringList& out, const std::optional<QString>& url)
{
    // "https" passes as well, since it begins with "http". The test is case-sensitive and drops
    // empty texts and local paths.
    if (url && url->startsWith(QLatin1String("http")))
        out << *url;
}

} // namespace

qint64 burnSecondsOf(const openim::Message& m)
{
    // A missing "burn" and one stored as text, such as "30", both fail isDouble and count as no
    // burn.
    const QJsonValue v = msg::readEx(m.ex.value_or(QString())).value(QLatin1String("burn"));
    if (!v.isDouble() || v.toDouble() <= 0)
        return 0;
    // The fraction is cut off: 12.9 gives 12, and 0.5 passes the test above yet still gives 0,
    // which isBurn reads as off.
    return qint64(v.toDouble());
}

bool isBurn(const openim::Message& m)
{
    return burnSecondsOf(m) > 0;
}

bool isOnce(const openim::Message& m)
{
    // Only the JSON boolean counts; the number 1 or the text "true" does not.
    return msg::readEx(m.ex.value_or(QString())).value(QLatin1String("once")) == QJsonValue(true);
}

QString exWithBurn(const QString& ex, qint64 seconds)
{
    return msg::withExField(ex, QStringLiteral("burn"), seconds);
}

QString exWithOnce(const QString& ex)
{
    return msg::withExField(ex, QStringLiteral("once"), true);
}

std::optional<qint64> burnNoticeOf(const openim::Message& m)
{
    const auto o = tipOf(m, kBurnTip);
    if (!o)
        return std::nullopt;
    const QJsonValue v = o->value(QLatin1String("seconds"));
    // Zero is an answer of its own, the notice that burning was turned off, and must stay distinct
    // from none, which means another kind of message.
    if (!v.isDouble() || v.toDouble() < 0)
        return 0;
    return qint64(v.toDouble());
}

std::optional<std::pair<QString, bool>> burnKeepOf(const openim::Message& m)
{
    const auto o = tipOf(m, kBurnKeepTip);
    if (!o)
        return std::nullopt;
    const QJsonValue id = o->value(QLatin1String("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    // A missing "keep", or one that is not the boolean true, reads as false and so as the notice
    // that a message is no longer kept.
    return std::pair{id.toString(), o->value(QLatin1String("keep")) == QJsonValue(true)};
}

bool isBurnShot(const openim::Message& m)
{
    return tipOf(m, kBurnShotTip).has_value();
}

bool isBurnTip(const openim::Message& m)
{
    // Goes by the type alone: a keep tip without an id still counts here, although burnKeepOf and
    // burnTipTextOf give none for it.
    return tipOf(m, kBurnTip) || tipOf(m, kBurnKeepTip) || tipOf(m, kBurnShotTip);
}

QString burnShotData()
{
    // The type written here has to stay equal to kBurnShotTip, or isBurnShot no longer recognises
    // the notice.
    return QStringLiteral(R"({"type":"kesh.burn.shot"})");
}

QString burnKeepData(const QString& id, bool keep)
{
    // Written by hand to keep the key order.
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    // The id got its JSON quotes and escapes by passing through a one-element array: ["a1"]
    // without its brackets leaves "a1" with the quotes. Both places are filled by a single arg
    // call, so an id that itself contains "%2" is not expanded.
    return QStringLiteral(R"({"type":"kesh.burn.keep","id":%1,"keep":%2})")
        .arg(quoted, keep ? QStringLiteral("true") : QStringLiteral("false"));
}

QStringList mediaUrlsOf(const openim::Message& m)
{
    // Repeats are kept: a picture whose three sizes share one address yields that address three
    // times.
    QStringList out;
    if (m.pictureElem) {
        const auto& p = *m.pictureElem;
        if (p.sourcePicture)
            addHttp(out, p.sourcePicture->url);
        if (p.bigPicture)
            addHttp(out, p.bigPicture->url);
        if (p.snapshotPicture)
            addHttp(out, p.snapshotPicture->url);
    }
    if (m.soundElem)
        addHttp(out, m.soundElem->sourceUrl);
    if (m.videoElem) {
        addHttp(out, m.videoElem->videoUrl);
        addHttp(out, m.videoElem->snapshotUrl);
    }
    if (m.fileElem)
        addHttp(out, m.fileElem->sourceUrl);
    return out;
}

bool burnOffered(bool featureOn, bool peerIsBot, bool isGroup, const QString& peerID)
{
    return featureOn && !isGroup && !peerIsBot && !peerID.isEmpty() && peerID != QLatin1String("vorozivuruz")
        && peerID != QLatin1String("zirezuzavu");
}

QString burnLabel(qint64 seconds)
{
    switch (seconds) {
    case 0:
        return t(QStringLiteral("chat.burn.off"));
    case 10:
        return t(QStringLiteral("chat.burn.s10"));
    case 30:
        return t(QStringLiteral("chat.burn.s30"));
    case 60:
        return t(QStringLiteral("chat.burn.m1"));
    case 300:
        return t(QStringLiteral("chat.burn.m5"));
    default:
        break;
    }
    // Other lengths are shown in minutes only when they divide evenly: 120 gives "2 min", 90 gives
    // "90 s".
    if (seconds % 60 == 0)
        return QString::number(seconds / 60) + QStringLiteral(" min");
    return QString::number(seconds) + QStringLiteral(" s");
}

QString burnTipText(const openim::Message& m, qint64 seconds, const QString& myID)
{
    // Without the test for an empty own id, a message that carries no sender would compare equal
    // to it and be worded as mine.
    const bool mine = !myID.isEmpty() && m.sendID.value_or(QString()) == myID;
    // Handled before the label is made, so burnLabel gets only positive lengths from here and its
    // "off" text never lands inside a "turned on" sentence.
    if (seconds <= 0)
        return mine ? t(QStringLiteral("chat.burn.tipOffMe"))
                    : t(QStringLiteral("chat.burn.tipOffOther"), {{QStringLiteral("name"), senderName(m)}});
    const TArgs args{{QStringLiteral("name"), senderName(m)}, {QStringLiteral("time"), burnLabel(seconds)}};
    return t(mine ? QStringLiteral("chat.burn.tipOnMe") : QStringLiteral("chat.burn.tipOnOther"), args);
}

std::optional<QString> burnTipTextOf(const openim::Message& m, const QString& myID)
{
    const bool mine = !myID.isEmpty() && m.sendID.value_or(QString()) == myID;
    const TArgs name{{QStringLiteral("name"), senderName(m)}};
    // This tests whether a notice is present, not its value, so a notice of 0 seconds still enters
    // and gets the "off" text.
    if (const auto seconds = burnNoticeOf(m))
        return burnTipText(m, *seconds, myID);
    if (isBurnShot(m))
        return mine ? t(QStringLiteral("chat.burn.shotMe")) : t(QStringLiteral("chat.burn.shotOther"), name);
    if (const auto keep = burnKeepOf(m)) {
        if (keep->second)
            return mine ? t(QStringLiteral("chat.burn.keepMe")) : t(QStringLiteral("chat.burn.keepOther"), name);
        return mine ? t(QStringLiteral("chat.burn.unkeepMe")) : t(QStringLiteral("chat.burn.unkeepOther"), name);
    }
    return std::nullopt;
}

QString onceLabel(const openim::Message& m, bool outgoing)
{
    // Whatever is not a video, a missing content type included, is labelled as a photo.
    const bool video = m.contentType.value_or(0) == msg::ContentType::video;
    QString label = QStringLiteral("🔥 ") + t(video ? QStringLiteral("chat.once.video") : QStringLiteral("chat.once.photo"));
    if (!outgoing)
        label += QStringLiteral(" · ") + t(QStringLiteral("chat.once.tap"));
    return label;
}

std::optional<QString> keepMenuId(const openim::Message& m, bool kept)
{
    // View-once wins over burn: a message with both marks gets no menu item. The client id must be
    // there as well, since an empty id in a keep notice would make burnKeepOf reject it.
    if (!isBurn(m) || isOnce(m) || m.status.value_or(0) != msg::MsgStatus::sent || m.clientMsgID.value_or(QString()).isEmpty())
        return std::nullopt;
    return kept ? QStringLiteral("unkeep") : QStringLiteral("keep");
}

openim::OfflinePushInfo burnPushInfo(const openim::Message& m)
{
    openim::OfflinePushInfo info;
    // View-once is tested first, so a message with both marks gets the view-once preview. A
    // message with neither leaves the record as constructed.
    if (isOnce(m)) {
        info.title = QString();
        info.desc = t(QStringLiteral("chat.once.preview"));
        info.ex = QStringLiteral("kesh.once");
    } else if (isBurn(m)) {
        info.title = QString();
        info.desc = t(QStringLiteral("chat.burn.preview"));
        info.ex = QStringLiteral("kesh.burn");
    }
    return info;
}

} // namespace kesh::im
