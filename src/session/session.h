#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kesh {

// A remembered record holds a field that is not text.
class SessionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One remembered account. Every field is text; a missing value is "".
struct Session {
    QString userID;
    QString imToken;
    QString chatToken;
    QString account;
    QString nickname;
    QString faceURL;

    // Fields for copyWith; a field left empty keeps its value.
    struct Changes {
        std::optional<QString> imToken;
        std::optional<QString> chatToken;
        std::optional<QString> account;
        std::optional<QString> nickname;
        std::optional<QString> faceURL;
    };

    bool hasToken() const { return !imToken.isEmpty(); }
    QString label() const { return nickname.isEmpty() ? account : nickname; }
    // userID never changes.
    Session copyWith(const Changes& changes) const;

    QJsonObject toJson() const;
    // None unless value is an object whose "userID" is text. Missing or null
    // members give ""; a member of another type throws SessionFormatError.
    static std::optional<Session> fromJson(const QJsonValue& value);

    friend bool operator==(const Session&, const Session&) = default;
};

} // namespace kesh
