// "/biz/channels": making channels and converting groups, their settings, the
// public directory, subscribing, members and join requests; and the users'
// choice to hide their name on forwards.
#include "server/channels/channels_module.h"

#include "server/bots/bots_module.h"
#include "server/im/im_module.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QTimer>
#include <QUuid>

#include <limits>
#include <vector>

namespace devserver {

using namespace bizroute;

namespace {

// Role levels are ordered, so checks compare them: at least kRoleAdmin (60) lets both
// administrators and the owner (100) through, while a roleOf result of 0 means the user is not in
// the group at all.
constexpr int kRoleOwner = 100;
constexpr int kRoleAdmin = 60;
constexpr int kRoleMember = 20;
// Page size of publicChannels, which takes an offset but no limit from the request.
constexpr int kPublicPage = 20;
// The next three are event codes for pushEvent, sent to single users; kDismissedTip is a message
// content type, which goes into the conversation through groupTip. The two kinds are not
// interchangeable.
constexpr int kJoinedGroupAdded = 5;
constexpr int kGroupInfoChanged = 11;
constexpr int kGroupDismissed = 12;
constexpr int kDismissedTip = 1511;

// The pattern is compiled once, on first use, and shared by later calls. It admits only ASCII
// letters, digits and the underscore, which is what lets the queries compare names without regard
// to case through SQL lower().
const QRegularExpression& usernameRe()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_]{5,32}$"));
    return re;
}

// A group notice in the group's conversation from the acting user.
void groupTip(ImModule& im, const QString& groupId, const QString& opUser, int contentType, QJsonObject detail)
{
    // Both parts are read from the store at this moment, so the order of calls matters: whoever
    // changes the group or adds the member must do it before calling if the tip is to show the new
    // state.
    detail["group"] = im.store().group(groupId).value_or(QJsonObject());
    detail["opUser"] = im.store().memberJson(groupId, opUser);
    // Each tip gets a fresh random message id, so two tips with the same content remain separate
    // messages.
    const QJsonObject tip{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                          {"contentType", contentType},
                          {"sessionType", 3},
                          {"groupID", groupId},
                          {"notificationElem", QJsonObject{{"detail", compact(detail)}}}};
    im.deliver(tip, opUser);
}

// The short form of a channel for the directory and the lookup by name. It joins the group's own
// fields with the channel row and says whether the caller is a member. It does no access check of
// its own; the callers select only public channels.
QJsonObject card(ChannelsModule& ch, const QString& groupId, const QString& me)
{
    const auto group = ch.im().store().group(groupId);
    QSqlQuery q = ch.run("SELECT username, public FROM ch_channels WHERE group_id = ?", {groupId});
    // Gives an empty object when the group or its channel row is absent. The next() call also
    // moves the query onto the row that the values below are read from.
    if (!group || !q.next())
        return {};
    // The introduction is the group's, which the information page edits.
    return {{"id", groupId},
            {"name", group->value("groupName").toString()},
            {"faceURL", group->value("faceURL").toString()},
            {"intro", group->value("introduction").toString()},
            {"username", q.value(0).toString()},
            {"members", group->value("memberCount").toInt()},
            {"public", q.value(1).toInt() != 0},
            {"subscribed", ch.im().store().roleOf(groupId, me) > 0}};
}

// Checks a public name and returns it unchanged, or ends the request through fail. The groupId is
// the channel that may already hold the name: excluding it lets update pass a channel's current
// name through the check again.
QString checkedUsername(ChannelsModule& ch, const QString& username, const QString& groupId)
{
    if (!usernameRe().match(username).hasMatch())
        fail(Status::BadRequest, QStringLiteral("a public channel needs a name of 5 to 32 letters, digits or _"));
    // On creation there is no group yet and a null groupId comes in. ChannelsModule::run binds
    // that as empty text, not NULL, so the inequality still holds for the existing rows; compared
    // with NULL it would match none and a taken name would pass.
    if (ch.run("SELECT 1 FROM ch_channels WHERE lower(username) = lower(?) AND group_id != ?", {username, groupId}).next())
        fail(Status::Conflict, QStringLiteral("name taken"));
    return username;
}

// Makes a channel as an ordinary group with an extra row in ch_channels. The group row, the
// owner's membership and the channel row are stored first, then the owner's clients are told,
// since both the event and the tip read the stored group back.
QJsonObject createChannel(ChannelsModule& ch, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString name = text(b, "name", 128).trimmed();
    const QString face = text(b, "faceURL", 1024, QString());
    const QString intro = text(b, "intro", 4096, QString());
    const bool isPublic = flag(b, "public").value_or(false);
    // A name is read and checked only for a public channel; for a private one it stays empty and
    // is stored as NULL below.
    const QString username = isPublic ? checkedUsername(ch, text(b, "username", 32).trimmed(), {}) : QString();
    if (name.isEmpty())
        fail(Status::BadRequest, QStringLiteral("the channel needs a name"));
    // The id is "ch" followed by two random decimal numbers without padding, below 1000000000 and
    // below 1000000: 12345 and 678 give "ch12345678". The prefix and at most 15 digits keep it to
    // 17 characters.
    const QString groupId = QStringLiteral("ch") + QString::number(QRandomGenerator::system()->bounded(1000000000u))
                            + QString::number(QRandomGenerator::system()->bounded(1000000u));
    ImStore& store = ch.im().store();
    // One reading of the clock serves both rows, so the owner's join time equals the channel's
    // creation time.
    const qint64 now = ch.server().nowMs();
    // The "channel" key in ex marks the group as a channel within the group's own data; convert
    // sets the same key on an existing group.
    store.run("INSERT INTO im_groups (group_id, group_name, face_url, owner_id, creator_id, introduction, ex, group_type,"
              " need_verification, create_time) VALUES (?, ?, ?, ?, ?, ?, ?, 2, 0, ?)",
              {groupId, name, face, me, me, intro, QStringLiteral(R"({"channel":true})"), now});
    store.run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time, join_source, inviter_id)"
              " VALUES (?, ?, ?, ?, 0, ?)",
              {groupId, me, kRoleOwner, now, me});
    // A private channel must have NULL as its username, not empty text: the column is UNIQUE,
    // which allows many NULLs but only one empty string, so a second private channel would fail.
    // The converted_seq of 0 means that posts count from the first message.
    ch.run("INSERT INTO ch_channels (group_id, username, public, intro, converted_seq) VALUES (?, ?, ?, ?, 0)",
           {groupId, username.isEmpty() ? QVariant() : QVariant(username), int(isPublic), intro});
    ch.im().pushEvent(me, kJoinedGroupAdded, *store.group(groupId));
    groupTip(ch.im(), groupId, me, 1501, {});
    return {{"id", groupId}};
}

// Turns an existing group into a private, unnamed channel. Members, roles and messages stay where
// they are; only the mark in ex and a channel row are added, and the owner may later publish it
// through update.
QJsonObject convert(ChannelsModule& ch, const QString& me, const QString& groupId)
{
    ImStore& store = ch.im().store();
    const auto group = store.group(id(groupId, "group id"));
    // Status 2 is what dissolve writes, so a dissolved group is answered like one that never
    // existed.
    if (!group || group->value("status").toInt() == 2)
        fail(Status::NotFound, QStringLiteral("no such group"));
    if (store.roleOf(groupId, me) != kRoleOwner)
        fail(Status::Forbidden, QStringLiteral("only the owner converts a group"));
    if (ch.run("SELECT 1 FROM ch_channels WHERE group_id = ?", {groupId}).next())
        fail(Status::Conflict, QStringLiteral("already a channel"));
    // Parsed and written back so that other keys in ex survive. Text that is not a JSON object
    // parses to an empty one, and the result then holds only the channel mark.
    QJsonObject ex = QJsonDocument::fromJson(group->value("ex").toString().toUtf8()).object();
    ex.insert("channel", true);
    store.run("UPDATE im_groups SET ex = ? WHERE group_id = ?", {compact(ex), groupId});
    // The last sequence number before the conversion is the boundary between old group talk and
    // channel posts. With 120 messages numbered 1 to 120 it is 120, and post() accepts numbers
    // from 121 on; preview starts there too.
    const qint64 converted = store.maxSeq(groupConversationId(groupId));
    ch.run("INSERT INTO ch_channels (group_id, username, public, intro, converted_seq) VALUES (?, NULL, 0, ?, ?)",
           {groupId, group->value("introduction").toString(), converted});
    // Read again after the update so that the event carries the new ex, from which clients can see
    // the channel mark.
    const QJsonObject after = *store.group(groupId);
    for (const QString& member : store.groupMembers(groupId))
        ch.im().pushEvent(member, kGroupInfoChanged, after);
    return {{"id", groupId}, {"convertedSeq", converted}};
}

QJsonObject info(ChannelsModule& ch, const QString& me, const QString& groupId)
{
    return ch.readable(groupId, me);
}

// Administrators switch the signature and comments; only the owner makes the
// channel public or private and names it. The whole body is checked before
// anything is stored.
QJsonObject update(ChannelsModule& ch, const QString& me, const QString& groupId, const QHttpServerRequest& r)
{
    // Refuses anyone below administrator and also supplies the current settings, which stand in
    // for whatever the body leaves out.
    const QJsonObject channel = ch.administered(groupId, me);
    const QJsonObject b = body(r);
    const std::optional<bool> publicFlag = flag(b, "public");
    QString username = channel.value("username").toString();
    if (b.contains("username"))
        username = text(b, "username", 32).trimmed();
    // Pairs of the key in the request body and the column it sets; they differ for commentFold. A
    // further on/off setting needs its entry here, its column in createSchema and its value in
    // readable.
    const std::pair<const char*, const char*> switches[] = {{"sign", "sign"}, {"comments", "comments"},
                                                            {"commentFold", "comment_fold"}};
    std::vector<std::pair<const char*, bool>> changes;
    for (const auto& [key, column] : switches) {
        if (const auto v = flag(b, key))
            changes.emplace_back(column, *v);
    }
    // This tests whether the keys are present, not their values, so sending "public": false also
    // needs the owner.
    const bool naming = publicFlag || b.contains("username");
    if (naming && channel.value("role").toInt() < kRoleOwner)
        fail(Status::Forbidden, QStringLiteral("only the owner makes a channel public or names it"));
    const bool isPublic = publicFlag.value_or(channel.value("public").toBool());
    // The check covers the state that would result, not just the keys sent. A private channel has
    // no stored name, so {"public": true} alone fails on the empty name and must come with a
    // username. Going private clears the name, which frees it for another channel.
    if (isPublic)
        checkedUsername(ch, username, groupId);
    else
        username.clear();
    // Flag and name are written together, so a public row always gets a checked name and a private
    // row gets NULL.
    if (naming)
        ch.run("UPDATE ch_channels SET public = ?, username = ? WHERE group_id = ?",
               {int(isPublic), username.isEmpty() ? QVariant() : QVariant(username), groupId});
    // A column name cannot be a bound value, so it is put into the statement as text. It comes
    // from the fixed table above and must never be taken from the request body.
    for (const auto& [column, on] : changes)
        ch.run(QStringLiteral("UPDATE ch_channels SET %1 = ? WHERE group_id = ?").arg(QLatin1String(column)),
               {int(on), groupId});
    // Read back from the database, so the answer shows what is now stored, including the settings
    // that were not touched.
    return ch.readable(groupId, me);
}

// One page of the directory, oldest channels first, optionally filtered by a part of the group's
// name or of the username. A caller asks for the next page by raising the offset by 20.
QJsonObject publicChannels(ChannelsModule& ch, const QString& me, const QHttpServerRequest& r)
{
    const QString q = query(r, "q").trimmed().left(64);
    const QString offsetText = query(r, "offset");
    const qint64 offset = offsetText.isEmpty() ? 0 : number(offsetText, 0, 100000, "offset");
    // An empty search text switches the filter off through the first of its three uses. The group
    // id as second sort key gives channels created in the same millisecond a fixed order, without
    // which a channel could repeat or go missing between pages.
    QSqlQuery rows = ch.im().store().run(
        "SELECT c.group_id FROM ch_channels c JOIN im_groups g ON g.group_id = c.group_id"
        " WHERE c.public = 1 AND g.status != 2 AND (? = '' OR instr(lower(g.group_name), lower(?)) > 0"
        " OR instr(lower(c.username), lower(?)) > 0) ORDER BY g.create_time, c.group_id LIMIT ? OFFSET ?",
        {q, q, q, kPublicPage, offset});
    QJsonArray list;
    while (rows.next())
        list.append(card(ch, rows.value(0).toString(), me));
    return {{"channels", list}};
}

// Finds a public channel by its username, whatever the case of the letters. Private channels
// answer the same "no such channel" as unknown names, and dissolved ones drop out because dissolve
// clears both the flag and the name.
QJsonObject byName(ChannelsModule& ch, const QString& me, const QString& name)
{
    QSqlQuery q = ch.run("SELECT group_id FROM ch_channels WHERE public = 1 AND lower(username) = lower(?)", {name.left(64)});
    if (!q.next())
        fail(Status::NotFound, QStringLiteral("no such channel"));
    return card(ch, q.value(0).toString(), me);
}

// The latest posts of a public channel, for a preview before subscribing.
QJsonObject preview(ChannelsModule& ch, const QString& me, const QString& name)
{
    // byName ends the request when the name is unknown, so a group id is certain to be there for
    // the next step.
    const QString groupId = byName(ch, me, name).value("id").toString();
    const QJsonObject channel = ch.readable(groupId, me);
    const QString conversation = groupConversationId(groupId);
    const qint64 last = ch.im().store().maxSeq(conversation);
    // At most 20 sequence numbers, and none from before the conversion. With convertedSeq 0 and
    // last 50 it reads 31 to 50; with convertedSeq 40 and last 45 it starts at 41. Just after a
    // conversion first is last + 1 and the range is empty.
    const qint64 first = std::max(channel.value("convertedSeq").toInteger() + 1, last - 19);
    QJsonArray posts;
    for (const QJsonValue& m : ch.im().store().messagesBySeq(conversation, QString(), first, last)) {
        // Content types from 1000 up, such as the tips groupTip sends, are left out. They still
        // use up sequence numbers, so fewer than 20 posts may come back even from a long
        // conversation.
        if (m.toObject().value("contentType").toInt() < 1000)
            posts.append(searchRow(m.toObject()));
    }
    return {{"messages", posts}, {"next", 0}};
}

// Lets the caller join a public channel. readable answers "no such channel" to a stranger asking
// for a private one, so beyond the role check below the channel is known to be public.
QJsonObject subscribe(ChannelsModule& ch, const QString& me, const QString& groupId)
{
    const QJsonObject channel = ch.readable(groupId, me);
    // A repeated call succeeds without a second event or tip, and an administrator or owner keeps
    // their role.
    if (channel.value("role").toInt() > 0)
        return {{"ok", true}};
    ImStore& store = ch.im().store();
    store.run("INSERT OR IGNORE INTO im_group_members (group_id, user_id, role_level, join_time, join_source, inviter_id)"
              " VALUES (?, ?, ?, ?, 3, '')",
              {groupId, me, kRoleMember, ch.server().nowMs()});
    ch.im().pushEvent(me, kJoinedGroupAdded, *store.group(groupId));
    // The membership must be stored by now, because memberJson reads the entrant from it.
    groupTip(ch.im(), groupId, me, 1510, {{"entrantUser", store.memberJson(groupId, me)}});
    return {{"ok", true}};
}

// Lists the members for administrators, optionally those whose nickname or user id contains the
// search text. The paging is done here over the full member list, so the cost grows with the size
// of the channel and not with the page.
QJsonObject members(ChannelsModule& ch, const QString& me, const QString& groupId, const QHttpServerRequest& r)
{
    ch.administered(groupId, me);
    const QString q = query(r, "q").trimmed().left(64).toLower();
    const QString offsetText = query(r, "offset");
    const QString limitText = query(r, "limit");
    const qint64 offset = offsetText.isEmpty() ? 0 : number(offsetText, 0, 100000, "offset");
    const qint64 limit = limitText.isEmpty() ? 100 : number(limitText, 1, 100, "limit");
    QJsonArray list;
    qint64 skipped = 0;
    for (const QString& userId : ch.im().store().groupMembers(groupId)) {
        const QJsonObject m = ch.im().store().memberJson(groupId, userId);
        if (!q.isEmpty() && !m.value("nickname").toString().toLower().contains(q) && !userId.toLower().contains(q))
            continue;
        // The offset counts only members that passed the filter. With offset 2, limit 2 and
        // matches A to E, A and B raise the counter to 2 and are passed over, C and D are listed,
        // and E ends the loop.
        if (skipped++ < offset)
            continue;
        if (list.size() >= limit)
            break;
        list.append(QJsonObject{{"userID", userId},
                                {"nickname", m.value("nickname").toString()},
                                {"faceURL", m.value("faceURL").toString()},
                                {"roleLevel", m.value("roleLevel").toInt()},
                                {"joinTime", m.value("joinTime").toInteger()}});
    }
    return {{"members", list}};
}

// Only the owner answers the requests its administrators raised.
void ownerOnly(ChannelsModule& ch, const QString& me, const QString& groupId)
{
    // Uses readable rather than administered, so a stranger to a private channel hears that it
    // does not exist, while an administrator hears that the owner is needed.
    if (ch.readable(groupId, me).value("role").toInt() < kRoleOwner)
        fail(Status::Forbidden, QStringLiteral("only the owner may do this"));
}

// Adds the user as a subscriber, told like any other entrant.
void addSubscriber(ChannelsModule& ch, const QString& groupId, const QString& userId, const QString& inviter)
{
    ImStore& store = ch.im().store();
    // The row comes first because the event and the tip below read the group and the new member
    // back. The tip is sent in the entrant's name, not the inviter's.
    store.run("INSERT OR IGNORE INTO im_group_members (group_id, user_id, role_level, join_time, join_source,"
              " inviter_id) VALUES (?, ?, ?, ?, 2, ?)",
              {groupId, userId, kRoleMember, ch.server().nowMs(), inviter});
    ch.im().pushEvent(userId, kJoinedGroupAdded, *store.group(groupId));
    groupTip(ch.im(), groupId, userId, 1510, {{"entrantUser", store.memberJson(groupId, userId)}});
}

QJsonObject inviteRequests(ChannelsModule& ch, const QString& me, const QString& groupId)
{
    ownerOnly(ch, me, groupId);
    // Status 0 is an open request; resolveInvite sets 1 for approved and 2 for declined, which
    // takes it off this list. The oldest come first, at most 200, so later ones appear as the
    // earlier are answered.
    QSqlQuery q = ch.run("SELECT id, inviter, invitee FROM ch_invite_requests WHERE group_id = ? AND status = 0"
                         " ORDER BY created LIMIT 200",
                         {groupId});
    QJsonArray list;
    while (q.next()) {
        // A user who can no longer be found gets an empty name, and the request stays listed so
        // that the owner can still answer it.
        auto nameOf = [&ch](const QString& userId) {
            const auto user = ch.server().user(userId);
            return user ? user->nickname : QString();
        };
        list.append(QJsonObject{{"id", q.value(0).toString()},
                                {"inviterName", nameOf(q.value(1).toString())},
                                {"inviteeName", nameOf(q.value(2).toString())},
                                {"invitee", q.value(2).toString()}});
    }
    return {{"requests", list}};
}

// The owner's invitations add the users at once, or invite those who join
// only with consent (they answer it like a group invitation); an
// administrator's become requests the owner answers ("waiting").
QJsonObject invite(ChannelsModule& ch, const QString& me, const QString& groupId, const QHttpServerRequest& r)
{
    const bool owner = ch.administered(groupId, me).value("role").toInt() >= kRoleOwner;
    const QJsonValue ids = body(r).value("userIDs");
    if (!ids.isArray() || ids.toArray().size() > 100)
        fail(Status::BadRequest, QStringLiteral("\"userIDs\" must be a list of at most 100"));
    // A pass of its own before anything is stored: one bad id refuses the whole list, and nobody
    // has been added by then.
    for (const QJsonValue& v : ids.toArray()) {
        if (!v.isString() || v.toString().size() > 64 || !ch.server().user(v.toString()))
            fail(Status::BadRequest, QStringLiteral("no such user: ") + v.toString().left(64));
    }
    QJsonArray joined, pending, waiting;
    for (const QJsonValue& v : ids.toArray()) {
        const QString userId = v.toString();
        // Existing members are reported as joined without a new event or tip. This also covers an
        // id listed twice: once the owner's first mention has added the user, the second ends up
        // here.
        if (ch.im().store().roleOf(groupId, userId) > 0) {
            joined.append(userId);
        } else if (owner && !ch.im().store().joinsOnlyWithConsent(userId)) {
            addSubscriber(ch, groupId, userId, me);
            joined.append(userId);
        } else if (owner) {
            ch.run("INSERT OR IGNORE INTO group_invites (group_id, user_id, inviter_id, created_at) VALUES (?, ?, ?, ?)",
                   {groupId, userId, me, ch.server().nowMs()});
            pending.append(userId);
        } else {
            // Only one open request per invitee and channel, whichever administrator raised it.
            // The answer is "waiting" either way. After a decline the status is no longer 0, so
            // the user can be proposed again.
            if (!ch.run("SELECT 1 FROM ch_invite_requests WHERE group_id = ? AND invitee = ? AND status = 0", {groupId, userId}).next())
                ch.run("INSERT INTO ch_invite_requests (id, group_id, inviter, invitee, created) VALUES (?, ?, ?, ?, ?)",
                       {QUuid::createUuid().toString(QUuid::Id128), groupId, me, userId, ch.server().nowMs()});
            waiting.append(userId);
        }
    }
    return {{"joined", joined}, {"pending", pending}, {"waiting", waiting}};
}

// Answers one request. The caller sends only the request's id, so the channel has to be read from
// its row before it can be checked that the caller owns that channel. A request already answered
// is no longer found.
QJsonObject resolveInvite(ChannelsModule& ch, const QString& me, const QString& requestId, bool approve)
{
    QSqlQuery q = ch.run("SELECT group_id, invitee FROM ch_invite_requests WHERE id = ? AND status = 0", {requestId.left(64)});
    if (!q.next())
        fail(Status::NotFound, QStringLiteral("no such request"));
    const QString groupId = q.value(0).toString();
    const QString invitee = q.value(1).toString();
    ownerOnly(ch, me, groupId);
    ch.run("UPDATE ch_invite_requests SET status = ? WHERE id = ?", {approve ? 1 : 2, requestId});
    // The invitee may have subscribed on their own while the request waited; in that case they are
    // not announced a second time.
    if (approve && ch.im().store().roleOf(groupId, invitee) == 0)
        addSubscriber(ch, groupId, invitee, me);
    return {{"ok", true}};
}

// Only the owner dissolves; the members are told and the channel is gone.
QJsonObject dissolve(ChannelsModule& ch, const QString& me, const QString& groupId)
{
    if (ch.readable(groupId, me).value("role").toInt() != kRoleOwner)
        fail(Status::Forbidden, QStringLiteral("only the owner dissolves a channel"));
    ImStore& store = ch.im().store();
    // Sent before the status changes, so the tip carries the group as it was while still open.
    groupTip(ch.im(), groupId, me, kDismissedTip, {});
    store.run("UPDATE im_groups SET status = 2 WHERE group_id = ?", {groupId});
    // Clearing the name and the flag takes the channel out of the directory and frees its username
    // for others.
    ch.run("UPDATE ch_channels SET username = NULL, public = 0 WHERE group_id = ?", {groupId});
    // Posts still waiting for their time are dropped, so the timer has nothing left to send here.
    // Rows with another status stay.
    ch.run("DELETE FROM ch_scheduled WHERE group_id = ? AND status = 'pending'", {groupId});
    // Read after the update, so the event shows the group as dissolved. The member rows are not
    // deleted, which is why the members can still be listed and told.
    const QJsonObject after = *store.group(groupId);
    for (const QString& member : store.groupMembers(groupId))
        ch.im().pushEvent(member, kGroupDismissed, after);
    return {{"ok", true}};
}

// Administrators stop a subscriber from commenting; other administrators and
// the owner cannot be banned.
QJsonObject banCommenter(ChannelsModule& ch, const QString& me, const QString& groupId, const QString& userId)
{
    ch.administered(groupId, me);
    id(userId, "user id");
    // The role decides in two steps: 0 is not a member, 60 and above is protected, and what lies
    // between can be banned.
    const int role = ch.im().store().roleOf(groupId, userId);
    if (role == 0)
        fail(Status::NotFound, QStringLiteral("not a subscriber"));
    if (role >= kRoleAdmin)
        fail(Status::Forbidden, QStringLiteral("administrators cannot be banned"));
    // The table's key is channel and user, so a repeated ban changes nothing and the first one's
    // author and time remain.
    ch.run("INSERT OR IGNORE INTO ch_comment_bans (group_id, user_id, by_user, created) VALUES (?, ?, ?, ?)",
           {groupId, userId, me, ch.server().nowMs()});
    return {{"ok", true}};
}

// The owner adds a bot as a subscriber.
QJsonObject addBot(ChannelsModule& ch, const QString& me, const QString& groupId, const QHttpServerRequest& r)
{
    if (ch.readable(groupId, me).value("role").toInt() != kRoleOwner)
        fail(Status::Forbidden, QStringLiteral("only the owner adds bots"));
    const QString username = text(body(r), "username", 32).trimmed();
    BotsModule* bots = BotsModule::of(ch.server());
    // The bots module is looked up for each request and may be absent; the answer is then 503, and
    // the rest of the channel routes go on working.
    if (!bots)
        fail(Status::ServiceUnavailable, QStringLiteral("bots are not running"));
    bots->joinGroup(username, groupId, me);
    return {{"ok", true}};
}

// Tells whether a user's name may be shown on forwards. Three sources are tried in order: the
// preferences, the older table, and finally a default of true for a user who has set neither.
QJsonObject forwardName(ChannelsModule& ch, const QHttpServerRequest& r)
{
    const QString userId = query(r, "id");
    if (userId.isEmpty() || userId.size() > 64)
        fail(Status::BadRequest, QStringLiteral("bad user id"));
    // The user's own preference decides; the table holds what older clients set.
    QSqlQuery prefs = ch.run("SELECT body FROM msgs_prefs WHERE user_id = ?", {userId});
    if (prefs.next()) {
        // The two sources have opposite senses: {"hideForwardName": true} gives "show": false. A
        // missing key, a value that is not a boolean or a body that is not valid JSON falls
        // through to the older table.
        const QJsonValue hide = QJsonDocument::fromJson(prefs.value(0).toString().toUtf8()).object().value("hideForwardName");
        if (hide.isBool())
            return {{"show", !hide.toBool()}};
    }
    QSqlQuery q = ch.run("SELECT show FROM biz_forward_name WHERE user_id = ?", {userId});
    return {{"show", q.next() ? q.value(0).toInt() != 0 : true}};
}

QJsonObject setForwardName(ChannelsModule& ch, const QString& me, const QHttpServerRequest& r)
{
    const auto show = flag(body(r), "show");
    if (!show)
        fail(Status::BadRequest, QStringLiteral("\"show\" must be true or false"));
    // One row per user, replaced on each call. forwardName reads it only when the user's
    // preferences hold no boolean hideForwardName.
    ch.run("INSERT INTO biz_forward_name (user_id, show) VALUES (?, ?)"
           " ON CONFLICT (user_id) DO UPDATE SET show = excluded.show",
           {me, int(*show)});
    return {{"show", *show}};
}

} // namespace

// The server is the QObject parent and deletes the module with itself, so the reference held here
// does not outlive it.
ChannelsModule::ChannelsModule(DevServer& server) : QObject(&server), server_(server)
{
    setObjectName("channels");
}

// Looks the IM module up on each call instead of keeping a pointer, so it may be absent at one
// request and there at another. Callers get a reference and need no null check, since fail does
// not return.
ImModule& ChannelsModule::im()
{
    ImModule* im = ImModule::of(server_);
    if (!im)
        fail(Status::ServiceUnavailable, QStringLiteral("the IM side is not running"));
    return *im;
}

// Runs one statement with positional values, which must be listed in the order of the question
// marks. The returned query stands before its first row, so callers call next() before reading.
// Any database error ends the request with status 500. To store NULL pass QVariant(), never a null
// QString.
QSqlQuery ChannelsModule::run(const QString& sql, std::initializer_list<QVariant> binds) const
{
    QSqlQuery q(server_.db());
    q.prepare(sql);
    // A null text is bound as the empty text; only an invalid value is NULL.
    for (const QVariant& v : binds)
        q.addBindValue(v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
    if (!q.exec())
        fail(Status::InternalServerError, QStringLiteral("database: ") + q.lastError().text());
    return q;
}

// Creates the tables that do not exist yet and reports whether that worked. An existing table is
// left as it is, so a column added to these texts does not reach a database that already has the
// table. The keys carry rules as well: one reaction per user and item, one view per user and post,
// one ban per user and channel.
bool ChannelsModule::createSchema()
{
    const char* tables[] = {
        "CREATE TABLE IF NOT EXISTS ch_channels (group_id TEXT PRIMARY KEY, username TEXT UNIQUE COLLATE NOCASE,"
        " public INTEGER NOT NULL DEFAULT 0, sign INTEGER NOT NULL DEFAULT 0, comments INTEGER NOT NULL DEFAULT 1,"
        " comment_fold INTEGER NOT NULL DEFAULT 0, intro TEXT NOT NULL DEFAULT '', converted_seq INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS ch_comments (id TEXT PRIMARY KEY, group_id TEXT NOT NULL, seq INTEGER NOT NULL,"
        " floor INTEGER NOT NULL, user_id TEXT NOT NULL, text TEXT NOT NULL, reply_to TEXT NOT NULL DEFAULT '',"
        " created INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, UNIQUE (group_id, seq, floor))",
        "CREATE TABLE IF NOT EXISTS ch_reactions (group_id TEXT NOT NULL, item TEXT NOT NULL, user_id TEXT NOT NULL,"
        " emoji TEXT NOT NULL, created INTEGER NOT NULL, PRIMARY KEY (group_id, item, user_id))",
        "CREATE TABLE IF NOT EXISTS ch_views (group_id TEXT NOT NULL, seq INTEGER NOT NULL, user_id TEXT NOT NULL,"
        " PRIMARY KEY (group_id, seq, user_id))",
        "CREATE TABLE IF NOT EXISTS ch_scheduled (id TEXT PRIMARY KEY, group_id TEXT NOT NULL, author TEXT NOT NULL,"
        " at INTEGER NOT NULL, content_type INTEGER NOT NULL, content TEXT NOT NULL, push_text TEXT NOT NULL DEFAULT '',"
        " status TEXT NOT NULL DEFAULT 'pending', err TEXT NOT NULL DEFAULT '')",
        "CREATE TABLE IF NOT EXISTS ch_invite_requests (id TEXT PRIMARY KEY, group_id TEXT NOT NULL, inviter TEXT NOT NULL,"
        " invitee TEXT NOT NULL, status INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS ch_comment_bans (group_id TEXT NOT NULL, user_id TEXT NOT NULL, by_user TEXT NOT NULL,"
        " created INTEGER NOT NULL, PRIMARY KEY (group_id, user_id))",
        "CREATE TABLE IF NOT EXISTS biz_forward_name (user_id TEXT PRIMARY KEY, show INTEGER NOT NULL)",
    };
    return server_.execAll(tables, QStringLiteral("channels schema"));
}

// The gate for reading a channel, used by most operations here. It returns the settings with the
// caller's role, or ends the request when the channel is absent, dissolved, or private and the
// caller is not a member. administered and ownerOnly build their stricter checks on the role it
// returns.
QJsonObject ChannelsModule::readable(const QString& groupId, const QString& me)
{
    id(groupId, "channel id");
    QSqlQuery q = run("SELECT username, public, sign, comments, comment_fold, converted_seq FROM ch_channels"
                      " WHERE group_id = ?",
                      {groupId});
    const auto group = im().store().group(groupId);
    if (!q.next() || !group || group->value("status").toInt() == 2)
        fail(Status::NotFound, QStringLiteral("no such channel"));
    const int role = im().store().roleOf(groupId, me);
    const bool isPublic = q.value(1).toInt() != 0;
    // The same answer as for a channel that does not exist, so a stranger cannot tell from it that
    // a private channel is there.
    if (!isPublic && role == 0)
        fail(Status::NotFound, QStringLiteral("no such channel"));
    return {{"id", groupId},
            {"username", q.value(0).toString()},
            {"public", isPublic},
            {"sign", q.value(2).toInt() != 0},
            {"comments", q.value(3).toInt() != 0},
            {"commentFold", q.value(4).toInt() != 0},
            {"hidden", false},
            {"convertedSeq", q.value(5).toLongLong()},
            {"role", role}};
}

// The same gate for administrators and the owner. A stranger to a public channel passes readable
// with role 0 and is refused here with 403.
QJsonObject ChannelsModule::administered(const QString& groupId, const QString& me)
{
    QJsonObject channel = readable(groupId, me);
    if (channel.value("role").toInt() < kRoleAdmin)
        fail(Status::Forbidden, QStringLiteral("only administrators may do this"));
    return channel;
}

// Turns the post number from a request into a sequence number of this channel. It expects the
// object readable returned, for its id and convertedSeq. With convertedSeq 120 and a last message
// of 500, the numbers 121 to 500 pass, while 120 and 501 are not found.
qint64 ChannelsModule::post(const QJsonObject& channel, const QString& number)
{
    const qint64 maxSeq = im().store().maxSeq(groupConversationId(channel.value("id").toString()));
    // The parameter hides the helper of the same name, so the call needs its namespace.
    const qint64 seq = bizroute::number(number, 1, std::numeric_limits<qint32>::max(), "post number");
    if (seq > maxSeq || seq <= channel.value("convertedSeq").toInteger())
        fail(Status::NotFound, QStringLiteral("no such post"));
    return seq;
}

// Sets the module up: tables first, then the timer for scheduled posts, then the routes. The route
// handlers keep the module's pointer and a reference to the server, so both must live as long as
// requests are served.
void installChannelsModule(DevServer& server)
{
    auto* ch = new ChannelsModule(server);
    // Without the tables neither the timer nor any route is set up. The module object stays, owned
    // by the server.
    if (!ch->createSchema())
        return;
    // The timer belongs to the module and starts ticking once the server reports that it has
    // started, so sendDue does not run before that. It then runs every 1000 ms, so a scheduled
    // post may go out about a second after its time.
    auto* clock = new QTimer(ch);
    QObject::connect(clock, &QTimer::timeout, ch, [ch] { ch->sendDue(); });
    QObject::connect(&server, &DevServer::started, clock, [clock] { clock->start(1000); });

    using M = QHttpServerRequest::Method;
    auto& http = server.http();
    http.route("/biz/channels", M::Post, [&server, ch](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return createChannel(*ch, me, r); });
    });
    // Registered ahead of "/biz/channels/<arg>", whose pattern also fits the word "public"; the
    // router takes the first rule that matches, so in the other order this would be read as a
    // channel id.
    http.route("/biz/channels/public", M::Get, [&server, ch](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return publicChannels(*ch, me, r); });
    });
    http.route("/biz/channel-names/<arg>", M::Get, [&server, ch](const QString& name, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return byName(*ch, me, name); });
    });
    http.route("/biz/channel-names/<arg>/preview", M::Get,
               [&server, ch](const QString& name, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return preview(*ch, me, name); });
               });
    http.route("/biz/users/forward-name", M::Get, [&server, ch](const QHttpServerRequest& r) {
        // The caller must pass handle but is otherwise not looked at: the user asked about comes
        // from the query, so one user can ask about another. The PUT below changes only the
        // caller's own choice.
        return handle(server, r, [&](const QString&) { return forwardName(*ch, r); });
    });
    http.route("/biz/users/forward-name", M::Put, [&server, ch](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return setForwardName(*ch, me, r); });
    });
    http.route("/biz/channels/<arg>", M::Get, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return info(*ch, me, gid); });
    });
    http.route("/biz/channels/<arg>", M::Put, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return update(*ch, me, gid, r); });
    });
    http.route("/biz/channels/<arg>/convert", M::Post, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return convert(*ch, me, gid); });
    });
    http.route("/biz/channels/<arg>/dissolve", M::Post, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return dissolve(*ch, me, gid); });
    });
    http.route("/biz/channels/<arg>/comment-bans/<arg>", M::Post,
               [&server, ch](const QString& gid, const QString& uid, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return banCommenter(*ch, me, gid, uid); });
               });
    http.route("/biz/channels/<arg>/bots", M::Post, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return addBot(*ch, me, gid, r); });
    });
    http.route("/biz/channels/<arg>/subscribe", M::Post, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return subscribe(*ch, me, gid); });
    });
    http.route("/biz/channels/<arg>/members", M::Get, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return members(*ch, me, gid, r); });
    });
    http.route("/biz/channels/<arg>/invite-requests", M::Get,
               [&server, ch](const QString& gid, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) { return inviteRequests(*ch, me, gid); });
               });
    http.route("/biz/channels/<arg>/invite", M::Post, [&server, ch](const QString& gid, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return invite(*ch, me, gid, r); });
    });
    http.route("/biz/channel-invite-requests/<arg>/<arg>", M::Post,
               [&server, ch](const QString& id, const QString& verb, const QHttpServerRequest& r) {
                   return handle(server, r, [&](const QString& me) {
                       // resolveInvite takes a plain yes or no, so any other word has to be
                       // stopped here; otherwise a mistyped verb would count as a decline.
                       if (verb != QLatin1String("approve") && verb != QLatin1String("decline"))
                           fail(Status::NotFound, QStringLiteral("not found"));
                       return resolveInvite(*ch, me, id, verb == QLatin1String("approve"));
                   });
               });
    // The routes for posts share this module and its tables, so they are added only on this path,
    // after the schema has been created.
    installChannelPostRoutes(*ch);
}

} // namespace devserver

#include "moc_channels_module.cpp"
