/*
 * Copies a remembered account with changes and converts it to and from JSON, where a bad record
 * either reads as none or throws.
 */
#include "src/session/session.h"

namespace kesh {

Session Session::copyWith(const Changes& c) const
{
    Session s = *this;
    // An engaged but empty value still overwrites: an empty text clears the token, while an unset
    // optional keeps it.
    if (c.imToken)
        s.imToken = *c.imToken;
    if (c.chatToken)
        s.chatToken = *c.chatToken;
    if (c.account)
        s.account = *c.account;
    if (c.nickname)
        s.nickname = *c.nickname;
    if (c.faceURL)
        s.faceURL = *c.faceURL;
    return s;
}

QJsonObject Session::toJson() const
{
    return QJsonObject{{QStringLiteral("userID"), userID},     {QStringLiteral("imToken"), imToken},
                       {QStringLiteral("chatToken"), chatToken}, {QStringLiteral("account"), account},
                       {QStringLiteral("nickname"), nickname},   {QStringLiteral("faceURL"), faceURL}};
}

std::optional<Session> Session::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // Checked before the members are read, so a numeric userID gives none instead of throwing.
    if (!o.value(QStringLiteral("userID")).isString())
        return std::nullopt;
    // Missing and null become "", while a nickname of 5 throws and so rejects the whole record.
    const auto text = [&o](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return QString();
        if (!v.isString())
            throw SessionFormatError(std::string("session record: \"") + key + "\" is not text");
        return v.toString();
    };
    Session s;
    s.userID = text("userID");
    s.imToken = text("imToken");
    s.chatToken = text("chatToken");
    s.account = text("account");
    s.nickname = text("nickname");
    s.faceURL = text("faceURL");
    return s;
}

} // namespace kesh
