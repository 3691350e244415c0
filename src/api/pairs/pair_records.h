#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kesh::api {

// A proposed change of a pair's kind or start date, waiting for an answer.
struct PairChange {
    bool byMe = false; // the user proposed it
    QString kind;      // empty when the change is not about the kind
    QString since;     // empty when the change is not about the date
};

// One current pair of the user.
struct Pair {
    QString peer;
    QString kind;  // "couple", "family", "bestie", "bro", "close" or another text
    QString since; // YYYY-MM-DD
    qint64 at = 0;
    bool isPublic = false;
    bool mePublic = false;
    bool peerPublic = false;
    std::optional<PairChange> pending;

    bool isCouple() const { return kind == QLatin1String("couple"); }

    static Pair fromJson(const QJsonObject& o);
};

// An invitation to pair: from `user` when incoming, to `user` when outgoing.
struct PairInvite {
    QString user;
    QString kind;
    bool isPublic = false;
};

// The user's pairs and pending invitations.
struct PairsStatus {
    QList<Pair> pairs;
    QList<PairInvite> incoming;
    QList<PairInvite> outgoing;

    // Entries without a peer (or user) text are skipped; keys that are not lists read as empty.
    static PairsStatus fromJson(const QJsonObject& o);

    // The first pair with that peer; none for the empty text.
    std::optional<Pair> of(const QString& userID) const;
    bool has(const QString& userID) const { return of(userID).has_value(); }
    bool isCouple(const QString& userID) const;
    // The pairs' peers, in list order, each once.
    QStringList peers() const;
    std::optional<PairInvite> incomingFrom(const QString& userID) const;
    std::optional<PairInvite> outgoingTo(const QString& userID) const;
    // Some couple pair has a peer other than this one.
    bool hasOtherCouple(const QString& peerID) const;
    bool isEmpty() const { return pairs.isEmpty() && incoming.isEmpty() && outgoing.isEmpty(); }
};

// A pair shown on another user's profile.
struct PublicPair {
    QString peer;
    QString kind;
    QString since;

    static PublicPair fromJson(const QJsonObject& o);
};

// The "pairs" of a public-pairs reply: object entries with a non-empty text "peer".
QList<PublicPair> parsePublicPairs(const QJsonValue& reply);

} // namespace kesh::api
