/*
 * Gives the kinds of pairs their names, emoji and tints, words the state of a pair, and recognises
 * pair notices. The looks come from one constant table, while the names are translated in a
 * separate chain of comparisons, so a new kind needs an entry in both. Unknown kinds get neutral
 * fallbacks instead of an error.
 */
#include "src/im/pairs/pair_kinds.h"

#include "src/i18n/i18n.h"
#include "src/im/pairs/couple_days.h"

#include <QJsonDocument>

namespace kesh::im {

namespace {
struct KindLook {
    const char* kind;
    const char* emoji;
    QRgb tint;
};

constexpr KindLook kKinds[] = {
    {"couple", "\u2764\uFE0F", 0xFFD4537E}, {"family", "\U0001F3E0", 0xFF3F8F4E},
    {"bestie", "\u2B50", 0xFF7A55C7},       {"bro", "\U0001F91D", 0xFF2F72C4},
    {"close", "\u2728", 0xFFC08A1E},
};

// The pointer leads into the constant table and stays valid for the whole run; null means an
// unknown kind, which callers must handle.
const KindLook* lookOf(const QString& kind)
{
    for (const KindLook& k : kKinds) {
        if (kind == QLatin1String(k.kind))
            return &k;
    }
    return nullptr;
}
} // namespace

QString pairKindName(const QString& kind)
{
    if (kind == QLatin1String("couple"))
        return t(QStringLiteral("pairs.kind.couple"));
    if (kind == QLatin1String("family"))
        return t(QStringLiteral("pairs.kind.family"));
    if (kind == QLatin1String("bestie"))
        return t(QStringLiteral("pairs.kind.bestie"));
    if (kind == QLatin1String("bro"))
        return t(QStringLiteral("pairs.kind.bro"));
    if (kind == QLatin1String("close"))
        return t(QStringLiteral("pairs.kind.close"));
    return t(QStringLiteral("pairs.detail"));
}

QString pairEmoji(const QString& kind)
{
    const KindLook* k = lookOf(kind);
    return QString::fromUtf8(k ? k->emoji : "\u2728");
}

QRgb pairTint(const QString& kind)
{
    const KindLook* k = lookOf(kind);
    return k ? k->tint : 0xFF8A8A8A;
}

QString daysText(const kesh::api::Pair& pair, const QDateTime& now)
{
    return t(pair.isCouple() ? QStringLiteral("pairs.daysCouple") : QStringLiteral("pairs.days"),
             {{QStringLiteral("n"), daysTogether(pair.since, now)}});
}

// A pending change of kind hides a pending date, since it is tested first. A change that carries
// neither gives no text.
std::optional<QString> pendingText(const kesh::api::Pair& pair)
{
    if (!pair.pending)
        return std::nullopt;
    const kesh::api::PairChange& c = *pair.pending;
    if (!c.kind.isEmpty())
        return t(c.byMe ? QStringLiteral("pairs.waitingKind") : QStringLiteral("pairs.askKind"),
                 {{QStringLiteral("kind"), pairKindName(c.kind)}});
    if (!c.since.isEmpty())
        return t(c.byMe ? QStringLiteral("pairs.waitingSince") : QStringLiteral("pairs.askSince"),
                 {{QStringLiteral("date"), c.since}});
    return std::nullopt;
}

// Accepts an object as it is, or a string holding the JSON of one; arrays, broken JSON and other
// values give none.
std::optional<QJsonObject> noticeObject(const QJsonValue& raw)
{
    if (raw.isObject())
        return raw.toObject();
    if (!raw.isString())
        return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(raw.toString().toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Opens one level of wrapping. Once "detail" is a string it decides the result: if it does not
// parse to an object, the answer is none and not the outer object. A "detail" of another type
// leaves the outer object in place.
std::optional<QJsonObject> unwrapNotice(const QJsonValue& raw)
{
    auto o = noticeObject(raw);
    if (o && o->value(QLatin1String("detail")).isString())
        return noticeObject(o->value(QLatin1String("detail")));
    return o;
}

bool isPairsNotice(const QJsonValue& raw)
{
    const auto o = unwrapNotice(raw);
    return o && o->value(QLatin1String("key")).toString() == QLatin1String("renka.pairs");
}

} // namespace kesh::im
