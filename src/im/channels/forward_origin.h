#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/util/ordered_json.h"

// Where a forwarded message came from: "fromUser" and "fromChannel" in its "ex".
namespace kesh::channels {

// The first author of a forwarded message; an empty id is a hidden author.
struct ForwardUser {
    QString id;
    QString name;
    bool hidden() const { return id.isEmpty(); }
    bool operator==(const ForwardUser&) const = default;
};

// The channel a forwarded post came from.
struct ForwardedFrom {
    QString id;
    QString name;
    QString username; // empty for a private channel
    // {"id","name","username"}; "username" left out when empty.
    OrderedJsonObject toJson() const;
    bool operator==(const ForwardedFrom&) const = default;
};

std::optional<ForwardUser> forwardedUser(const openim::Message& message);
std::optional<ForwardedFrom> forwardedFrom(const openim::Message& message);

// A new "ex" text with the field set; an ex that is no JSON object is replaced.
QString exWithForwardUser(const std::optional<QString>& ex, const ForwardUser& user);
QString exWithForward(const std::optional<QString>& ex, const ForwardedFrom& from);

// Whether forwards may show the user's name (the business API's name check).
using NameCheck = std::function<QCoro::Task<bool>(QString userID)>;
// The author to write: hidden when the user hid the name or the check failed.
QCoro::Task<ForwardUser> withForwardPrivacy(ForwardUser user, NameCheck check);

// The author to keep when forwarding: the message's own first author, else the
// sender unless that is me.
std::optional<ForwardUser> authorToKeep(const openim::Message& message, const QString& me);

} // namespace kesh::channels
