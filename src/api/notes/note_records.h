#pragma once

#include "src/api/biz_exception.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kesh::api {

// The empty rich-text document.
inline constexpr const char* kEmptyNoteDelta = R"({"ops":[{"insert":"\n"}]})";

// Who may open a note besides its owner. Roles are "view", "edit" or "".
struct NoteAccess {
    struct GroupRule {
        QString id;
        QString member;
        QString admin;

        QJsonObject toJson() const;
        QString toString() const;
        bool operator==(const GroupRule&) const = default;
    };
    struct UserRule {
        QString id;
        QString role;

        QJsonObject toJson() const;
        QString toString() const;
        bool operator==(const UserRule&) const = default;
    };
    QString everyone;
    QString friends;
    QList<GroupRule> groups;
    QList<UserRule> users;

    // Rules without a non-empty "id" or with a role other than "view"/"edit"
    // are dropped.
    static NoteAccess fromJson(const QJsonObject& o);
    // {"everyone", "friends", "groups", "users"} (QJsonObject sorts its keys;
    // toJsonText keeps this order).
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
    bool isPrivate() const { return everyone.isEmpty() && friends.isEmpty() && groups.isEmpty() && users.isEmpty(); }
    NoteAccess copyWith(std::optional<QString> everyone = std::nullopt, std::optional<QString> friends = std::nullopt,
                        std::optional<QList<GroupRule>> groups = std::nullopt,
                        std::optional<QList<UserRule>> users = std::nullopt) const;
    QString toString() const;
    bool operator==(const NoteAccess&) const = default;
};
using NoteGroupRule = NoteAccess::GroupRule;
using NoteUserRule = NoteAccess::UserRule;
size_t qHash(const NoteAccess::GroupRule& r, size_t seed = 0);
size_t qHash(const NoteAccess::UserRule& r, size_t seed = 0);
size_t qHash(const NoteAccess& a, size_t seed = 0);

// "view" or "edit" when the value is exactly that text, else "".
QString noteRole(const QJsonValue& v);

// A selection in a note; length 0 for a caret.
struct NoteSel {
    qint64 index = 0;
    qint64 length = 0;

    QJsonObject toJson() const;
    // None when the value is not an object.
    static std::optional<NoteSel> fromJson(const QJsonValue& v);
    QString toString() const;
    bool operator==(const NoteSel&) const = default;
};

struct Note {
    QString id, folder, title, thumb, owner, editedBy;
    QString delta = QString::fromLatin1(kEmptyNoteDelta);
    qint64 version = 0;
    qint64 updatedAt = 0;
    QString role = QStringLiteral("owner");
    QStringList tags;
    NoteAccess access;
    bool shareOff = false;

    static Note fromJson(const QJsonObject& o);
};

struct NoteSummary {
    QString id, folder, title, preview, thumb, owner, role, editedBy;
    qint64 updatedAt = 0;
    qint64 deletedAt = 0;
    QStringList tags;
    bool shared = false;
    bool shareOff = false;

    static NoteSummary fromJson(const QJsonObject& o);
    static QList<NoteSummary> listFrom(const QJsonValue& reply);
};

struct NoteFolder {
    QString id;
    QString name;

    static QList<NoteFolder> listFrom(const QJsonValue& reply);
};

struct NoteTagCount {
    QString tag;
    qint64 count = 0;

    static QList<NoteTagCount> listFrom(const QJsonValue& reply);
};

struct NoteLogEntry {
    QString user;
    QString kind;
    qint64 at = 0;
    qint64 n = 1;

    static QList<NoteLogEntry> listFrom(const QJsonValue& reply);
};

struct NoteShare {
    QString title;
    QString delta = QString::fromLatin1(kEmptyNoteDelta);
    QString thumb;

    static NoteShare fromJson(const QJsonObject& o);
};

// A note shared into a chat.
struct NoteCard {
    QString shareID, noteID, title, preview, thumb;

    NoteCard withNote(const QString& id) const
    {
        NoteCard c = *this;
        c.noteID = id;
        return c;
    }
    // The "notecard" message data: type, share, note (only when set), title,
    // preview, thumb.
    QString toData() const;
    // None unless an object of type "notecard" with a non-empty share or note.
    static std::optional<NoteCard> fromData(const std::optional<QString>& data);
    bool operator==(const NoteCard&) const = default;
};

// A note comment mentioned the receiver.
struct NoteMention {
    QString note;
    QString comment;
    QString title;
    bool operator==(const NoteMention&) const = default;
};

struct NoteComment {
    QString id, user, text, quote, parent, resolvedBy;
    QStringList mentions;
    qint64 index = 0, length = 0, at = 0;
    bool resolved = false;
    bool gone = false;

    static NoteComment fromJson(const QJsonObject& o);
    static QList<NoteComment> listFrom(const QJsonValue& reply);
};

struct NoteVersion {
    QString id;
    qint64 at = 0;
    QStringList editors;
    QString delta;

    static NoteVersion fromJson(const QJsonObject& o);
    static QList<NoteVersion> listFrom(const QJsonValue& reply);
};

struct NotePublink {
    bool on = false;
    QString url;
    std::optional<QDateTime> expiresAt;
    bool hasPassword = false;
    bool showAuthor = true;
    qint64 views = 0;
    bool canManage = false;
    bool shareOff = false;

    static NotePublink fromJson(const QJsonObject& o);
};

enum class PublinkExpiry { Never, Day1, Day7, Day30 };
// The wire text of an expiry choice.
QString expiryText(PublinkExpiry expiry);

// Moving a note failed: someone changed it first (409).
class NoteConflict : public BizException {
public:
    explicit NoteConflict(const QString& message) : BizException(409, message) {}
};

} // namespace kesh::api
