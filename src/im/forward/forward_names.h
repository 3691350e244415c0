#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/channels/forward_origin.h"

namespace kesh::forward {

// The line drawn above a forwarded message. The name in a message's "ex" is
// written by its sender and may be false; only names that a trusted record
// gives for the id are shown.
struct ForwardLine {
    enum class Kind {
        Hidden,  // "forward.hidden"
        User,    // "forward.fromUser" with name
        Channel, // "channels.forwardedFrom" with name
    };
    Kind kind = Kind::Hidden;
    QString name;
    // What a tap acts on; none for a line without a tap.
    std::optional<channels::ForwardUser> user;
    std::optional<channels::ForwardedFrom> channel;

    bool tappable() const { return user.has_value() || channel.has_value(); }
    bool operator==(const ForwardLine&) const = default;
};

// Confirms the names of forwarded-from lines, asking each source once per id.
class ForwardNames : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // The group record's name of a channel id; none when the id does not
        // resolve. A failure counts as none.
        std::function<QCoro::Task<std::optional<QString>>(QString groupID)> channelName;
        // The user profile's name of a user id; none when it does not resolve.
        std::function<QCoro::Task<std::optional<QString>>(QString userID)> userName;
        // Whether the user lets forwards show the name; a failure counts as no.
        std::function<QCoro::Task<bool>(QString userID)> nameShown;
    };

    explicit ForwardNames(Sources sources, QObject* parent = nullptr);
    ~ForwardNames() override;

    // The line to draw now for a message, none when it was not forwarded. An id
    // not asked about yet starts its requests; resolved() tells when to draw again.
    std::optional<ForwardLine> lineFor(const openim::Message& message);
    ForwardLine userLine(const channels::ForwardUser& claimed);
    ForwardLine channelLine(const channels::ForwardedFrom& claimed);

    // Whether the answers for the id are in.
    bool userKnown(const QString& userID) const;
    bool channelKnown(const QString& groupID) const;

signals:
    // The answers for a user or channel id arrived.
    void resolved(const QString& id);

private:
    struct UserEntry {
        bool done = false;
        std::optional<QString> name; // set only when confirmed and shown
    };
    struct ChannelEntry {
        bool done = false;
        std::optional<QString> name;
    };
    static QCoro::Task<> askUser(QPointer<ForwardNames> self, Sources sources, QString userID);
    static QCoro::Task<> askChannel(QPointer<ForwardNames> self, Sources sources, QString groupID);

    Sources sources_;
    QHash<QString, UserEntry> users_;
    QHash<QString, ChannelEntry> channels_;
};

} // namespace kesh::forward
