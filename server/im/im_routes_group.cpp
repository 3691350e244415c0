/*
 * Serves the "group/…" routes: creating, reading, changing, joining and leaving groups. A changing
 * handler reads its request, checks the group and the caller's role or right, writes through the
 * store, then pushes the new record as an event and, for many changes, has groupTip deliver a
 * notice message into the group. A failed check throws ImError, which ends the handler. Joins made
 * through an application or an open group are announced by JoinNotices, which gathers them per
 * group for a short time. installGroupRoutes creates that object and has to run before a join is
 * handled.
 */
#include "server/im/im_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

namespace devserver {
namespace {

using namespace imrules;

// Members a group notice names; the rest are only counted.
constexpr qsizetype tipNames = 10;

// A list shorter than n comes back whole.
QJsonArray firstOf(const QJsonArray& list, qsizetype n)
{
    QJsonArray out;
    for (qsizetype i = 0; i < list.size() && i < n; ++i)
        out.append(list.at(i));
    return out;
}

// ---- groups

QJsonObject requireGroup(ImModule& im, const QString& groupId)
{
    // Gives the stored record or throws, so callers can use the result unchecked. A muted group
    // (status 3, see muteGroup) passes; only status 2 counts as dismissed.
    const auto g = im.store().group(groupId);
    if (!g)
        throw ImError{ImError::NotFound, "no such group"};
    if (g->value("status").toInt() == 2)
        throw ImError{ImError::GroupDismissed, "group dismissed"};
    return *g;
}

// Role 0 means no membership and is refused before the comparison, so passing 0 for atLeast asks
// for any member at all.
int requireRole(ImModule& im, const QString& groupId, const QString& userId, int atLeast)
{
    const int role = im.store().roleOf(groupId, userId);
    if (role == 0)
        throw ImError{ImError::NotInGroup, "not a member of this group"};
    if (role < atLeast)
        throw ImError{ImError::NoPermission, "not allowed in this group"};
    return role;
}

// An administrator's action also needs the right it uses.
int requireRight(ImModule& im, const QString& groupId, const QString& userId, const char* right)
{
    // The role comes first, so an outsider is told of the missing membership and not of a missing
    // right.
    const int role = requireRole(im, groupId, userId, roleAdmin);
    if (!im.store().hasRight(groupId, userId, QLatin1String(right)))
        throw ImError{ImError::NoPermission, QStringLiteral("needs the right ") + QLatin1String(right)};
    return role;
}

// The "channel" member of a group's ex is owned by the server (channels are
// made through "/biz"): a client's ex keeps whatever the stored one holds.
QString keepChannelMember(const QString& written, const QString& stored)
{
    // Depth is checked before the text is parsed. For a stored {"channel":1,"a":2} and a written
    // {"channel":9,"b":3}, the written channel is dropped and the stored one put back, giving
    // {"b":3,"channel":1}; the stored "a" goes, since only "channel" is protected.
    if (!DevServer::jsonDepthWithin(written.toUtf8()))
        throw ImError{ImError::Args, "ex nests too deeply"};
    const QJsonObject before = DevServer::jsonObject(stored.toUtf8()).value_or(QJsonObject());
    const std::optional<QJsonObject> doc = DevServer::jsonObject(written.toUtf8());
    // Text that is not a JSON object is kept as written only while there is no channel to
    // preserve. Otherwise it is replaced by an object holding just the channel.
    if (!doc && !before.contains("channel"))
        return written;
    QJsonObject after = doc.value_or(QJsonObject());
    after.remove("channel");
    if (before.contains("channel"))
        after.insert("channel", before.value("channel"));
    return QString::fromUtf8(QJsonDocument(after).toJson(QJsonDocument::Compact));
}

// A group notification message (content type >= 1500) from the acting user.
void groupTip(ImModule& im, const QString& groupId, const QString& opUser, int contentType, QJsonObject detail)
{
    // The group record is read here, at the time of the call, so a caller that changes the group
    // first gets a tip with the new state, and one that tips first sends the former state.
    const QJsonObject g = im.store().group(groupId).value_or(QJsonObject());
    // An acting user who has no member record in the group is described by the plain user record
    // instead.
    const QJsonObject op = im.store().memberJson(groupId, opUser).isEmpty() ? im.store().userJson(opUser)
                                                                            : im.store().memberJson(groupId, opUser);
    detail["group"] = g;
    detail["opUser"] = op;
    // The detail is serialized to a string inside the message, so a reader has to parse it a
    // second time. Each tip gets a fresh id of 32 hex digits.
    QJsonObject tip{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                    {"contentType", contentType},
                    {"sessionType", 3},
                    {"groupID", groupId},
                    {"notificationElem",
                     QJsonObject{{"detail", QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact))}}}};
    // Delivery goes to the members of the conversation, so whether a tip is sent before or after a
    // membership change decides if the person concerned gets it.
    im.deliver(tip, opUser);
}

// Joins to one group close together become one member-entered notice: the
// first join opens a short window, later ones join its list. A notice for
// several entrants carries "renkaEntrants" and "renkaTotal".
class JoinNotices : public QObject {
public:
    static constexpr int windowMs = 1000;
    static constexpr int maxEntrants = 500;

    // Owned by the ImModule as its child. The class has no Q_OBJECT, so findChild in of() tells it
    // from other children by the object name alone; that name must stay unique among them.
    explicit JoinNotices(ImModule& im) : QObject(&im), im_(im)
    {
        setObjectName("joinNotices");
        // A window still open when the server stops is written out, not lost.
        connect(&im.server(), &DevServer::stopping, this, [this] {
            // keys() is a copy, which the loop needs because flush takes entries out of pending_.
            for (const QString& groupId : pending_.keys())
                flush(groupId);
        });
    }
    // Dereferences the lookup unchecked, so the object must already exist.
    static JoinNotices& of(ImModule& im) { return *im.findChild<JoinNotices*>("joinNotices"); }

    void joined(const QString& groupId, const QString& userId)
    {
        // Creates the entry on a group's first join. The reference dies once flush takes the
        // entry, which is why the method returns right after flushing.
        Pending& p = pending_[groupId];
        if (!p.entrants.contains(userId))
            p.entrants << userId;
        // A full list goes out at once instead of waiting for the timer, and the next join starts
        // a new entry.
        if (p.entrants.size() >= maxEntrants) {
            flush(groupId);
            return;
        }
        // Only the first join starts the timer and later ones do not extend it: joins at 0, 400
        // and 900 ms all go out at about 1000 ms.
        if (!p.timer) {
            p.timer = new QTimer(this);
            p.timer->setSingleShot(true);
            connect(p.timer, &QTimer::timeout, this, [this, groupId] { flush(groupId); });
            p.timer->start(windowMs);
        }
    }

private:
    struct Pending {
        QStringList entrants;
        QTimer* timer = nullptr;
    };

    void flush(const QString& groupId)
    {
        // Taken out before anything is sent, so a join that comes later starts a fresh entry. An
        // unknown group yields an empty Pending, and the method then ends without a notice.
        const Pending p = pending_.take(groupId);
        // flush may be running from this timer's own timeout, so the timer cannot be deleted on
        // the spot.
        if (p.timer)
            p.timer->deleteLater();
        // The group may have been dismissed while the window was open; no notice is written then.
        const auto group = im_.store().group(groupId);
        if (!group || group->value("status").toInt() == 2)
            return;
        QJsonArray entrants;
        for (const QString& id : p.entrants) {
            // Records are read now, not at the join, so someone who has left in the meantime is
            // skipped.
            const QJsonObject m = im_.store().memberJson(groupId, id);
            if (!m.isEmpty())
                entrants.append(m);
        }
        if (entrants.isEmpty())
            return;
        // "entrantUser" is filled in both forms. If A, B and C join and B leaves before the flush,
        // it holds A, "renkaEntrants" holds A and C, and "renkaTotal" is 2.
        QJsonObject detail{{"entrantUser", entrants.first()}};
        if (entrants.size() > 1) {
            detail["renkaEntrants"] = entrants;
            detail["renkaTotal"] = int(entrants.size());
        }
        // The first remaining entrant acts as the sender of the notice.
        groupTip(im_, groupId, entrants.first().toObject().value("userID").toString(), 1510, detail);
    }

    ImModule& im_;
    // Groups with an open window, by group id. Held in memory only.
    QHash<QString, Pending> pending_;
};

void addMember(ImModule& im, const QString& groupId, const QString& userId, int role, const QString& inviter, int source)
{
    // Every way into a group here passes through this method, so the size limit is enforced in
    // this one place for all of them.
    if (im.store().groupMembers(groupId).size() >= maxGroupMembers)
        throw ImError{ImError::TooLarge, "group is full"};
    // OR IGNORE leaves an existing member's row as it is, so role, join time and inviter are not
    // overwritten by a second add.
    im.store().run("INSERT OR IGNORE INTO im_group_members (group_id, user_id, role_level, join_time, join_source,"
                   " inviter_id) VALUES (?, ?, ?, ?, ?, ?)",
                   {groupId, userId, role, im.server().nowMs(), source, inviter});
    // A newcomer sees the group's earlier messages unless the group hides its
    // history from newcomers (a public group never does).
    const bool hidden = im.store()
                            .scalar("SELECT history_hidden != 0 AND is_public = 0 FROM biz_group_settings WHERE group_id = ?",
                                    {groupId})
                            .value_or(false)
                            .toBool();
    // Raises the newcomer's minimum seq to the conversation's current maximum, for example to 120
    // when 120 is the last one stored. A group without a settings row counts as not hiding its
    // history.
    if (hidden)
        im.store().setMinSeq(userId, groupConversationId(groupId), im.store().maxSeq(groupConversationId(groupId)));
}

// Reads the member list at the time of the call: someone just added is included, someone just
// removed is not and has to be told separately.
void notifyMembers(ImModule& im, const QString& groupId, int code, const QJsonValue& data)
{
    for (const QString& member : im.store().groupMembers(groupId))
        im.pushEvent(member, code, data);
}

QJsonValue createGroup(ImModule::Call& c)
{
    ImStore& store = c.im.store();
    const QJsonObject info = c.req.value("groupInfo").toObject();
    QString groupId = reqText(info, "groupID", false);
    // The first 12 hex digits are 48 bits, so the id is a decimal number of at most 15 digits.
    if (groupId.isEmpty())
        groupId = QString::number(QUuid::createUuid().toString(QUuid::Id128).left(12).toULongLong(nullptr, 16));
    // store.group also returns dismissed groups, so their ids stay taken. An id longer than 64
    // characters gets the same error.
    if (groupId.size() > 64 || store.group(groupId))
        throw ImError{ImError::AlreadyDone, "group id taken"};
    QStringList members = reqIds(c.req, "memberUserIDs");
    const QStringList admins = reqIds(c.req, "adminUserIDs");
    // Administrators missing from the member list are added to it, so the checks below cover them
    // too.
    for (const QString& id : admins) {
        if (!members.contains(id))
            members << id;
    }
    if (members.size() > maxGroupMembers)
        throw ImError{ImError::TooLarge, "too many members"};
    // All names are checked before the first write, so a refused one leaves no partly filled
    // group. The creator's own consent setting does not matter, as nobody else is adding them.
    for (const QString& id : members) {
        if (!store.userExists(id))
            throw ImError{ImError::NotFound, "no such user: " + id};
        if (id != c.userId && store.joinsOnlyWithConsent(id))
            throw ImError{ImError::NoPermission, QStringLiteral("有人设置了「进群需要我同意」，不能直接拉进新群")};
    }
    // Long texts are cut to their limits, not refused. With no stored ex to compare with, a
    // "channel" sent by the client is dropped: {"channel":1,"a":2} is saved as {"a":2}.
    store.run("INSERT INTO im_groups (group_id, group_name, face_url, owner_id, creator_id, notification, introduction,"
              " ex, group_type, need_verification, create_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {groupId, reqText(info, "groupName", false).left(128), reqText(info, "faceURL", false).left(1024),
               c.userId, c.userId, reqText(info, "notification", false).left(4096),
               reqText(info, "introduction", false).left(4096), keepChannelMember(reqText(info, "ex", false).left(4096), {}),
               int(reqInt(info, "groupType", 2)), int(reqInt(info, "needVerification", 0)), c.im.server().nowMs()});
    addMember(c.im, groupId, c.userId, roleOwner, c.userId, 0);
    for (const QString& id : members) {
        // The creator may be in the list as well and already has the owner's row.
        if (id != c.userId)
            addMember(c.im, groupId, id, admins.contains(id) ? roleAdmin : roleMember, c.userId, 2);
    }
    const QJsonObject g = *store.group(groupId);
    notifyMembers(c.im, groupId, JoinedGroupAdded, g);
    // Every member gets the tip: it names the first few and counts the rest.
    const QStringList all = store.groupMembers(groupId);
    QJsonArray memberList;
    // first(n) must not be asked for more than the list holds, hence the qMin. A group of 250 gets
    // 10 names and a "renkaTotal" of 250.
    for (const QString& id : all.first(qMin<qsizetype>(all.size(), tipNames)))
        memberList.append(store.memberJson(groupId, id));
    groupTip(c.im, groupId, c.userId, 1501, QJsonObject{{"memberList", memberList}, {"renkaTotal", int(all.size())}});
    return g;
}

QJsonValue groupsInfo(ImModule::Call& c)
{
    QJsonArray out;
    // Unknown ids are left out of the reply without an error. Dismissed groups are still returned,
    // since requireGroup is not used.
    for (const QString& id : reqIds(c.req, "groupIDs")) {
        auto g = c.im.store().group(id);
        if (!g)
            continue;
        // Outsiders learn what a group is, not what its members read in it.
        if (c.im.store().roleOf(id, c.userId) == 0) {
            for (const char* key : {"notification", "introduction", "ex"})
                g->remove(QLatin1String(key));
        }
        out.append(*g);
    }
    return QJsonObject{{"groups", out}};
}

QJsonValue joinedGroups(ImModule::Call& c)
{
    // group_id breaks ties between equal join times, which keeps the order the same from one page
    // to the next. The join to im_groups is also why each lookup below can be dereferenced.
    QSqlQuery q = c.im.store().run("SELECT m.group_id FROM im_group_members m JOIN im_groups g ON g.group_id = m.group_id"
                                   " WHERE m.user_id = ? AND g.status != 2 ORDER BY m.join_time, m.group_id",
                                   {c.userId});
    QJsonArray all;
    while (q.next())
        all.append(*c.im.store().group(q.value(0).toString()));
    return QJsonObject{{"groups", page(all, c.req)}};
}

QJsonValue searchGroups(ImModule::Call& c)
{
    const QString word = reqText(c.req, "keyword", false);
    // The bound values follow the order of the question marks in the text, so the user id of the
    // JOIN comes first. Each flag switches its half of the OR on or off and both default to on.
    // Ids are matched with exact case, names without regard to it as far as SQLite's lower() goes,
    // by default ASCII letters.
    QSqlQuery q = c.im.store().run(
        "SELECT g.group_id FROM im_groups g JOIN im_group_members m ON m.group_id = g.group_id AND m.user_id = ?"
        " WHERE g.status != 2 AND ((? AND instr(g.group_id, ?) > 0) OR (? AND instr(lower(g.group_name), lower(?)) > 0))",
        {c.userId, reqInt(c.req, "isSearchGroupID", 1) != 0, word, reqInt(c.req, "isSearchGroupName", 1) != 0, word});
    QJsonArray out;
    while (q.next())
        out.append(*c.im.store().group(q.value(0).toString()));
    return QJsonObject{{"groups", out}};
}

QJsonValue setGroupInfo(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    const QJsonObject before = requireGroup(c.im, groupId);
    requireRight(c.im, groupId, c.userId, "changeInfo");
    // The column name is pasted into the SQL text below, so it must come from this fixed table and
    // never from the request. The values themselves are bound.
    const struct {
        const char* key;
        const char* column;
        int max;
    } fields[] = {{"groupName", "group_name", 128},     {"faceURL", "face_url", 1024},
                  {"notification", "notification", 4096}, {"introduction", "introduction", 4096},
                  {"ex", "ex", 4096}};
    for (const auto& f : fields) {
        // A key that is absent leaves its column alone, while one sent with an empty text is still
        // a key that is present.
        if (!c.req.contains(QLatin1String(f.key)))
            continue;
        QString value = reqText(c.req, f.key).left(f.max);
        if (QLatin1String(f.key) == QLatin1String("ex"))
            value = keepChannelMember(value, before.value("ex").toString());
        c.im.store().run(QStringLiteral("UPDATE im_groups SET %1 = ? WHERE group_id = ?").arg(QLatin1String(f.column)),
                         {value, groupId});
    }
    if (c.req.contains("needVerification"))
        c.im.store().run("UPDATE im_groups SET need_verification = ? WHERE group_id = ?",
                         {int(reqInt(c.req, "needVerification")), groupId});
    // Read again after the updates, so the event and the reply carry the stored values, cut texts
    // and the kept channel included.
    const QJsonObject g = *c.im.store().group(groupId);
    notifyMembers(c.im, groupId, GroupInfoChanged, g);
    // Only a new name or notification puts a tip into the conversation, one for each; other
    // changes are seen through the event alone.
    if (c.req.contains("groupName"))
        groupTip(c.im, groupId, c.userId, 1520, {});
    if (c.req.contains("notification"))
        groupTip(c.im, groupId, c.userId, 1519, {});
    return g;
}

QJsonValue memberList(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    // Any member may read the list. The group's status is not checked, and dismissing keeps the
    // member rows, so this still answers for a dismissed group.
    requireRole(c.im, groupId, c.userId, 0);
    const int filter = int(reqInt(c.req, "filter", 0));
    const QStringList only = reqIds(c.req, "userIDs");
    const QStringList exclude = reqIds(c.req, "excludeUserIDs");
    const qint64 begin = reqInt(c.req, "joinTimeBegin", 0);
    const qint64 end = reqInt(c.req, "joinTimeEnd", 0);
    const QString keyword = reqText(c.req, "keyword", false);
    // A keyword search looks at both unless the caller names one.
    const bool idFlag = reqInt(c.req, "isSearchUserID", 0) != 0;
    const bool nicknameFlag = reqInt(c.req, "isSearchMemberNickname", 0) != 0;
    // Flags (id, nickname) of 0,0 and 1,1 both search the two fields; 1,0 searches ids only and
    // 0,1 nicknames only.
    const bool byId = idFlag || !nicknameFlag;
    const bool byNickname = nicknameFlag || !idFlag;
    QJsonArray all;
    for (const QString& id : c.im.store().groupMembers(groupId)) {
        // An empty "userIDs" means no restriction. An id named in both lists is excluded.
        if ((!only.isEmpty() && !only.contains(id)) || exclude.contains(id))
            continue;
        const QJsonObject m = c.im.store().memberJson(groupId, id);
        const int role = m.value("roleLevel").toInt();
        const qint64 joined = m.value("joinTime").toInteger();
        // filter: 0 all, 1 owner, 2 admins, 3 ordinary members, 4 admins and members, 5 owner and admins
        const bool keep = filter == 0 || (filter == 1 && role == roleOwner) || (filter == 2 && role == roleAdmin)
                          || (filter == 3 && role < roleAdmin) || (filter == 4 && role < roleOwner)
                          || (filter == 5 && role >= roleAdmin);
        // A time bound of 0 or less is open, and both bounds are inclusive. A filter number
        // outside 0 to 5 matches nobody.
        if (!keep || (begin > 0 && joined < begin) || (end > 0 && joined > end))
            continue;
        // Nicknames match without regard to case, ids only with exact case.
        if (!keyword.isEmpty() && !(byNickname && m.value("nickname").toString().contains(keyword, Qt::CaseInsensitive))
            && !(byId && id.contains(keyword)))
            continue;
        all.append(m);
    }
    return QJsonObject{{"members", page(all, c.req)}};
}

QJsonValue inviteMembers(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    requireGroup(c.im, groupId);
    requireRole(c.im, groupId, c.userId, roleMember);
    QJsonArray invited;
    const QStringList ids = reqIds(c.req, "invitedUserIDs", 500);
    // The whole list is checked before anyone is added. Consent is asked only of people not yet in
    // the group, since the second loop skips members anyway.
    for (const QString& id : ids) {
        if (!c.im.store().userExists(id))
            throw ImError{ImError::NotFound, "no such user: " + id};
        if (c.im.store().roleOf(groupId, id) == 0 && c.im.store().joinsOnlyWithConsent(id))
            throw ImError{ImError::NoPermission, QStringLiteral("有人设置了「进群需要我同意」，请把Kesh更新到最新版后再邀请")};
    }
    for (const QString& id : ids) {
        // Also catches an id listed twice: by its second turn it already has a role.
        if (c.im.store().roleOf(groupId, id) != 0)
            continue;
        addMember(c.im, groupId, id, roleMember, c.userId, 2);
        invited.append(c.im.store().memberJson(groupId, id));
        c.im.pushEvent(id, JoinedGroupAdded, *c.im.store().group(groupId));
    }
    // Sent once everybody is in, so the people invited together hear of each other too.
    for (const QJsonValue& m : invited)
        notifyMembers(c.im, groupId, GroupMemberAdded, m);
    // One tip covers the whole invitation, so JoinNotices is not involved. 25 new members give 10
    // names and a "renkaTotal" of 25; a single one is sent without a total.
    if (invited.size() > 1)
        groupTip(c.im, groupId, c.userId, 1509,
                 QJsonObject{{"invitedUserList", firstOf(invited, tipNames)}, {"renkaTotal", int(invited.size())}});
    else if (!invited.isEmpty())
        groupTip(c.im, groupId, c.userId, 1509, QJsonObject{{"invitedUserList", invited}});
    return QJsonValue();
}

void removeMember(ImModule& im, const QString& groupId, const QString& userId)
{
    // Read before the DELETE, because the events below still need the record.
    const QJsonObject m = im.store().memberJson(groupId, userId);
    im.store().run("DELETE FROM im_group_members WHERE group_id = ? AND user_id = ?", {groupId, userId});
    // The removed user is no longer in the member list that notifyMembers walks, so both events
    // are pushed to them directly.
    im.pushEvent(userId, JoinedGroupDeleted, *im.store().group(groupId));
    im.pushEvent(userId, GroupMemberDeleted, m);
    notifyMembers(im, groupId, GroupMemberDeleted, m);
}

QJsonValue kickMembers(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    requireGroup(c.im, groupId);
    const int myRole = requireRight(c.im, groupId, c.userId, "banUsers");
    QJsonArray kicked;
    const QStringList ids = reqIds(c.req, "kickedUserIDs", 500);
    // Checks everyone before removing anyone. Only strictly lower roles can be removed, so an
    // administrator cannot remove another one, and callers cannot remove themselves.
    for (const QString& id : ids) {
        const int role = c.im.store().roleOf(groupId, id);
        if (role == 0)
            continue;
        if (role >= myRole)
            throw ImError{ImError::NoPermission, "cannot remove this member"};
    }
    for (const QString& id : ids) {
        // Passes over outsiders and the second mention of an id removed a moment ago.
        if (c.im.store().roleOf(groupId, id) == 0)
            continue;
        kicked.append(c.im.store().memberJson(groupId, id));
        removeMember(c.im, groupId, id);
    }
    // Sent after the removals, so it goes to those who stay; the removed ones learn of it through
    // the events from removeMember.
    if (!kicked.isEmpty())
        groupTip(c.im, groupId, c.userId, 1508, QJsonObject{{"kickedUserList", kicked}});
    return QJsonValue();
}

QJsonValue quitGroup(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    requireGroup(c.im, groupId);
    const int role = requireRole(c.im, groupId, c.userId, 0);
    // Without this the group would be left with an owner_id that points to no member.
    if (role == roleOwner)
        throw ImError{ImError::NoPermission, "the owner must transfer the group or dismiss it"};
    const QJsonObject me = c.im.store().memberJson(groupId, c.userId);
    // Sent while the caller is still a member, so the caller is among its receivers and appears in
    // it with the member record. Swapping it with the removal would lose both.
    groupTip(c.im, groupId, c.userId, 1504, QJsonObject{{"quitUser", me}});
    removeMember(c.im, groupId, c.userId);
    return QJsonValue();
}

QJsonValue dismissGroup(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    requireGroup(c.im, groupId);
    requireRole(c.im, groupId, c.userId, roleOwner);
    // Comes before the update, so the group record inside the tip still has its former status,
    // while the event below carries status 2.
    groupTip(c.im, groupId, c.userId, 1511, {});
    c.im.store().run("UPDATE im_groups SET status = 2 WHERE group_id = ?", {groupId});
    // The member rows are kept, so everyone can still be reached here. joinedGroups leaves the
    // group out by its status.
    notifyMembers(c.im, groupId, GroupDismissed, *c.im.store().group(groupId));
    return QJsonValue();
}

QJsonValue transferOwner(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    const QString newOwner = reqText(c.req, "newOwnerUserID");
    requireGroup(c.im, groupId);
    requireRole(c.im, groupId, c.userId, roleOwner);
    if (c.im.store().roleOf(groupId, newOwner) == 0)
        throw ImError{ImError::NotInGroup, "the new owner is not a member"};
    // Demoting before promoting matters when the owner names themselves: they become a member and
    // then owner again. The other way round would end with no owner.
    c.im.store().run("UPDATE im_group_members SET role_level = ? WHERE group_id = ? AND user_id = ?",
                     {roleMember, groupId, c.userId});
    c.im.store().run("UPDATE im_group_members SET role_level = ? WHERE group_id = ? AND user_id = ?",
                     {roleOwner, groupId, newOwner});
    // Ownership is stored twice, as the member's role and as owner_id, and the two have to change
    // together.
    c.im.store().run("UPDATE im_groups SET owner_id = ? WHERE group_id = ?", {newOwner, groupId});
    notifyMembers(c.im, groupId, GroupInfoChanged, *c.im.store().group(groupId));
    notifyMembers(c.im, groupId, GroupMemberInfoChanged, c.im.store().memberJson(groupId, newOwner));
    groupTip(c.im, groupId, c.userId, 1507, QJsonObject{{"newGroupOwner", c.im.store().memberJson(groupId, newOwner)}});
    return QJsonValue();
}

QJsonValue muteGroup(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    requireGroup(c.im, groupId);
    requireRight(c.im, groupId, c.userId, "banUsers");
    const bool mute = reqInt(c.req, "mute") != 0;
    // The same column holds dismissal (2), so this write would revive a dismissed group if
    // requireGroup had not refused it above.
    c.im.store().run("UPDATE im_groups SET status = ? WHERE group_id = ?", {mute ? 3 : 0, groupId});
    notifyMembers(c.im, groupId, GroupInfoChanged, *c.im.store().group(groupId));
    groupTip(c.im, groupId, c.userId, mute ? 1514 : 1515, {});
    return QJsonValue();
}

QJsonValue muteMember(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    const QString userId = reqText(c.req, "userID");
    requireGroup(c.im, groupId);
    const int myRole = requireRight(c.im, groupId, c.userId, "banUsers");
    const int role = c.im.store().roleOf(groupId, userId);
    if (role == 0)
        throw ImError{ImError::NotInGroup, "not a member"};
    // Equal roles are refused too, which also stops callers from muting themselves.
    if (role >= myRole)
        throw ImError{ImError::NoPermission, "cannot mute this member"};
    // Held between 0 and 31,622,400 seconds, so a negative value acts as 0, which lifts the mute,
    // and the multiplication below cannot overflow.
    const qint64 seconds = qBound(qint64(0), reqInt(c.req, "seconds"), qint64(366) * 24 * 3600);
    // Stored as an absolute time in milliseconds: 600 seconds from a clock of 1,000,000 gives
    // 1,600,000.
    const qint64 end = seconds == 0 ? 0 : c.im.server().nowMs() + seconds * 1000;
    c.im.store().run("UPDATE im_group_members SET mute_end = ? WHERE group_id = ? AND user_id = ?", {end, groupId, userId});
    const QJsonObject m = c.im.store().memberJson(groupId, userId);
    notifyMembers(c.im, groupId, GroupMemberInfoChanged, m);
    groupTip(c.im, groupId, c.userId, seconds == 0 ? 1513 : 1512, QJsonObject{{"mutedUser", m}, {"mutedSeconds", seconds}});
    return QJsonValue();
}

QJsonValue setMemberInfo(ImModule::Call& c)
{
    const QString groupId = reqText(c.req, "groupID");
    const QString userId = reqText(c.req, "userID");
    requireGroup(c.im, groupId);
    // Any member gets this far, because members may edit their own record.
    const int myRole = requireRole(c.im, groupId, c.userId, 0);
    const int role = c.im.store().roleOf(groupId, userId);
    if (role == 0)
        throw ImError{ImError::NotInGroup, "not a member"};
    // Someone else's record needs an admin above that member.
    if (userId != c.userId && (myRole < roleAdmin || myRole <= role))
        throw ImError{ImError::NoPermission, "not allowed"};
    if (c.req.contains("nickname"))
        c.im.store().run("UPDATE im_group_members SET nickname = ? WHERE group_id = ? AND user_id = ?",
                         {reqText(c.req, "nickname").left(64), groupId, userId});
    if (c.req.contains("faceURL"))
        c.im.store().run("UPDATE im_group_members SET face_url = ? WHERE group_id = ? AND user_id = ?",
                         {reqText(c.req, "faceURL").left(1024), groupId, userId});
    if (c.req.contains("ex"))
        c.im.store().run("UPDATE im_group_members SET ex = ? WHERE group_id = ? AND user_id = ?",
                         {reqText(c.req, "ex").left(4096), groupId, userId});
    // A record sent back whole carries the role unchanged: only a change is checked.
    if (c.req.contains("roleLevel") && reqInt(c.req, "roleLevel") != role) {
        const int newRole = int(reqInt(c.req, "roleLevel"));
        // Only the owner may change a role, only someone else's, and only to administrator or
        // member. The owner's role itself moves through transferOwner alone, which keeps owner_id
        // in step.
        if (myRole != roleOwner || userId == c.userId || (newRole != roleAdmin && newRole != roleMember))
            throw ImError{ImError::NoPermission, "only the owner sets roles"};
        c.im.store().run("UPDATE im_group_members SET role_level = ? WHERE group_id = ? AND user_id = ?",
                         {newRole, groupId, userId});
    }
    notifyMembers(c.im, groupId, GroupMemberInfoChanged, c.im.store().memberJson(groupId, userId));
    return QJsonValue();
}

QJsonObject groupApplicationJson(ImStore& store, const QString& groupId, const QString& userId)
{
    // The values are read by position below, so this column order and the indexes 0 to 8 have to
    // change together.
    QSqlQuery q = store.run("SELECT req_msg, handle_result, handle_msg, handle_user, create_time, handle_time,"
                            " join_source, inviter_id, ex FROM im_group_requests WHERE group_id = ? AND user_id = ?",
                            {groupId, userId});
    // With no application stored the result is an empty object, not an error.
    if (!q.next())
        return {};
    const QJsonObject g = store.group(groupId).value_or(QJsonObject());
    const QJsonObject u = store.userJson(userId);
    return QJsonObject{{"groupID", groupId},
                       {"groupName", g.value("groupName")},
                       {"groupFaceURL", g.value("faceURL")},
                       {"ownerUserID", g.value("ownerUserID")},
                       {"userID", userId},
                       {"nickname", u.value("nickname")},
                       {"userFaceURL", u.value("faceURL")},
                       {"reqMsg", q.value(0).toString()},
                       {"handleResult", q.value(1).toInt()},
                       {"handledMsg", q.value(2).toString()},
                       {"handleUserID", q.value(3).toString()},
                       {"reqTime", q.value(4).toLongLong()},
                       {"handledTime", q.value(5).toLongLong()},
                       {"joinSource", q.value(6).toInt()},
                       {"inviterUserID", q.value(7).toString()},
                       {"ex", q.value(8).toString()}};
}

void notifyAdmins(ImModule& im, const QString& groupId, int code, const QJsonValue& data)
{
    // Each member's role is looked up at the time of the call, and the owner is included since
    // only a lower bound is tested.
    for (const QString& member : im.store().groupMembers(groupId)) {
        if (im.store().roleOf(groupId, member) >= roleAdmin)
            im.pushEvent(member, code, data);
    }
}

QJsonValue joinGroup(ImModule::Call& c)
{
    // The result of joinOrApply is not passed on: the reply is null whether the caller joined or
    // only applied, and the pushed events tell which it was.
    joinOrApply(c.im, reqText(c.req, "groupID"), c.userId, int(reqInt(c.req, "joinSource", 3)), reqText(c.req, "reqMsg", false),
                reqText(c.req, "ex", false));
    return QJsonValue();
}

QJsonValue respondGroup(ImModule::Call& c, bool accept)
{
    const QString groupId = reqText(c.req, "groupID");
    const QString userId = reqText(c.req, "fromUserID");
    requireGroup(c.im, groupId);
    requireRight(c.im, groupId, c.userId, "inviteUsers");
    const auto pending = c.im.store().scalar("SELECT handle_result FROM im_group_requests WHERE group_id = ? AND user_id = ?",
                                             {groupId, userId});
    if (!pending)
        throw ImError{ImError::NotFound, "no such application"};
    // 0 means still open, 1 accepted and -1 refused. A decision is final until the user applies
    // again, which sets the value back to 0.
    if (pending->toInt() != 0)
        throw ImError{ImError::AlreadyDone, "application already handled"};
    c.im.store().run("UPDATE im_group_requests SET handle_result = ?, handle_msg = ?, handle_user = ?, handle_time = ?"
                     " WHERE group_id = ? AND user_id = ?",
                     {accept ? 1 : -1, reqText(c.req, "handledMsg", false).left(255), c.userId, c.im.server().nowMs(),
                      groupId, userId});
    // Read after the update, so the applicant and the administrators get the record with its
    // outcome.
    const QJsonObject app = groupApplicationJson(c.im.store(), groupId, userId);
    const int code = accept ? GroupApplicationAccepted : GroupApplicationRejected;
    c.im.pushEvent(userId, code, app);
    notifyAdmins(c.im, groupId, code, app);
    if (accept) {
        // The member row must exist before the lines below: they read the newcomer's record, and
        // notifyMembers then reaches the newcomer as well.
        addMember(c.im, groupId, userId, roleMember, c.userId, 3);
        c.im.pushEvent(userId, JoinedGroupAdded, *c.im.store().group(groupId));
        notifyMembers(c.im, groupId, GroupMemberAdded, c.im.store().memberJson(groupId, userId));
        JoinNotices::of(c.im).joined(groupId, userId);
    }
    return QJsonValue();
}

QJsonValue groupApplications(ImModule::Call& c, bool asRecipient)
{
    // As recipient, the caller's own membership rows are joined in, so only groups where their
    // role_level is at least 60 count. Neither query looks at handle_result, so handled
    // applications are listed too.
    QSqlQuery q = asRecipient
                      ? c.im.store().run("SELECT r.group_id, r.user_id FROM im_group_requests r JOIN im_group_members m"
                                         " ON m.group_id = r.group_id AND m.user_id = ? AND m.role_level >= 60"
                                         " ORDER BY r.create_time DESC",
                                         {c.userId})
                      : c.im.store().run("SELECT group_id, user_id FROM im_group_requests WHERE user_id = ?"
                                         " ORDER BY create_time DESC",
                                         {c.userId});
    QJsonArray out;
    while (q.next())
        out.append(groupApplicationJson(c.im.store(), q.value(0).toString(), q.value(1).toString()));
    return QJsonObject{{"applications", out}};
}

} // namespace

namespace imrules {

// Returns true if the user is now a member and false if an application was filed. It sits outside
// the unnamed namespace so that other sources can call it.
bool joinOrApply(ImModule& im, const QString& groupId, const QString& userId, int source, const QString& reqMsg,
                 const QString& ex)
{
    const QJsonObject g = requireGroup(im, groupId);
    if (im.store().roleOf(groupId, userId) != 0)
        throw ImError{ImError::AlreadyDone, "already a member"};
    // Only the value 2 lets people in directly; any other value leads to an application.
    if (g.value("needVerification").toInt() == 2) {
        // The inviter stays empty, as the user came in on their own.
        addMember(im, groupId, userId, roleMember, "", source);
        im.pushEvent(userId, JoinedGroupAdded, *im.store().group(groupId));
        notifyMembers(im, groupId, GroupMemberAdded, im.store().memberJson(groupId, userId));
        JoinNotices::of(im).joined(groupId, userId);
        return true;
    }
    // There is one row per group and user. Applying again reuses it with the new text and time and
    // sets handle_result to 0, so a refused application (-1) can be answered by respondGroup once
    // more.
    im.store().run("INSERT INTO im_group_requests (group_id, user_id, req_msg, create_time, join_source, ex)"
                   " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(group_id, user_id) DO UPDATE SET req_msg = excluded.req_msg,"
                   " handle_result = 0, create_time = excluded.create_time, ex = excluded.ex",
                   {groupId, userId, reqMsg.left(255), im.server().nowMs(), source, ex.left(1024)});
    const QJsonObject app = groupApplicationJson(im.store(), groupId, userId);
    notifyAdmins(im, groupId, GroupApplicationAdded, app);
    // The applicant gets the same event as the administrators, so their own connections can show
    // the pending application.
    im.pushEvent(userId, GroupApplicationAdded, app);
    return false;
}

} // namespace imrules

void installGroupRoutes(ImModule& im)
{
    // Not leaked: the constructor makes it a child of im, which deletes it, and JoinNotices::of
    // finds it there.
    new JoinNotices(im);
    im.api("group/create", createGroup);
    im.api("group/info", groupsInfo);
    im.api("group/joined", joinedGroups);
    im.api("group/search", searchGroups);
    im.api("group/set_info", setGroupInfo);
    im.api("group/members", memberList);
    im.api("group/invite", inviteMembers);
    im.api("group/kick", kickMembers);
    im.api("group/quit", quitGroup);
    im.api("group/dismiss", dismissGroup);
    im.api("group/transfer", transferOwner);
    im.api("group/mute", muteGroup);
    im.api("group/mute_member", muteMember);
    im.api("group/set_member_info", setMemberInfo);
    im.api("group/join", joinGroup);
    // Accepting and refusing share one handler, and so do the two application lists; the lambda
    // fixes the flag that tells them apart.
    im.api("group/accept", [](ImModule::Call& c) { return respondGroup(c, true); });
    im.api("group/refuse", [](ImModule::Call& c) { return respondGroup(c, false); });
    im.api("group/applications_as_recipient", [](ImModule::Call& c) { return groupApplications(c, true); });
    im.api("group/applications_as_applicant", [](ImModule::Call& c) { return groupApplications(c, false); });
}

} // namespace devserver
