/*
 * Reads note replies into value records and writes access rules, selections and cards back to
 * JSON. The readers are lenient about shape: a wrong type usually becomes empty text, 0 or an
 * empty list, and list entries without a usable id are skipped. Most lists share entries() for
 * that filter, while the log has its own rule. Access rules pass through noteRole, so only "view"
 * and "edit" survive as roles. Where member order matters, OrderedJsonObject is used instead of
 * QJsonObject.
 */
#include "src/api/notes/note_records.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

#include "src/util/ordered_json.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>

namespace kesh::api {

namespace {
// Only a JSON number is read, so a missing key, null or the text "7" gives 0. A number still has
// to get through strictWhole.
qint64 numberOr0(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? shapeChecked([&v] { return json::strictWhole(v); }) : 0;
}

QStringList nonEmptyTexts(const QJsonValue& v)
{
    QStringList out = json::texts(v);
    // Comparing with a null QString also matches "", so this removes every empty text. The order
    // of the others is kept.
    out.removeAll(QString());
    return out;
}

// The object entries of reply[key] whose text "key" is not empty.
QList<QJsonObject> entries(const QJsonValue& reply, const char* list, const char* idKey)
{
    QList<QJsonObject> out;
    // toObject() and toArray() give empty values for wrong types, so a reply without the list
    // yields no entries. Order and duplicates are kept, and an id that is a number drops its
    // entry.
    for (const QJsonValue& e : reply.toObject().value(QLatin1String(list)).toArray()) {
        const QJsonValue id = e.toObject().value(QLatin1String(idKey));
        if (e.isObject() && id.isString() && !id.toString().isEmpty())
            out.append(e.toObject());
    }
    return out;
}

// The single source for both JSON forms of the access rules. Members are appended in the order
// everyone, friends, groups, users, and the rules keep their list order.
OrderedJsonObject toObjectOrdered(const NoteAccess& a)
{
    OrderedJsonArray g, u;
    for (const auto& r : a.groups)
        g.append(OrderedJsonObject{{QStringLiteral("id"), r.id}, {QStringLiteral("member"), r.member}, {QStringLiteral("admin"), r.admin}});
    for (const auto& r : a.users)
        u.append(OrderedJsonObject{{QStringLiteral("id"), r.id}, {QStringLiteral("role"), r.role}});
    return {{QStringLiteral("everyone"), a.everyone}, {QStringLiteral("friends"), a.friends}, {QStringLiteral("groups"), g},
            {QStringLiteral("users"), u}};
}

QString deltaOr(const QJsonObject& o)
{
    const QString d = json::textOnly(o, "delta");
    // An empty or missing delta is replaced by the empty-note constant, so Note and NoteShare do
    // not carry an empty text there.
    return d.isEmpty() ? QString::fromLatin1(kEmptyNoteDelta) : d;
}
} // namespace

QString noteRole(const QJsonValue& v)
{
    const QString r = v.isString() ? v.toString() : QString();
    // An exact, case-sensitive match: "edit" passes, while "Edit", "owner" or a number becomes
    // empty, meaning no role.
    return r == QLatin1String("view") || r == QLatin1String("edit") ? r : QString();
}

namespace {
bool isRole(const QJsonValue& v)
{
    return !noteRole(v).isEmpty();
}

// The result can be empty, when the id is missing, not a text or itself empty, so callers have to
// test it before use.
QString nonEmptyId(const QJsonObject& o)
{
    const QJsonValue id = o.value("id");
    return id.isString() ? id.toString() : QString();
}
} // namespace

NoteAccess NoteAccess::fromJson(const QJsonObject& o)
{
    // Unknown roles for everyone and friends become empty, which drops the grant but not the whole
    // record.
    NoteAccess a{noteRole(o.value("everyone")), noteRole(o.value("friends")), {}, {}};
    for (const QJsonValue& e : o.value("groups").toArray()) {
        const QJsonObject g = e.toObject();
        // A group rule needs an id and both roles. For example, member "view" with admin "owner"
        // drops the whole rule and not just the admin part.
        if (e.isObject() && !nonEmptyId(g).isEmpty() && isRole(g.value("member")) && isRole(g.value("admin")))
            a.groups.append({nonEmptyId(g), noteRole(g.value("member")), noteRole(g.value("admin"))});
    }
    for (const QJsonValue& e : o.value("users").toArray()) {
        const QJsonObject u = e.toObject();
        if (e.isObject() && !nonEmptyId(u).isEmpty() && isRole(u.value("role")))
            a.users.append({nonEmptyId(u), noteRole(u.value("role"))});
    }
    return a;
}

QJsonObject NoteAccess::GroupRule::toJson() const
{
    return {{"id", id}, {"member", member}, {"admin", admin}};
}

QString NoteAccess::GroupRule::toString() const
{
    return QStringLiteral("NoteGroupRule(%1, %2, %3)").arg(id, member, admin);
}

QJsonObject NoteAccess::UserRule::toJson() const
{
    return {{"id", id}, {"role", role}};
}

QString NoteAccess::UserRule::toString() const
{
    return QStringLiteral("NoteUserRule(%1, %2)").arg(id, role);
}

QJsonObject NoteAccess::toJson() const
{
    // Passing through QJsonObject sorts the members by key, so the written order is lost here;
    // toJsonText() keeps it.
    return toObjectOrdered(*this).toObject();
}

QByteArray NoteAccess::toJsonText() const
{
    return toObjectOrdered(*this).toJson();
}

NoteAccess NoteAccess::copyWith(std::optional<QString> everyone_, std::optional<QString> friends_,
                                std::optional<QList<GroupRule>> groups_, std::optional<QList<UserRule>> users_) const
{
    // An argument that is not set keeps the current value. A set but empty one clears it:
    // copyWith(QString()) removes the role for everyone and leaves the rest.
    return {everyone_.value_or(everyone), friends_.value_or(friends), groups_.value_or(groups), users_.value_or(users)};
}

QString NoteAccess::toString() const
{
    QStringList g, u;
    for (const auto& r : groups)
        g << r.toString();
    for (const auto& r : users)
        u << r.toString();
    // The four-argument arg() replaces all markers in one pass, so an id that contains "%1" is not
    // filled in a second time.
    return QStringLiteral("NoteAccess(everyone: %1, friends: %2, groups: [%3], users: [%4])")
        .arg(everyone, friends, g.join(QStringLiteral(", ")), u.join(QStringLiteral(", ")));
}

size_t qHash(const NoteAccess::GroupRule& r, size_t seed)
{
    return qHashMulti(seed, r.id, r.member, r.admin);
}

size_t qHash(const NoteAccess::UserRule& r, size_t seed)
{
    return qHashMulti(seed, r.id, r.role);
}

size_t qHash(const NoteAccess& a, size_t seed)
{
    // qHashRange depends on order, so the same rules listed in another order will normally hash
    // differently. Any equality used beside this hash has to treat equal lists as equal in order
    // too.
    return qHashMulti(seed, a.everyone, a.friends, qHashRange(a.groups.begin(), a.groups.end()),
                      qHashRange(a.users.begin(), a.users.end()));
}

QJsonObject NoteSel::toJson() const
{
    return {{"index", index}, {"length", length}};
}

std::optional<NoteSel> NoteSel::fromJson(const QJsonValue& v)
{
    // Only a value that is not an object means no selection. An empty object gives a selection
    // with index 0 and length 0.
    if (!v.isObject())
        return std::nullopt;
    return NoteSel{numberOr0(v.toObject(), "index"), numberOr0(v.toObject(), "length")};
}

QString NoteSel::toString() const
{
    return QStringLiteral("NoteSel(%1, %2)").arg(index).arg(length);
}

QString NoteCard::toData() const
{
    OrderedJsonObject o{{QStringLiteral("type"), QStringLiteral("notecard")}, {QStringLiteral("share"), shareID}};
    // The note id is optional and sits between share and title when present. Without it the key is
    // left out, and fromData() reads it back as empty.
    if (!noteID.isEmpty())
        o.insert(QStringLiteral("note"), noteID);
    o.insert(QStringLiteral("title"), title);
    o.insert(QStringLiteral("preview"), preview);
    o.insert(QStringLiteral("thumb"), thumb);
    return o.toJsonString();
}

std::optional<NoteCard> NoteCard::fromData(const std::optional<QString>& data)
{
    QJsonParseError err{};
    // Missing data becomes empty text, which is not valid JSON, so it leaves through the same
    // check as broken text.
    const QJsonDocument doc = QJsonDocument::fromJson(data.value_or(QString()).toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // The type must match exactly, so JSON objects of other kinds are not taken for note cards.
    if (o.value("type") != QJsonValue(QStringLiteral("notecard")))
        return std::nullopt;
    NoteCard c{json::textOnly(o, "share"), json::textOnly(o, "note"), json::textOnly(o, "title"),
               json::textOnly(o, "preview"), json::textOnly(o, "thumb")};
    // One of the two ids is enough to identify a note. A card with neither is rejected even if it
    // has a title.
    if (c.shareID.isEmpty() && c.noteID.isEmpty())
        return std::nullopt;
    return c;
}

Note Note::fromJson(const QJsonObject& o)
{
    Note n;
    n.id = json::textOnly(o, "id");
    n.folder = json::textOnly(o, "folder");
    n.title = json::textOnly(o, "title");
    n.thumb = json::textOnly(o, "thumb");
    n.owner = json::textOnly(o, "owner");
    n.editedBy = json::textOnly(o, "editedBy");
    n.delta = deltaOr(o);
    n.version = numberOr0(o, "version");
    n.updatedAt = numberOr0(o, "updatedAt");
    // The record's default role stays when the reply gives none. Unlike the access rules, this
    // text is not limited to "view" and "edit".
    if (!json::textOnly(o, "role").isEmpty())
        n.role = json::textOnly(o, "role");
    n.tags = nonEmptyTexts(o.value("tags"));
    // A missing "access" reads as an empty object, which results in no roles and no rules.
    n.access = NoteAccess::fromJson(o.value("access").toObject());
    n.shareOff = json::isTrue(o.value("shareOff"));
    return n;
}

NoteSummary NoteSummary::fromJson(const QJsonObject& o)
{
    // Filled by position across thirteen members, with eight texts in a row. A new field has to be
    // added at the same place in the struct and here.
    return {json::textOnly(o, "id"),          json::textOnly(o, "folder"),    json::textOnly(o, "title"),
            json::textOnly(o, "preview"),     json::textOnly(o, "thumb"),     json::textOnly(o, "owner"),
            json::textOnly(o, "role"),        json::textOnly(o, "editedBy"),  numberOr0(o, "updatedAt"),
            numberOr0(o, "deletedAt"),        nonEmptyTexts(o.value("tags")), json::isTrue(o.value("shared")),
            json::isTrue(o.value("shareOff"))};
}

QList<NoteSummary> NoteSummary::listFrom(const QJsonValue& reply)
{
    QList<NoteSummary> out;
    for (const QJsonObject& o : entries(reply, "notes", "id"))
        out.append(fromJson(o));
    return out;
}

QList<NoteFolder> NoteFolder::listFrom(const QJsonValue& reply)
{
    QList<NoteFolder> out;
    for (const QJsonObject& o : entries(reply, "folders", "id"))
        out.append({json::textOnly(o, "id"), json::textOnly(o, "name")});
    return out;
}

QList<NoteTagCount> NoteTagCount::listFrom(const QJsonValue& reply)
{
    QList<NoteTagCount> out;
    // Tag entries have no id, so the tag text itself serves as the key that must not be empty.
    for (const QJsonObject& o : entries(reply, "tags", "tag"))
        out.append({json::textOnly(o, "tag"), numberOr0(o, "count")});
    return out;
}

QList<NoteLogEntry> NoteLogEntry::listFrom(const QJsonValue& reply)
{
    QList<NoteLogEntry> out;
    for (const QJsonValue& e : reply.toObject().value("items").toArray()) {
        const QJsonObject o = e.toObject();
        // An entry normally needs a user. Kind "public" is the exception and is kept with an empty
        // user, while any other kind without one is skipped.
        if (!e.isObject() ||
            (json::textOnly(o, "user").isEmpty() && json::textOnly(o, "kind") != QLatin1String("public")))
            continue;
        const QJsonValue n = o.value("n");
        // A count that is missing, not a number or not above 0 becomes 1, so a listed entry stands
        // for at least one event: n = 3 stays 3, n = 0 gives 1.
        out.append({json::textOnly(o, "user"), json::textOnly(o, "kind"), numberOr0(o, "at"),
                    n.isDouble() && n.toDouble() > 0 ? shapeChecked([&n] { return json::strictWhole(n); }) : 1});
    }
    return out;
}

NoteShare NoteShare::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "title"), deltaOr(o), json::textOnly(o, "thumb")};
}

NoteComment NoteComment::fromJson(const QJsonObject& o)
{
    return {json::textOnly(o, "id"),
            json::textOnly(o, "user"),
            json::textOnly(o, "text"),
            json::textOnly(o, "quote"),
            json::textOnly(o, "parent"),
            json::textOnly(o, "resolvedBy"),
            json::texts(o.value("mentions")),
            numberOr0(o, "index"),
            numberOr0(o, "length"),
            numberOr0(o, "at"),
            json::isTrue(o.value("resolved")),
            json::isTrue(o.value("gone"))};
}

QList<NoteComment> NoteComment::listFrom(const QJsonValue& reply)
{
    QList<NoteComment> out;
    for (const QJsonObject& o : entries(reply, "comments", "id"))
        out.append(fromJson(o));
    return out;
}

NoteVersion NoteVersion::fromJson(const QJsonObject& o)
{
    // The delta is taken as it is, without the empty-note replacement that Note uses, so callers
    // can see that a version came without content.
    return {json::textOnly(o, "id"), numberOr0(o, "at"), json::texts(o.value("editors")), json::textOnly(o, "delta")};
}

QList<NoteVersion> NoteVersion::listFrom(const QJsonValue& reply)
{
    QList<NoteVersion> out;
    for (const QJsonObject& o : entries(reply, "versions", "id"))
        out.append(fromJson(o));
    return out;
}

NotePublink NotePublink::fromJson(const QJsonObject& o)
{
    NotePublink p;
    p.on = json::isTrue(o.value("on"));
    p.url = json::textOnly(o, "url");
    // The expiry may be a time text or a number of milliseconds since the epoch. Empty text, 0,
    // negative numbers and other types leave expiresAt at its default, so 0 is not read as 1970.
    const QJsonValue expires = o.value("expiresAt");
    if (expires.isString() && !expires.toString().isEmpty())
        p.expiresAt = json::time(expires);
    else if (expires.isDouble() && expires.toDouble() > 0)
        p.expiresAt = QDateTime::fromMSecsSinceEpoch(shapeChecked([&expires] { return json::strictWhole(expires); }));
    p.hasPassword = json::isTrue(o.value("hasPassword"));
    // Only a JSON false hides the author. A missing key, null or the text "false" all give true,
    // the opposite default to the isTrue() flags around it.
    p.showAuthor = !(o.value("showAuthor").isBool() && !o.value("showAuthor").toBool());
    p.views = numberOr0(o, "views");
    p.canManage = json::isTrue(o.value("canManage"));
    p.shareOff = json::isTrue(o.value("shareOff"));
    return p;
}

QString expiryText(PublinkExpiry expiry)
{
    // The switch has no default label, so compilers can warn when a new enumerator is not handled.
    // The return after it covers values outside the enumeration.
    switch (expiry) {
    case PublinkExpiry::Never: return QStringLiteral("never");
    case PublinkExpiry::Day1: return QStringLiteral("1d");
    case PublinkExpiry::Day7: return QStringLiteral("7d");
    case PublinkExpiry::Day30: return QStringLiteral("30d");
    }
    return QStringLiteral("never");
}

} // namespace kesh::api
