#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh::im {

// One upload in flight, remembered across restarts.
struct PendingUpload {
    QString id;                    // clientMsgID
    std::optional<QString> peer;   // one-to-one send
    std::optional<QString> group;  // group send
    qint64 at = 0;                 // ms since the epoch

    // Compact JSON: "id", then "u" and "g" when present, then "at".
    QByteArray toJson() const;
    // An object whose "id" is text; anything else gives none.
    static std::optional<PendingUpload> fromJson(const QJsonValue& value);
    friend bool operator==(const PendingUpload&, const PendingUpload&) = default;
};

// The uploads in flight of each user, as one JSON list per user in the
// preferences store under "pendingUploads:" + user id. Records older than a
// day are forgotten.
class PendingUploads {
public:
    static constexpr qint64 kKeepMs = 86400000;

    struct Hooks {
        std::function<QString(const QString& key)> read;  // the empty text when missing
        std::function<QCoro::Task<>(QString key, QString text)> write;
        std::function<qint64()> clock;                     // none: the system clock
    };

    explicit PendingUploads(Hooks hooks) : hooks_(std::move(hooks)) {}

    static QString keyOf(const QString& userID) { return QStringLiteral("pendingUploads:") + userID; }

    // Never fails: bad data lists as no records.
    QList<PendingUpload> list(const QString& userID) const;
    QCoro::Task<> add(QString userID, QString messageID, std::optional<QString> group, std::optional<QString> peer);
    QCoro::Task<> remove(QString userID, QString messageID);

private:
    qint64 now() const;
    QCoro::Task<> store(QString userID, QList<PendingUpload> records);

    Hooks hooks_;
};

} // namespace kesh::im
