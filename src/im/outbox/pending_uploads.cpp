/*
 * Keeps each user's pending uploads as JSON text, reached only through the read and write hooks.
 * Nothing is cached: add() and remove() read the list anew through list(), change it and write it
 * back whole through store(). list() leaves expired records out, so they disappear from the stored
 * text at the next write.
 */
#include "src/im/outbox/pending_uploads.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "src/util/json_strict.h"
#include "src/util/json_values.h"
#include "src/util/ordered_json.h"

namespace kesh::im {

namespace {

std::optional<QString> pendingTextOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

QByteArray PendingUpload::toJson() const
{
    OrderedJsonObject o{{"id", id}};
    if (peer)
        o.insert("u", *peer);
    if (group)
        o.insert("g", *group);
    o.insert("at", at);
    return o.toJson();
}

std::optional<PendingUpload> PendingUpload::fromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    // toObject() gives an empty object for any other kind of value, so the lookups are harmless
    // before this test.
    if (!value.isObject() || !o.value("id").isString())
        return std::nullopt;
    PendingUpload r;
    r.id = o.value("id").toString();
    r.peer = pendingTextOf(o, "u");
    r.group = pendingTextOf(o, "g");
    r.at = json::whole(o, "at");
    return r;
}

qint64 PendingUploads::now() const
{
    return hooks_.clock ? hooks_.clock() : QDateTime::currentMSecsSinceEpoch();
}

QList<PendingUpload> PendingUploads::list(const QString& userID) const
{
    const QString text = hooks_.read ? hooks_.read(keyOf(userID)) : QString();
    if (text.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    // The limit itself still counts: with now at 100000000, oldest is 13600000 and a record of
    // exactly that time is kept.
    const qint64 oldest = now() - kKeepMs;
    QList<PendingUpload> out;
    for (const QJsonValue& v : doc.array()) {
        if (v.isObject()) {
            // A member of the wrong kind, or a time beyond the 64-bit range, means
            // the list was not written by us: none of it is trusted.
            try {
                const QJsonObject o = v.toObject();
                json::strictText(o, "u");
                json::strictText(o, "g");
                json::strictWhole(o, "at");
            } catch (const JsonTypeError&) {
                return {};
            }
        }
        // Elements that are not objects, or whose "id" is not text, are skipped one by one and do
        // not void the list.
        const auto record = PendingUpload::fromJson(v);
        if (record && record->at >= oldest)
            out.append(*record);
    }
    return out;
}

QCoro::Task<> PendingUploads::store(QString userID, QList<PendingUpload> records)
{
    // Joins the records by hand, so each keeps the member order of toJson(); an empty list is
    // written as "[]".
    QByteArray text = "[";
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            text += ',';
        text += records[i].toJson();
    }
    text += ']';
    if (!hooks_.write)
        co_return;
    QCoro::Task<> writing = hooks_.write(keyOf(userID), QString::fromUtf8(text));
    co_await std::move(writing);
}

QCoro::Task<> PendingUploads::add(QString userID, QString messageID, std::optional<QString> group,
                                  std::optional<QString> peer)
{
    QList<PendingUpload> records = list(userID);
    // Dropping an earlier record of the same id keeps ids unique and restarts its day of keeping.
    records.removeIf([&](const PendingUpload& r) { return r.id == messageID; });
    // The record takes peer before group, while this method's parameters come the other way round.
    // Both have the same type, so a mix-up would compile.
    records.append({messageID, peer, group, now()});
    QCoro::Task<> writing = store(userID, records);
    co_await std::move(writing);
}

QCoro::Task<> PendingUploads::remove(QString userID, QString messageID)
{
    QList<PendingUpload> records = list(userID);
    // An unknown id ends here without a write, so expired records stay in the stored text for now.
    if (records.removeIf([&](const PendingUpload& r) { return r.id == messageID; }) == 0)
        co_return;
    QCoro::Task<> writing = store(userID, records);
    co_await std::move(writing);
}

} // namespace kesh::im
