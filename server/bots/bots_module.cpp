// "/biz/bots": bot profiles for chat peers, the user's own bots, the bot
// square and button callbacks; the demo bot answers one-to-one messages.
#include "server/bots/bots_module.h"

#include "server/bots/biz_route.h"
#include "server/bots/demo_bot.h"
#include "server/im/im_module.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace devserver {

using namespace bizroute;

namespace {

// Keeps bots in the biz_bots table and serves their profiles, settings, tokens and button presses
// under "/biz/bots". BotsModule reads and writes the table; the free functions check a request,
// call it and build the JSON. Checks and run() throw BizError, which handle() turns into a reply,
// so code outside a route must catch it itself. A bot is an ordinary user account plus a row here,
// and its token is kept only as a digest. Installation makes the table, then the demo bot, then
// the routes; the IM module comes later and is therefore looked up when needed.
constexpr int kMaxCommands = 100;
constexpr int kMaxOwnBots = 20;
// The square has no further pages; bots beyond this many are found by searching.
constexpr int kSquarePage = 50;

// Binds by position and returns the executed query, standing before its first row. The empty text
// in place of a null one matters because most text columns are NOT NULL, and the demo bot is
// created with a null owner.
QSqlQuery run(const DevServer& server, const QString& sql, std::initializer_list<QVariant> binds)
{
    QSqlQuery q(server.db());
    q.prepare(sql);
    // A null text is bound as the empty text; only an invalid value is NULL.
    for (const QVariant& v : binds)
        q.addBindValue(v.typeId() == QMetaType::QString && v.toString().isNull() ? QVariant(QStringLiteral("")) : v);
    if (!q.exec())
        fail(Status::InternalServerError, QStringLiteral("database: ") + q.lastError().text());
    return q;
}

// SHA-256 as 64 hex digits. The row holds this instead of the token, so a presented token has to
// be hashed the same way before it can be compared.
QString digest(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Gives two characters a byte: 6 bytes make 12 characters, 24 make 48. The numbers come from the
// operating system's generator.
QString randomHex(int bytes)
{
    // The bytes may start out uninitialised because the loop writes each one before they are read.
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Readers take these columns by position, from 0 for id to 13 for featured. Add a new column at
// the end; one in the middle would shift the numbers in profileFrom, settingsFrom, mine and
// square.
const char* kColumns = "id, owner, username, name, face, about, description, commands, no_groups, all_messages,"
                       " public, square, disabled, featured";

// Expects q to stand on a row selected with kColumns. The test for an empty viewer is needed
// because the demo bot has an empty owner, and two empty texts would compare equal and make
// "manager" true.
QJsonObject profileFrom(const QSqlQuery& q, const QString& viewer)
{
    return {{"id", q.value(0).toString()},
            {"username", q.value(2).toString()},
            {"name", q.value(3).toString()},
            {"face", q.value(4).toString()},
            {"about", q.value(5).toString()},
            {"description", q.value(6).toString()},
            {"commands", QJsonDocument::fromJson(q.value(7).toString().toUtf8()).array()},
            {"disabled", q.value(12).toInt() != 0},
            {"manager", !viewer.isEmpty() && q.value(1).toString() == viewer}};
}

QJsonObject settingsFrom(const QSqlQuery& q)
{
    // With no viewer "manager" comes out false even for the owner, so it is removed again below.
    QJsonObject o = profileFrom(q, {});
    o.remove("manager");
    o.insert("square", q.value(11).toString());
    o.insert("noGroups", q.value(8).toInt() != 0);
    o.insert("allMessages", q.value(9).toInt() != 0);
    o.insert("public", q.value(10).toInt() != 0);
    return o;
}

// Returns a rebuilt list, or throws at the first bad entry, so a list is accepted whole or not at
// all.
QJsonArray checkedCommands(const QJsonValue& v)
{
    static const QRegularExpression name(QStringLiteral("^[a-z0-9_]{1,32}$"));
    if (!v.isArray() || v.toArray().size() > kMaxCommands)
        fail(Status::BadRequest, QStringLiteral("\"commands\" must be a list of at most %1").arg(kMaxCommands));
    QJsonArray out;
    QSet<QString> seen;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isObject())
            fail(Status::BadRequest, QStringLiteral("a command must be an object"));
        const QString command = text(e.toObject(), "command", 32);
        // Two limits work together: 512 counts UTF-16 units, the later 256 counts code points. 256
        // emoji of two units each pass both, while 257 plain letters pass here and fail below.
        const QString description = text(e.toObject(), "description", 512).trimmed();
        // Upper case in a name, a repeated name, a blank description and one that is too long
        // share this refusal.
        if (!name.match(command).hasMatch() || seen.contains(command) || description.isEmpty()
            || description.toUcs4().size() > 256)
            fail(Status::BadRequest, QStringLiteral("bad command: ") + command);
        seen.insert(command);
        out.append(QJsonObject{{"command", command}, {"description", description}});
    }
    return out;
}

} // namespace

// The server is the QObject parent, so it deletes this module, and the reference kept here stays
// valid as long as the module lives.
BotsModule::BotsModule(DevServer& server) : QObject(&server), server_(server)
{
    // BotsModule::of finds the module by this name; change both together.
    setObjectName("bots");
}

BotsModule* BotsModule::of(DevServer& server)
{
    // Gives null until installBotsModule has created the module, so callers must test the result.
    return server.findChild<BotsModule*>("bots", Qt::FindDirectChildrenOnly);
}

bool BotsModule::createSchema()
{
    QSqlQuery q(server_.db());
    // The unique index on lower(username) makes "MyBot" and "mybot" the same name, even when two
    // requests pass the check in createBot at once.
    if (!q.exec("CREATE TABLE IF NOT EXISTS biz_bots (id TEXT PRIMARY KEY, owner TEXT NOT NULL, username TEXT NOT NULL,"
                " name TEXT NOT NULL, face TEXT NOT NULL DEFAULT '', about TEXT NOT NULL DEFAULT '',"
                " description TEXT NOT NULL DEFAULT '', commands TEXT NOT NULL DEFAULT '[]',"
                " no_groups INTEGER NOT NULL DEFAULT 0, all_messages INTEGER NOT NULL DEFAULT 0,"
                " public INTEGER NOT NULL DEFAULT 0, square TEXT NOT NULL DEFAULT 'hidden',"
                " disabled INTEGER NOT NULL DEFAULT 0, featured INTEGER NOT NULL DEFAULT 0, token_digest TEXT NOT NULL,"
                " created INTEGER NOT NULL)")
        || !q.exec("CREATE UNIQUE INDEX IF NOT EXISTS biz_bots_username ON biz_bots (lower(username))")) {
        // The second statement runs only if the first succeeded, so lastError belongs to the one
        // that failed.
        server_.log("bots schema: " + q.lastError().text());
        return false;
    }
    return true;
}

// Doesn't throw, unlike the methods built on run(): a database error reads as "not a bot".
// Disabled bots still count as bots.
bool BotsModule::isBot(const QString& userId) const
{
    QSqlQuery q(server_.db());
    q.prepare("SELECT 1 FROM biz_bots WHERE id = ?");
    q.addBindValue(userId);
    return q.exec() && q.next();
}

// No value means there is no such bot; a database error throws instead. The viewer matters just
// for the "manager" member.
std::optional<QJsonObject> BotsModule::profile(const QString& botId, const QString& viewer) const
{
    QSqlQuery q = run(server_, QStringLiteral("SELECT %1 FROM biz_bots WHERE id = ?").arg(QLatin1String(kColumns)), {botId});
    if (!q.next())
        return std::nullopt;
    return profileFrom(q, viewer);
}

std::optional<QJsonObject> BotsModule::settings(const QString& botId) const
{
    QSqlQuery q = run(server_, QStringLiteral("SELECT %1 FROM biz_bots WHERE id = ?").arg(QLatin1String(kColumns)), {botId});
    if (!q.next())
        return std::nullopt;
    return settingsFrom(q);
}

// Empty both for an unknown bot and for one without an owner, such as the demo bot, so an empty
// answer doesn't prove that the bot is missing.
QString BotsModule::ownerOf(const QString& botId) const
{
    QSqlQuery q = run(server_, "SELECT owner FROM biz_bots WHERE id = ?", {botId});
    return q.next() ? q.value(0).toString() : QString();
}

// Returns the identifier and the plain token. Name, username and the number of bots per owner are
// not checked here; createBot does that before calling.
std::pair<QString, QString> BotsModule::create(const QString& owner, const QString& name, const QString& username,
                                               const QString& fixedId)
{
    // A generated identifier is "bot_" and 12 hex digits, 16 characters in all. The demo bot
    // passes a fixed one so that it can be found again at the next start.
    const QString id = fixedId.isEmpty() ? QStringLiteral("bot_") + randomHex(6) : fixedId;
    // The account comes before the row, and an account that already has this identifier is reused.
    if (!server_.user(id) && !server_.createUser(id, name))
        fail(Status::InternalServerError, QStringLiteral("cannot make the bot's account"));
    // The returned value is the only plain copy of the token; the insert below stores its digest.
    // A lost token can be replaced through resetToken but not read back.
    const QString token = id + QLatin1Char(':') + randomHex(24);
    // Columns not named take their defaults, so a new bot is enabled, not public and "hidden" in
    // the square.
    run(server_,
        "INSERT INTO biz_bots (id, owner, username, name, commands, token_digest, created) VALUES (?, ?, ?, ?, '[]', ?, ?)",
        {id, owner, username, name, digest(token), server_.nowMs()});
    return {id, token};
}

QString BotsModule::idByUsername(const QString& username) const
{
    QSqlQuery q = run(server_, "SELECT id FROM biz_bots WHERE lower(username) = lower(?)", {username});
    return q.next() ? q.value(0).toString() : QString();
}

// Adds the bot, then tells the bot, the members and the conversation, in that order. It checks the
// bot's own switches but not the inviter's rights or the group's existence; the caller must have
// done both.
void BotsModule::joinGroup(const QString& username, const QString& groupId, const QString& inviter)
{
    constexpr int kRoleMember = 20;
    constexpr int kJoinedGroupAdded = 5;
    constexpr int kGroupMemberAdded = 7;
    constexpr int kMemberInvitedTip = 1509;
    QSqlQuery q = run(server_, "SELECT id, disabled, no_groups FROM biz_bots WHERE lower(username) = lower(?)", {username});
    if (!q.next())
        fail(Status::NotFound, QStringLiteral("no such bot"));
    const QString botId = q.value(0).toString();
    if (q.value(1).toInt() != 0)
        fail(Status::Forbidden, QStringLiteral("this bot is disabled"));
    if (q.value(2).toInt() != 0)
        fail(Status::Forbidden, QStringLiteral("this bot cannot be added to groups"));
    ImModule* im = ImModule::of(server_);
    if (!im)
        fail(Status::ServiceUnavailable, QStringLiteral("the IM side is not running"));
    ImStore& store = im->store();
    // A bot that is already a member makes this a quiet success, with no second round of events or
    // tip.
    if (store.roleOf(groupId, botId) > 0)
        return;
    const qint64 now = server_.nowMs();
    store.run("INSERT OR IGNORE INTO im_group_members (group_id, user_id, role_level, join_time, join_source, inviter_id)"
              " VALUES (?, ?, ?, ?, 2, ?)",
              {groupId, botId, kRoleMember, now, inviter});
    // Sets the bot's lowest sequence to the group's current highest. This is done before the tip
    // is delivered, as afterwards the highest could already include it.
    store.setMinSeq(botId, groupConversationId(groupId), store.maxSeq(groupConversationId(groupId)));
    // The group is dereferenced without a test, which holds only because callers look it up first.
    im->pushEvent(botId, kJoinedGroupAdded, *store.group(groupId));
    // Must come after the insert, since the bot has no membership to describe before it.
    const QJsonObject member = store.memberJson(groupId, botId);
    // The member list is also read after the insert, so it reflects the group with its new member.
    for (const QString& userId : store.groupMembers(groupId))
        im->pushEvent(userId, kGroupMemberAdded, member);
    QJsonObject detail{{"invitedUserList", QJsonArray{member}}};
    detail["group"] = *store.group(groupId);
    detail["opUser"] = store.memberJson(groupId, inviter);
    // The detail is packed as JSON text inside the JSON message, so a reader has to parse twice.
    // Each tip gets a fresh message identifier.
    const QJsonObject tip{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                          {"contentType", kMemberInvitedTip},
                          {"sessionType", 3},
                          {"groupID", groupId},
                          {"notificationElem", QJsonObject{{"detail", compact(detail)}}}};
    im->deliver(tip, inviter);
}

namespace {

QJsonObject peer(BotsModule& bots, const QString& me, const QHttpServerRequest& r)
{
    const QString userId = query(r, "id");
    if (userId.isEmpty() || userId.size() > 64)
        fail(Status::BadRequest, QStringLiteral("bad user id"));
    const auto profile = bots.profile(userId, me);
    // Not being a bot is a normal answer here rather than a 404, because the peer of a chat is
    // often a person.
    if (!profile)
        return {{"bot", false}};
    return {{"bot", true}, {"profile", *profile}};
}

QJsonObject mine(BotsModule& bots, const QString& me)
{
    QSqlQuery q = run(bots.server(),
                      QStringLiteral("SELECT %1 FROM biz_bots WHERE owner = ? ORDER BY created").arg(QLatin1String(kColumns)),
                      {me});
    QJsonArray list;
    while (q.next()) {
        QJsonObject o = settingsFrom(q);
        // Added by hand because settingsFrom leaves out column 13.
        o.insert("featured", q.value(13).toInt() != 0);
        list.append(o);
    }
    return {{"bots", list}, {"total", list.size()}};
}

QJsonObject createBot(BotsModule& bots, const QString& me, const QHttpServerRequest& r)
{
    static const QRegularExpression usernameRe(QStringLiteral("^[A-Za-z0-9_]{5,32}$"));
    const QJsonObject b = body(r);
    const QString name = text(b, "name", 64).trimmed();
    // Trimmed before the pattern test, so blanks around the name are forgiven; blanks inside are
    // not.
    const QString username = text(b, "username", 32).trimmed();
    if (name.isEmpty())
        fail(Status::BadRequest, QStringLiteral("the bot needs a name"));
    if (!usernameRe.match(username).hasMatch())
        fail(Status::BadRequest, QStringLiteral("bad username"));
    // Counts existing rows, so deleting a bot frees a place. An owner with 19 bots may add one
    // more; with 20 the request is refused.
    QSqlQuery count = run(bots.server(), "SELECT count(*) FROM biz_bots WHERE owner = ?", {me});
    if (count.next() && count.value(0).toInt() >= kMaxOwnBots)
        fail(Status::Forbidden, QStringLiteral("too many bots"));
    // The index would stop a duplicate too, but as a database error with status 500; this check
    // gives a clear 409.
    if (run(bots.server(), "SELECT 1 FROM biz_bots WHERE lower(username) = lower(?)", {username}).next())
        fail(Status::Conflict, QStringLiteral("username taken"));
    const auto [id, token] = bots.create(me, name, username);
    // The row was just inserted, so settings() has a value here. The client must keep the token
    // from this reply.
    return {{"bot", *bots.settings(id)}, {"token", token}};
}

// Gate for the routes on a single bot. Someone else's bot gets the same 404 as a missing one, so
// the answer doesn't tell that it exists. The identifier is returned so that the call can stand
// inside another one.
QString ownBot(BotsModule& bots, const QString& me, const QString& id)
{
    if (id.size() > 64 || bots.ownerOf(id) != me)
        fail(Status::NotFound, QStringLiteral("no such bot"));
    return id;
}

QJsonObject updateBot(BotsModule& bots, const QString& me, const QString& id, const QHttpServerRequest& r)
{
    ownBot(bots, me, id);
    const QJsonObject b = body(r);
    // The column is put into the SQL text, not bound, so it must come from the fixed names in this
    // function and not from the request.
    struct Change {
        QString column;
        QVariant value;
    };
    // Changes are collected before the first write, so a bad member late in the body leaves the
    // bot as it was.
    QList<Change> changes;
    if (b.contains("name")) {
        const QString name = text(b, "name", 64).trimmed();
        if (name.isEmpty())
            fail(Status::BadRequest, QStringLiteral("the bot needs a name"));
        changes.append({"name", name});
    }
    // The face is an address the upload gave, or empty for the default picture.
    if (b.contains("face")) {
        const QString face = text(b, "face", 1024).trimmed();
        const QString scheme = QUrl(face).scheme();
        if (!face.isEmpty() && scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            fail(Status::BadRequest, QStringLiteral("bad face address"));
        changes.append({"face", face});
    }
    // Members that are absent are left alone; both texts are stored as sent, without trimming.
    for (const char* key : {"about", "description"}) {
        if (b.contains(QLatin1String(key)))
            changes.append({QString::fromLatin1(key), text(b, key, 512)});
    }
    if (b.contains("commands"))
        changes.append({"commands", QString::fromUtf8(QJsonDocument(checkedCommands(b.value("commands"))).toJson(QJsonDocument::Compact))});
    // The condition tests whether the member was sent, not its value: "noGroups": false still
    // writes 0.
    if (const auto v = flag(b, "noGroups"))
        changes.append({"no_groups", int(*v)});
    if (const auto v = flag(b, "allMessages"))
        changes.append({"all_messages", int(*v)});
    if (const auto v = flag(b, "public")) {
        changes.append({"public", int(*v)});
        // "square" follows "public" in the same request, so the two columns stay in step.
        changes.append(Change{"square", QString::fromLatin1(*v ? "listed" : "hidden")});
    }
    // A body without known members writes nothing, and the current settings are returned.
    for (const Change& c : changes)
        run(bots.server(), QStringLiteral("UPDATE biz_bots SET %1 = ? WHERE id = ?").arg(c.column), {c.value, id});
    // The name also lives in the bot's user account as its nickname. Both are updated so that
    // chats and the profile show the same one; the value passed its checks above.
    if (b.contains("name")) {
        if (auto user = bots.server().user(id)) {
            user->nickname = b.value("name").toString().trimmed();
            bots.server().updateUser(*user);
        }
    }
    return *bots.settings(id);
}

QJsonObject square(BotsModule& bots, const QString& me, const QHttpServerRequest& r)
{
    // A long search is cut to 64 characters instead of being refused.
    const QString q = query(r, "q").trimmed().left(64);
    // instr compares literally, so "_" and "%" in a search are ordinary characters, unlike with
    // LIKE; usernames often contain "_". The search is bound three times, once for each
    // placeholder.
    QSqlQuery rows = run(bots.server(),
                         QStringLiteral("SELECT %1 FROM biz_bots WHERE public = 1 AND disabled = 0 AND"
                                        " (? = '' OR instr(lower(name), lower(?)) > 0 OR instr(lower(username), lower(?)) > 0)"
                                        " ORDER BY featured DESC, created LIMIT %2")
                             .arg(QLatin1String(kColumns))
                             .arg(kSquarePage),
                         {q, q, q});
    QJsonArray list;
    while (rows.next()) {
        QJsonObject o = profileFrom(rows, me);
        o.insert("featured", rows.value(13).toInt() != 0);
        o.insert("square", rows.value(11).toString());
        list.append(o);
    }
    // The total is the number of bots in this reply, at most kSquarePage, not the number of
    // matches.
    QJsonObject out{{"bots", list}, {"total", list.size()},
                    {"docs", "Make your own bot under My bots; public bots are listed here."}};
    // The demo bot is added on its own, whether or not it matches the search.
    if (const auto father = bots.profile(BotsModule::kDemoBotId, me))
        out.insert("father", *father);
    return out;
}

QJsonObject deleteBot(BotsModule& bots, const QString& me, const QString& id)
{
    ownBot(bots, me, id);
    // Removes the row but not the user account that create made. From then on isBot is false, so
    // callback refuses buttons on the bot's old messages.
    run(bots.server(), "DELETE FROM biz_bots WHERE id = ? AND owner = ?", {id, me});
    return {{"ok", true}};
}

// A new token; the old one stops working as only the new digest is kept.
QJsonObject resetToken(BotsModule& bots, const QString& me, const QString& id)
{
    ownBot(bots, me, id);
    // The same form as in create: the identifier, a colon and 48 hex digits.
    const QString token = id + QLatin1Char(':') + randomHex(24);
    run(bots.server(), "UPDATE biz_bots SET token_digest = ? WHERE id = ?", {digest(token), id});
    return {{"token", token}};
}

// Any member of an ordinary group may add a bot to it; channels take bots
// through their own route.
QJsonObject addToChat(BotsModule& bots, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString username = text(b, "bot", 32).trimmed();
    const QString groupId = bizroute::id(text(b, "groupID", 64), "group id");
    // The value is not used; the call is there to refuse a "start" that isn't text or is longer
    // than 64. The fallback lets it be absent.
    text(b, "start", 64, QString());
    ImModule* im = ImModule::of(bots.server());
    if (!im)
        fail(Status::ServiceUnavailable, QStringLiteral("the IM side is not running"));
    const auto group = im->store().group(groupId);
    // A group with status 2 is answered as if it didn't exist.
    if (!group || group->value("status").toInt() == 2)
        fail(Status::NotFound, QStringLiteral("no such group"));
    // Comes after the lookup, so an unknown group gives 404 and a known one the caller isn't in
    // gives 403.
    if (im->store().roleOf(groupId, me) == 0)
        fail(Status::Forbidden, QStringLiteral("not a member of this group"));
    // "ex" is JSON stored as text. Text that doesn't parse gives an empty object, so the group
    // counts as an ordinary one.
    if (QJsonDocument::fromJson(group->value("ex").toString().toUtf8()).object().value("channel").toBool())
        fail(Status::BadRequest, QStringLiteral("a channel takes bots through its own settings"));
    // The group and the caller's membership are settled by now, as joinGroup relies on.
    bots.joinGroup(username, groupId, me);
    return {{"ok", true}};
}

// The button must be on a bot message of that conversation, and the caller in it.
QJsonObject callback(BotsModule& bots, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conversationId = text(b, "conversationID", 200);
    const QString clientMsgId = text(b, "clientMsgID", 128);
    const QString data = text(b, "data", 256);
    ImModule* im = ImModule::of(bots.server());
    // The null test must come first, since the right side uses the pointer. Without the IM side
    // the caller gets this refusal too.
    if (!im || !im->membersOf(conversationId).contains(me))
        fail(Status::Forbidden, QStringLiteral("not in this conversation"));
    const auto message = im->store().messageByClientId(conversationId, clientMsgId);
    if (!message)
        fail(Status::NotFound, QStringLiteral("no such message"));
    const QString sender = message->value("sendID").toString();
    // Both must hold: the sender still has a row in biz_bots, and the message is of content type
    // 110, whose payload is read below.
    if (!bots.isBot(sender) || message->value("contentType").toInt() != 110)
        fail(Status::Forbidden, QStringLiteral("not a bot message"));
    // The payload is JSON text inside the message's "customElem". If it doesn't parse, the
    // keyboard is empty and the press is refused further down.
    const QJsonObject payload =
        QJsonDocument::fromJson(message->value("customElem").toObject().value("data").toString().toUtf8()).object();
    bool found = false;
    // The keyboard is a list of rows, each a list of buttons.
    for (const QJsonValue& row : payload.value("keyboard").toArray()) {
        for (const QJsonValue& button : row.toArray()) {
            const QJsonObject o = button.toObject();
            // Buttons that carry a link don't count. The test for empty data matters because a
            // button without "data" reads as an empty text and would otherwise match an empty
            // request.
            if (o.value("url").toString().isEmpty() && !data.isEmpty() && o.value("data").toString() == data)
                found = true;
        }
    }
    if (!found)
        fail(Status::Forbidden, QStringLiteral("no such button"));
    // The demo bot answers within this process; for other bots the reply carries no text.
    if (sender == BotsModule::kDemoBotId)
        return demobot::callbackAnswer(data);
    return {{"text", QString()}};
}

} // namespace

void installBotsModule(DevServer& server)
{
    auto* bots = new BotsModule(server);
    // Without the table neither the demo bot nor the routes are set up.
    if (!bots->createSchema())
        return;
    try {
        // The demo bot is made once. At later starts its row is found and left alone, so changes
        // to it survive a restart.
        if (!bots->isBot(BotsModule::kDemoBotId)) {
            // The empty owner keeps it out of everyone's own list, and ownBot refuses it to
            // signed-in users. The token that create returns is dropped here.
            bots->create(QString(), QStringLiteral("Demo Bot"), BotsModule::kDemoBotUsername, BotsModule::kDemoBotId);
            const QString commands = QStringLiteral(
                R"([{"command":"start","description":"Say hello"},{"command":"help","description":"What I can do"},)"
                R"({"command":"menu","description":"Show the buttons"}])");
            // create leaves a bot hidden and without commands, so a second statement lists it and
            // fills in the texts.
            run(server,
                "UPDATE biz_bots SET commands = ?, public = 1, square = 'listed', featured = 1,"
                " description = 'A bot that shows what bots can do', about = 'Built in' WHERE id = ?",
                {commands, BotsModule::kDemoBotId});
        }
    } catch (const BizError& e) {
        // A failure here is logged and does not stop the routes below from being installed.
        server.log("bots: " + e.message);
    }
    // The IM side is installed after this module: hook the demo bot in once it runs.
    QObject::connect(&server, &DevServer::started, bots, [&server, bots] {
        // The queued connection runs the bot after the delivering call has returned to the event
        // loop, so a reply isn't sent from inside the delivery that caused it. With bots as
        // context the connection ends when the module is destroyed.
        if (ImModule* im = ImModule::of(server))
            QObject::connect(im, &ImModule::delivered, bots,
                             [im](const QJsonObject& message) { demobot::onDelivered(*im, message); },
                             Qt::QueuedConnection);
    });

    using M = QHttpServerRequest::Method;
    auto& http = server.http();
    // The inner lambdas may capture by reference because handle() calls them before it returns.
    // The outer ones keep the server and the module, which must outlive the routes.
    http.route("/biz/bots/peer", M::Get, [&server, bots](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return peer(*bots, me, r); });
    });
    http.route("/biz/bots/mine", M::Get, [&server, bots](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return mine(*bots, me); });
    });
    http.route("/biz/bots/mine", M::Post, [&server, bots](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return createBot(*bots, me, r); });
    });
    http.route("/biz/bots/mine/<arg>", M::Get, [&server, bots](const QString& id, const QHttpServerRequest& r) {
        // ownBot throws unless the caller owns the bot, so settings() has a row to read when it is
        // dereferenced.
        return handle(server, r, [&](const QString& me) { return *bots->settings(ownBot(*bots, me, id)); });
    });
    http.route("/biz/bots/mine/<arg>", M::Put, [&server, bots](const QString& id, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return updateBot(*bots, me, id, r); });
    });
    http.route("/biz/bots/mine/<arg>", M::Delete, [&server, bots](const QString& id, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return deleteBot(*bots, me, id); });
    });
    http.route("/biz/bots/mine/<arg>/token", M::Post, [&server, bots](const QString& id, const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return resetToken(*bots, me, id); });
    });
    http.route("/biz/bots/add-to-chat", M::Post, [&server, bots](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return addToChat(*bots, me, r); });
    });
    http.route("/biz/bots/square", M::Get, [&server, bots](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return square(*bots, me, r); });
    });
    http.route("/biz/bots/callback", M::Post, [&server, bots](const QHttpServerRequest& r) {
        return handle(server, r, [&](const QString& me) { return callback(*bots, me, r); });
    });
}

} // namespace devserver

#include "moc_bots_module.cpp"
