#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/channels/channel_records.h"

namespace kesh::reactions {

// What decides whether a loaded message takes part in reaction queries.
struct RxMessage {
    QString clientMsgID;
    qint64 seq = 0;
    qint64 status = 0; // 2: sent
    qint64 contentType = 0;
};

inline constexpr int kMaxQueried = 100;

// The identifiers to query, in list order (oldest first): sent messages with a
// seq, an identifier and a content type below 1000; the newest 100 of them.
QStringList reactionIDs(const QList<RxMessage>& loaded);

// The reactions of one chat's newest messages for one visit of its page.
class ChatReactions : public QObject {
    Q_OBJECT
public:
    struct Api {
        // {conversationID, clientMsgIDs, version, mine} -> {"version","same","reactions","mine"}
        std::function<QCoro::Task<QJsonObject>(QString conversationID, QStringList ids, bool mine, QString version)> query;
        // {conversationID, clientMsgID, seq, emoji} -> {"reactions","mine"}
        std::function<QCoro::Task<QJsonObject>(QString conversationID, QString clientMsgID, qint64 seq, QString emoji)> react;
    };

    ChatReactions(QString conversationID, Api api, QObject* parent = nullptr);

    const QHash<QString, api::Reactions>& all() const { return map_; }
    std::optional<api::Reactions> of(const QString& clientMsgID) const;
    QString version() const { return version_; }
    bool busy() const { return busy_; }
    // Whether the next step asks everything again (nothing asked yet, or
    // never-asked messages before the last one asked).
    bool needsFull(const QList<RxMessage>& loaded) const;

    // One polling step; dropped while one runs. Failures are ignored.
    QCoro::Task<> refresh(QList<RxMessage> loaded);
    // A chip tap or a pick from the menu: shown at once, then the server's
    // answer; a failure restores the old reactions and is rethrown.
    QCoro::Task<> pick(QString clientMsgID, qint64 seq, QString emoji);

signals:
    void changed();

private:
    void put(const QString& id, const std::optional<api::Reactions>& r);

    QString conversationID_;
    Api api_;
    QHash<QString, api::Reactions> map_;
    QSet<QString> queried_;
    QString version_;
    bool busy_ = false;
};

} // namespace kesh::reactions
