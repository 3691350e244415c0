/*
 * Keeps the IM data in SQL tables: messages with their numbering, read marks, friends, blocks,
 * groups and settings. Reads and writes go through run(), which gives a query of its own, or
 * through scalar() and execute(), which reuse prepared statements kept by statement(). SQL errors
 * are logged and not thrown, so a failed read looks like an empty one. A message passes through
 * storeSent(), which numbers it within its conversation and writes it as a unit, either in its own
 * transaction or as a savepoint between beginBatch() and endBatch().
 */
#include "server/im/im_store.h"

#include <QHash>
#include <QJsonDocument>
#include <QSqlError>

#include <utility>

namespace devserver {

// Maps a failed token check to the error sent to the client. Any status other than expired or
// revoked becomes TokenInvalid, so call it only after the check has failed.
ImError ImError::fromToken(const TokenCheck& check)
{
    switch (check.status) {
    case TokenCheck::Expired:
        return {TokenExpired, "token expired"};
    case TokenCheck::Revoked:
        return {TokenRevoked, "token revoked"};
    default:
        return {TokenInvalid, "token invalid"};
    }
}

// Sorts the two ids, so both users arrive at the same conversation whoever writes first: ("u2",
// "u1") and ("u1", "u2") both give "si_u1_u2". The prefix matters, because conversationsOf()
// selects single conversations by it.
QString singleConversationId(const QString& a, const QString& b)
{
    return a < b ? "si_" + a + "_" + b : "si_" + b + "_" + a;
}

QString groupConversationId(const QString& groupId)
{
    return "sg_" + groupId;
}

// Reduces a message to the fields of a search result. The content type picks the element to keep,
// which is written as JSON text into "content"; a type outside the table gives "{}".
QJsonObject searchRow(const QJsonObject& message)
{
    static const QHash<int, QString> elements{{101, "textElem"},  {102, "pictureElem"}, {103, "soundElem"},
                                              {104, "videoElem"}, {105, "fileElem"},    {106, "atTextElem"},
                                              {110, "customElem"}, {114, "quoteElem"}};
    const int type = message.value("contentType").toInt();
    const QJsonObject element = message.value(elements.value(type)).toObject();
    QJsonObject row{{"contentType", type},
                    {"content", QString::fromUtf8(QJsonDocument(element).toJson(QJsonDocument::Compact))},
                    {"clientMsgID", message.value("clientMsgID").toString()},
                    {"seq", message.value("seq").toInteger()},
                    {"sendID", message.value("sendID").toString()},
                    {"senderNickname", message.value("senderNickname").toString()},
                    {"senderFaceUrl", message.value("senderFaceUrl").toString()},
                    {"sendTime", message.value("sendTime").toInteger()}};
    const QString ex = message.value("ex").toString();
    if (!ex.isEmpty())
        row.insert("ex", ex);
    return row;
}

// Can run at each start, since existing tables are left alone. For the same reason a column added
// here does not reach a table that already exists. The primary keys are part of the logic: the
// INSERT OR IGNORE and ON CONFLICT statements rely on them to recognise a row that is already
// there.
bool ImStore::createSchema()
{
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS im_messages (conversation_id TEXT NOT NULL, seq INTEGER NOT NULL,"
        " client_msg_id TEXT NOT NULL UNIQUE, send_id TEXT NOT NULL, send_time INTEGER NOT NULL, body TEXT NOT NULL,"
        " PRIMARY KEY (conversation_id, seq))",
        "CREATE TABLE IF NOT EXISTS im_seq (conversation_id TEXT PRIMARY KEY, max_seq INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS im_user_conv (user_id TEXT NOT NULL, conversation_id TEXT NOT NULL,"
        " has_read_seq INTEGER NOT NULL DEFAULT 0, min_seq INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (user_id, conversation_id))",
        "CREATE TABLE IF NOT EXISTS im_deleted (user_id TEXT NOT NULL, conversation_id TEXT NOT NULL,"
        " seq INTEGER NOT NULL, PRIMARY KEY (user_id, conversation_id, seq))",
        "CREATE TABLE IF NOT EXISTS im_friends (owner_id TEXT NOT NULL, friend_id TEXT NOT NULL,"
        " remark TEXT NOT NULL DEFAULT '', ex TEXT NOT NULL DEFAULT '', create_time INTEGER NOT NULL,"
        " PRIMARY KEY (owner_id, friend_id))",
        "CREATE TABLE IF NOT EXISTS im_friend_requests (from_id TEXT NOT NULL, to_id TEXT NOT NULL,"
        " req_msg TEXT NOT NULL DEFAULT '', handle_result INTEGER NOT NULL DEFAULT 0, handle_msg TEXT NOT NULL DEFAULT '',"
        " create_time INTEGER NOT NULL, handle_time INTEGER NOT NULL DEFAULT 0, ex TEXT NOT NULL DEFAULT '',"
        " PRIMARY KEY (from_id, to_id))",
        "CREATE TABLE IF NOT EXISTS im_blacks (owner_id TEXT NOT NULL, block_id TEXT NOT NULL,"
        " ex TEXT NOT NULL DEFAULT '', create_time INTEGER NOT NULL, PRIMARY KEY (owner_id, block_id))",
        "CREATE TABLE IF NOT EXISTS im_groups (group_id TEXT PRIMARY KEY, group_name TEXT NOT NULL DEFAULT '',"
        " face_url TEXT NOT NULL DEFAULT '', owner_id TEXT NOT NULL, creator_id TEXT NOT NULL,"
        " notification TEXT NOT NULL DEFAULT '', introduction TEXT NOT NULL DEFAULT '', ex TEXT NOT NULL DEFAULT '',"
        " status INTEGER NOT NULL DEFAULT 0, group_type INTEGER NOT NULL DEFAULT 2,"
        " need_verification INTEGER NOT NULL DEFAULT 0, create_time INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS im_group_members (group_id TEXT NOT NULL, user_id TEXT NOT NULL,"
        " role_level INTEGER NOT NULL, join_time INTEGER NOT NULL, nickname TEXT NOT NULL DEFAULT '',"
        " face_url TEXT NOT NULL DEFAULT '', mute_end INTEGER NOT NULL DEFAULT 0, join_source INTEGER NOT NULL DEFAULT 0,"
        " inviter_id TEXT NOT NULL DEFAULT '', ex TEXT NOT NULL DEFAULT '', PRIMARY KEY (group_id, user_id))",
        "CREATE TABLE IF NOT EXISTS im_group_requests (group_id TEXT NOT NULL, user_id TEXT NOT NULL,"
        " req_msg TEXT NOT NULL DEFAULT '', handle_result INTEGER NOT NULL DEFAULT 0, handle_msg TEXT NOT NULL DEFAULT '',"
        " handle_user TEXT NOT NULL DEFAULT '', create_time INTEGER NOT NULL, handle_time INTEGER NOT NULL DEFAULT 0,"
        " join_source INTEGER NOT NULL DEFAULT 0, inviter_id TEXT NOT NULL DEFAULT '', ex TEXT NOT NULL DEFAULT '',"
        " PRIMARY KEY (group_id, user_id))",
        "CREATE TABLE IF NOT EXISTS im_conv_settings (user_id TEXT NOT NULL, conversation_id TEXT NOT NULL,"
        " body TEXT NOT NULL, PRIMARY KEY (user_id, conversation_id))",
        "CREATE TABLE IF NOT EXISTS im_status_subs (subscriber_id TEXT NOT NULL, target_id TEXT NOT NULL,"
        " PRIMARY KEY (subscriber_id, target_id))",
    };
    return server_.execAll(statements, QStringLiteral("im schema"));
}

namespace {

// A null text would bind as SQL NULL; columns hold empty texts instead.
QVariant bindable(const QVariant& v)
{
    // The text columns are NOT NULL, so a bound NULL would make an insert fail, and INSERT OR
    // IGNORE would even drop the row without an error.
    return v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v;
}

} // namespace

// Prepares a new query on each call, so a caller can walk its rows while other statements run,
// even with the same SQL text. After an error the query is returned inactive, and next() on it
// gives false.
QSqlQuery ImStore::run(const QString& sql, std::initializer_list<QVariant> binds) const
{
    QSqlQuery q(server_.db());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(bindable(v));
    if (!q.exec())
        server_.log("im: sql: " + q.lastError().text());
    return q;
}

// Keeps one prepared query per SQL text and hands out a reference to it. A second call with the
// same text rebinds and restarts that query, so a caller must take its values and call finish()
// before anything else can use it. SQL texts should therefore be constant, with the values in
// binds; texts with values built in would make the cache grow.
QSqlQuery& ImStore::statement(const QString& sql, std::initializer_list<QVariant> binds) const
{
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        QSqlQuery q(server_.db());
        if (!q.prepare(sql)) {
            // Kept only once it prepares (its table may come later).
            server_.log("im: sql: " + q.lastError().text());
            // Gives the caller something to refer to. This query was never executed, so scalar()
            // finds no row and execute() returns -1. hasRight() and joinsOnlyWithConsent() count
            // on that when their table does not exist.
            failed_ = std::move(q);
            return failed_;
        }
        it = statements_.emplace(sql, std::move(q));
    }
    QSqlQuery& q = *it;
    // Binding by position overwrites the values left from the previous use of the statement.
    int at = 0;
    for (const QVariant& v : binds)
        q.bindValue(at++, bindable(v));
    if (!q.exec())
        server_.log("im: sql: " + q.lastError().text());
    return q;
}

// Gives the first column of the first row, or nothing when there is no row or the statement
// failed. A row holding NULL still counts as a value.
std::optional<QVariant> ImStore::scalar(const QString& sql, std::initializer_list<QVariant> binds) const
{
    QSqlQuery& q = statement(sql, binds);
    std::optional<QVariant> value = q.next() ? std::optional<QVariant>(q.value(0)) : std::nullopt;
    // Ends the cursor but keeps the statement prepared. The value was copied out above, as the row
    // is gone after this.
    q.finish();
    return value;
}

// Gives the number of rows changed, or -1 when the statement failed. An insert ignored as a
// duplicate gives 0, so callers can tell the cases apart.
int ImStore::execute(const QString& sql, std::initializer_list<QVariant> binds) const
{
    QSqlQuery& q = statement(sql, binds);
    const int changed = q.isActive() ? q.numRowsAffected() : -1;
    q.finish();
    return changed;
}

// Gives an empty object for an unknown user, which callers test with isEmpty(). The fields without
// a column are sent with fixed values.
QJsonObject ImStore::userJson(const QString& userId) const
{
    QSqlQuery& q = statement("SELECT user_id, nickname, face_url, create_time FROM users WHERE user_id = ?", {userId});
    QJsonObject user;
    if (q.next())
        user = QJsonObject{{"userID", q.value(0).toString()}, {"nickname", q.value(1).toString()},
                           {"faceURL", q.value(2).toString()}, {"ex", ""}, {"createTime", q.value(3).toLongLong()},
                           {"appMangerLevel", 0}, {"globalRecvMsgOpt", 0}};
    q.finish();
    return user;
}

bool ImStore::userExists(const QString& userId) const
{
    return scalar("SELECT 1 FROM users WHERE user_id = ?", {userId}).has_value();
}

// For messages without a sender's side: it links no members to the conversation and moves no read
// mark.
QJsonObject ImStore::storeMessage(QJsonObject message, const QString& conversationId)
{
    return storeSent(std::move(message), conversationId, {}, {});
}

// Stores one message and returns it with its seq. Linking the members, taking the number,
// inserting the message and moving the sender's read mark succeed or fail together. An empty
// senderId leaves the read marks alone.
QJsonObject ImStore::storeSent(QJsonObject message, const QString& conversationId, const QStringList& members,
                               const QString& senderId)
{
    const QString clientMsgId = message.value("clientMsgID").toString();
    // Checked before the transaction or savepoint opens, so this throw has nothing to undo. Inside
    // a batch it also sees messages stored earlier in that batch.
    if (scalar("SELECT 1 FROM im_messages WHERE client_msg_id = ?", {clientMsgId}))
        throw ImError{ImError::Repeated, "repeated clientMsgID"};
    QSqlDatabase db = server_.db();
    // Inside a batch, a savepoint keeps this send apart from the others.
    if (batching_)
        execute("SAVEPOINT sent", {});
    else
        db.transaction();
    // Existing links are ignored and so keep their has_read_seq and min_seq.
    for (const QString& member : members)
        execute("INSERT OR IGNORE INTO im_user_conv (user_id, conversation_id) VALUES (?, ?)", {member, conversationId});
    // Takes the next number in one statement: a new conversation starts at 1, and one standing at
    // 41 is raised to 42, which RETURNING hands back. As this belongs to the transaction, undoing
    // the send gives the number back and leaves no gap. A failed statement yields 0, which is
    // refused below.
    const qint64 seq = scalar("INSERT INTO im_seq (conversation_id, max_seq) VALUES (?, 1)"
                              " ON CONFLICT(conversation_id) DO UPDATE SET max_seq = max_seq + 1 RETURNING max_seq",
                              {conversationId})
                           .value_or(QVariant(0))
                           .toLongLong();
    // Must come before the serialising, because readers get the stored body and take the seq from
    // it.
    message["seq"] = seq;
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (seq <= 0 || execute("INSERT INTO im_messages (conversation_id, seq, client_msg_id, send_id, send_time, body)"
                            " VALUES (?, ?, ?, ?, ?, ?)",
                            {conversationId, seq, clientMsgId, message.value("sendID").toString(),
                             message.value("sendTime").toInteger(), QString::fromUtf8(body)}) != 1) {
        if (batching_) {
            // ROLLBACK TO undoes this send but leaves the savepoint open; RELEASE then removes it.
            // The earlier sends of the batch stay intact.
            execute("ROLLBACK TO sent", {});
            execute("RELEASE sent", {});
        } else {
            db.rollback();
        }
        throw ImError{ImError::Repeated, "repeated clientMsgID"};
    }
    // Senders count as having read up to their own message, so it does not show as unread to them.
    if (!senderId.isEmpty())
        setHasReadSeq(senderId, conversationId, seq);
    if (batching_)
        execute("RELEASE sent", {});
    else
        db.commit();
    if (stored)
        stored();
    return message;
}

// Opens the outer transaction and, through batching_, switches storeSent() to savepoints, because
// SQLite does not nest transactions. When it returns false no batch is open, and nothing should be
// staged.
bool ImStore::beginBatch()
{
    batching_ = server_.db().transaction();
    if (!batching_)
        server_.log("im: cannot begin a batch: " + server_.db().lastError().text());
    return batching_;
}

// Commits the batch. False means that none of its sends were kept, so none may be acknowledged; it
// is also the answer when no batch was open.
bool ImStore::endBatch()
{
    QSqlDatabase db = server_.db();
    if (!batching_)
        return false;
    // Cleared before the commit, so that later sends open their own transactions again even if
    // this commit fails.
    batching_ = false;
    if (db.commit())
        return true;
    server_.log("im: batch commit failed: " + db.lastError().text());
    // A failed COMMIT (a deferred constraint, a full disk) may leave the transaction open.
    db.rollback();
    return false;
}

// The highest number given out in the conversation, or 0 before its first message.
qint64 ImStore::maxSeq(const QString& conversationId) const
{
    return scalar("SELECT max_seq FROM im_seq WHERE conversation_id = ?", {conversationId})
        .value_or(QVariant(0))
        .toLongLong();
}

// Gives the messages from begin to end, both included, that this user may still see. Those at or
// below the user's min_seq and those the user deleted are left out: with a min_seq of 10, asking
// for 5 to 12 gives 11 and 12. The result can thus have gaps, and a caller should go by the seq in
// each message.
QJsonArray ImStore::messagesBySeq(const QString& conversationId, const QString& userId, qint64 begin, qint64 end) const
{
    const qint64 floor = minSeq(userId, conversationId);
    QSqlQuery q = run("SELECT body FROM im_messages m WHERE conversation_id = ? AND seq >= ? AND seq <= ? AND seq > ?"
                      " AND NOT EXISTS (SELECT 1 FROM im_deleted d WHERE d.user_id = ? AND d.conversation_id ="
                      " m.conversation_id AND d.seq = m.seq) ORDER BY seq",
                      {conversationId, begin, end, floor, userId});
    QJsonArray out;
    while (q.next())
        out.append(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object());
    return out;
}

// Both ids must match, so a message of another conversation is not found. Unlike messagesBySeq(),
// this applies no user's min_seq or deletions.
std::optional<QJsonObject> ImStore::messageByClientId(const QString& conversationId, const QString& clientMsgId) const
{
    const auto body = scalar("SELECT body FROM im_messages WHERE conversation_id = ? AND client_msg_id = ?",
                             {conversationId, clientMsgId});
    if (!body)
        return std::nullopt;
    return QJsonDocument::fromJson(body->toString().toUtf8()).object();
}

// The mark only moves forward, so a late report from another device cannot make messages unread
// again: with 8 stored, a 5 leaves it at 8. The row is created if the user has none yet.
void ImStore::setHasReadSeq(const QString& userId, const QString& conversationId, qint64 seq)
{
    execute("INSERT INTO im_user_conv (user_id, conversation_id, has_read_seq) VALUES (?, ?, ?)"
            " ON CONFLICT(user_id, conversation_id) DO UPDATE SET has_read_seq = max(has_read_seq, excluded.has_read_seq)",
            {userId, conversationId, seq});
}

qint64 ImStore::hasReadSeq(const QString& userId, const QString& conversationId) const
{
    return scalar("SELECT has_read_seq FROM im_user_conv WHERE user_id = ? AND conversation_id = ?",
                  {userId, conversationId})
        .value_or(QVariant(0))
        .toLongLong();
}

// Without a row the floor is 0, which hides nothing, as numbering starts at 1.
qint64 ImStore::minSeq(const QString& userId, const QString& conversationId) const
{
    return scalar("SELECT min_seq FROM im_user_conv WHERE user_id = ? AND conversation_id = ?",
                  {userId, conversationId})
        .value_or(QVariant(0))
        .toLongLong();
}

// Raises the floor below which messagesBySeq() hides history. It never goes down, so hidden
// messages do not come back, and an existing row keeps its read mark.
void ImStore::setMinSeq(const QString& userId, const QString& conversationId, qint64 seq)
{
    run("INSERT INTO im_user_conv (user_id, conversation_id, min_seq) VALUES (?, ?, ?)"
        " ON CONFLICT(user_id, conversation_id) DO UPDATE SET min_seq = max(min_seq, excluded.min_seq)",
        {userId, conversationId, seq});
}

// Single conversations come from im_user_conv, groups from the current membership. A group the
// user has left is therefore not listed, even if its im_user_conv row remains.
QStringList ImStore::conversationsOf(const QString& userId) const
{
    QStringList out;
    // The underscore is a wildcard in LIKE, hence the escape; it matches the literal prefix "si_".
    QSqlQuery q = run("SELECT conversation_id FROM im_user_conv WHERE user_id = ? AND conversation_id LIKE 'si\\_%' ESCAPE '\\'",
                      {userId});
    while (q.next())
        out << q.value(0).toString();
    // The join leaves out memberships whose group row no longer exists.
    QSqlQuery g = run("SELECT m.group_id FROM im_group_members m JOIN im_groups g ON g.group_id = m.group_id"
                      " WHERE m.user_id = ?",
                      {userId});
    while (g.next())
        out << groupConversationId(g.value(0).toString());
    return out;
}

// Directed: it tells whether owner holds other as a friend. After a one-sided deletion the reverse
// question can give a different answer, so the order of the arguments matters.
bool ImStore::isFriend(const QString& owner, const QString& other) const
{
    return scalar("SELECT 1 FROM im_friends WHERE owner_id = ? AND friend_id = ?", {owner, other}).has_value();
}

// True when owner has blocked other. To ask whether a user may reach someone, pass the recipient
// as owner.
bool ImStore::isBlocked(const QString& owner, const QString& other) const
{
    return scalar("SELECT 1 FROM im_blacks WHERE owner_id = ? AND block_id = ?", {owner, other}).has_value();
}

// The member count is computed on each read, so no stored counter has to follow joins and
// departures. Values are read by position, so a change to the column list must be matched below.
std::optional<QJsonObject> ImStore::group(const QString& groupId) const
{
    QSqlQuery q = run("SELECT group_id, group_name, face_url, owner_id, creator_id, notification, introduction, ex,"
                      " status, group_type, need_verification, create_time,"
                      " (SELECT count(*) FROM im_group_members m WHERE m.group_id = g.group_id)"
                      " FROM im_groups g WHERE group_id = ?",
                      {groupId});
    if (!q.next())
        return std::nullopt;
    return QJsonObject{{"groupID", q.value(0).toString()},        {"groupName", q.value(1).toString()},
                       {"faceURL", q.value(2).toString()},        {"ownerUserID", q.value(3).toString()},
                       {"creatorUserID", q.value(4).toString()},  {"notification", q.value(5).toString()},
                       {"introduction", q.value(6).toString()},   {"ex", q.value(7).toString()},
                       {"status", q.value(8).toInt()},            {"groupType", q.value(9).toInt()},
                       {"needVerification", q.value(10).toInt()}, {"createTime", q.value(11).toLongLong()},
                       {"memberCount", q.value(12).toInt()}};
}

// Gives 0 for someone who is not a member, which is below every role and so fails each minimum
// check.
int ImStore::roleOf(const QString& groupId, const QString& userId) const
{
    return scalar("SELECT role_level FROM im_group_members WHERE group_id = ? AND user_id = ?", {groupId, userId})
        .value_or(QVariant(0))
        .toInt();
}

// Decides in three steps: a role of 100 or more holds every right, one below 60 holds none, and
// the range between depends on the stored record. Non-members have role 0 and are refused by the
// second step.
bool ImStore::hasRight(const QString& groupId, const QString& userId, const QString& right) const
{
    const int role = roleOf(groupId, userId);
    if (role >= 100)
        return true;
    if (role < 60)
        return false;
    // The administrators' records belong to "/biz/groups/{gid}/admins"; a
    // missing table or row is an administrator with the default rights.
    const auto rights = scalar("SELECT rights FROM biz_group_admins WHERE group_id = ? AND user_id = ?", {groupId, userId});
    // Without a record an administrator may do everything except add administrators.
    if (!rights)
        return right != QLatin1String("addAdmins");
    // With a record the defaults no longer apply: a right that is absent or not a JSON true is
    // denied. A record of {"addAdmins": true} grants that right and no other.
    return QJsonDocument::fromJson(rights->toByteArray()).object().value(right).toBool(false);
}

bool ImStore::joinsOnlyWithConsent(const QString& userId) const
{
    // The preference map belongs to "/biz/me/prefs"; no table or row is no consent rule.
    const auto prefs = scalar("SELECT body FROM msgs_prefs WHERE user_id = ?", {userId});
    // Only a JSON true counts; a 1, the text "true" or a missing key means that no consent is
    // needed.
    return prefs && QJsonDocument::fromJson(prefs->toByteArray()).object().value("groupInviteApproval") == QJsonValue(true);
}

// Lists the earliest members first; the user id settles equal join times, so the order is stable.
QStringList ImStore::groupMembers(const QString& groupId) const
{
    QStringList out;
    QSqlQuery q = run("SELECT user_id FROM im_group_members WHERE group_id = ? ORDER BY join_time, user_id", {groupId});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Describes one member, or gives an empty object for a non-member. The LEFT JOIN keeps a member
// whose user row is missing.
QJsonObject ImStore::memberJson(const QString& groupId, const QString& userId) const
{
    QSqlQuery q = run("SELECT m.role_level, m.join_time, m.nickname, m.face_url, m.mute_end, m.join_source,"
                      " m.inviter_id, m.ex, u.nickname, u.face_url FROM im_group_members m"
                      " LEFT JOIN users u ON u.user_id = m.user_id WHERE m.group_id = ? AND m.user_id = ?",
                      {groupId, userId});
    if (!q.next())
        return {};
    // A nickname or picture set for the group wins over the profile. With an empty group nickname
    // and the profile name "Ann", the member appears as "Ann" and follows later changes of the
    // profile.
    const QString nickname = q.value(2).toString().isEmpty() ? q.value(8).toString() : q.value(2).toString();
    const QString face = q.value(3).toString().isEmpty() ? q.value(9).toString() : q.value(3).toString();
    return QJsonObject{{"groupID", groupId},
                       {"userID", userId},
                       {"roleLevel", q.value(0).toInt()},
                       {"joinTime", q.value(1).toLongLong()},
                       {"nickname", nickname},
                       {"faceURL", face},
                       {"muteEndTime", q.value(4).toLongLong()},
                       {"joinSource", q.value(5).toInt()},
                       {"inviterUserID", q.value(6).toString()},
                       {"ex", q.value(7).toString()}};
}

} // namespace devserver
