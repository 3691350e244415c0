/*
 * Reads and writes the record of where a forwarded message came from, kept as two objects inside
 * the message's ex text. Both readers go through exMember and both writers through exWith, which
 * carries the other keys of ex over. A hidden author is written as {"hidden": true} and read back
 * as a ForwardUser with an empty id, so a hidden author and no author at all are different
 * results.
 */
#include "src/im/channels/forward_origin.h"

#include <QJsonObject>

#include "src/im/msg/ex_json.h"
#include "src/util/json_values.h"

namespace kesh::channels {

namespace {

std::optional<QJsonObject> exMember(const openim::Message& message, const QString& key)
{
    const QString ex = message.ex.value_or(QString());
    // A plain text search spares the JSON parse when the key is absent. It can also hit the same
    // word inside a value, so the parsed lookup below still decides.
    if (!ex.contains(key))
        return std::nullopt;
    const QJsonValue v = im::msg::readEx(ex).value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

QString exWith(const std::optional<QString>& ex, const QString& key, OrderedJsonValue value)
{
    const QJsonObject o = im::msg::readEx(ex.value_or(QString()));
    OrderedJsonObject out;
    // QJsonObject iterates in key order, so the kept keys come out sorted, not in the order of the
    // old text.
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), QJsonValue(it.value()));
    out.insert(key, std::move(value));
    return out.toJsonString();
}

} // namespace

OrderedJsonObject ForwardedFrom::toJson() const
{
    OrderedJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (!username.isEmpty())
        o.insert(QStringLiteral("username"), username);
    return o;
}

std::optional<ForwardUser> forwardedUser(const openim::Message& message)
{
    const std::optional<QJsonObject> o = exMember(message, QStringLiteral("fromUser"));
    if (!o)
        return std::nullopt;
    if (o->value("hidden") == QJsonValue(true))
        return ForwardUser{};
    const QString id = json::textOnly(*o, "id");
    // Has to end in nullopt: a ForwardUser with an empty id would pass for a hidden author.
    if (id.isEmpty())
        return std::nullopt;
    return ForwardUser{id, json::textOnly(*o, "name")};
}

std::optional<ForwardedFrom> forwardedFrom(const openim::Message& message)
{
    const std::optional<QJsonObject> o = exMember(message, QStringLiteral("fromChannel"));
    if (!o)
        return std::nullopt;
    const QString id = json::textOnly(*o, "id");
    if (id.isEmpty())
        return std::nullopt;
    return ForwardedFrom{id, json::textOnly(*o, "name"), json::textOnly(*o, "username")};
}

QString exWithForwardUser(const std::optional<QString>& ex, const ForwardUser& user)
{
    OrderedJsonObject value = user.hidden()
                                  ? OrderedJsonObject{{QStringLiteral("hidden"), true}}
                                  : OrderedJsonObject{{QStringLiteral("id"), user.id}, {QStringLiteral("name"), user.name}};
    return exWith(ex, QStringLiteral("fromUser"), std::move(value));
}

QString exWithForward(const std::optional<QString>& ex, const ForwardedFrom& from)
{
    return exWith(ex, QStringLiteral("fromChannel"), from.toJson());
}

QCoro::Task<ForwardUser> withForwardPrivacy(ForwardUser user, NameCheck check)
{
    if (user.hidden())
        co_return user;
    bool shown = false;
    // A check that throws counts as a refusal, so the name is shown only after a clear yes.
    try {
        shown = co_await check(user.id);
    } catch (...) {
        shown = false;
    }
    co_return shown ? user : ForwardUser{};
}

std::optional<ForwardUser> authorToKeep(const openim::Message& message, const QString& me)
{
    // A hidden first author also counts as found here, so the sender is not put in its place.
    if (std::optional<ForwardUser> first = forwardedUser(message))
        return first;
    const QString sender = message.sendID.value_or(QString());
    if (sender.isEmpty() || sender == me)
        return std::nullopt;
    return ForwardUser{sender, message.senderNickname.value_or(QString())};
}

} // namespace kesh::channels
