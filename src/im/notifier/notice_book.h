#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kesh::im {

// The message notifications posted per conversation, so that a notification
// can say how many messages it stands for and be rewritten or withdrawn when
// one of them is revoked. In memory only.
class NoticeBook {
public:
    static constexpr int kMaxPerConversation = 50;

    struct Revoked {
        QString conversationID;
        std::optional<QString> newestBody;  // of the notices still listed
        int remaining = 0;
        friend bool operator==(const Revoked&, const Revoked&) = default;
    };

    void add(const QString& conversationID, const QString& clientMsgID, const QString& body);
    int count(const QString& conversationID) const;
    std::optional<Revoked> revoke(const QString& clientMsgID);
    void clear(const QString& conversationID);
    void clearAll();

private:
    QHash<QString, QList<std::pair<QString, QString>>> notices_;  // oldest first
    QHash<QString, QString> conversationOf_;
};

} // namespace kesh::im
