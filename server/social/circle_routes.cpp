// The close circle ("/biz/circle") and its PIN lock ("/biz/circle/lock"). One
// circle per user, holding only conversations the user belongs to; the PIN is
// kept only as a salted hash and five wrong tries in a row impose a wait.
#include "server/account/account_store.h"
#include "server/account/password_hash.h"
#include "server/im/im_module.h"
#include "server/social/social_common.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace devserver::social {

namespace {

// The replies spell out the limits on groups and name length, so a change here needs the same
// change in those texts.
constexpr int kMaxGroups = 50;
constexpr int kMaxChats = 500;
constexpr int kMaxName = 40;
constexpr int kMaxTries = 5;
// In seconds, as the client receives it in "wait". Stored times are in milliseconds, hence the
// factor 1000 wherever this is added to the current time.
constexpr qint64 kWaitSeconds = 300;

// Gives a document with a "groups" array in all cases: a missing row, text that does not parse and
// a document without that array all read as an empty circle. The handlers can therefore loop over
// the groups without further checks.
QJsonObject circleOf(DevServer& server, const QString& user)
{
    QSqlQuery q = run(server, "SELECT doc FROM social_circles WHERE user_id = ?", {user});
    if (q.next()) {
        const QJsonObject doc = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        if (doc.value("groups").isArray())
            return doc;
    }
    return {{"groups", QJsonArray()}};
}

// The circle is one JSON document per user and is replaced as a whole. A handler that changes a
// part reads the document with circleOf, edits it and writes everything back.
void storeCircle(DevServer& server, const QString& user, const QJsonObject& doc)
{
    run(server, "INSERT OR REPLACE INTO social_circles (user_id, doc) VALUES (?, ?)",
        {user, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact))});
}

// Accepts only ids that start with "si_" or "sg_" and whose member list contains the user. Without
// the IM module it is false, so no chat can be added then.
bool memberOf(DevServer& server, const QString& user, const QString& chat)
{
    ImModule* m = im(server);
    return m && (chat.startsWith("si_") || chat.startsWith("sg_")) && m->membersOf(chat).contains(user);
}

// The groups of a client document, checked; none with the reason when invalid.
std::optional<QJsonArray> checkedGroups(DevServer& server, const QString& user, const QJsonValue& value, QString& why)
{
    if (!value.isArray() || value.toArray().size() > kMaxGroups) {
        why = "groups must be a list of at most 50 groups";
        return std::nullopt;
    }
    QJsonArray out;
    QSet<QString> ids;
    for (const QJsonValue& g : value.toArray()) {
        const QJsonObject o = g.toObject();
        const auto id = textMember(o, "id");
        // A missing name is allowed and becomes empty. A name that is present but not text gives
        // none and fails the check below.
        const auto name = o.contains("name") ? textMember(o, "name") : std::optional<QString>(QString());
        // toObject turns anything that is not an object into an empty one, so reading the members
        // above does no harm and the type is judged here. The set of ids catches a second group
        // with the same id.
        if (!g.isObject() || !id || !plainId(*id) || ids.contains(*id) || !name || name->size() > kMaxName ||
            !o.value("chats").isArray() || o.value("chats").toArray().size() > kMaxChats) {
            why = "each group needs a unique id, a name of at most 40 characters and a list of chats";
            return std::nullopt;
        }
        ids.insert(*id);
        QJsonArray chats;
        for (const QJsonValue& c : o.value("chats").toArray()) {
            if (!c.isString() || !plainId(c.toString(), 128)) {
                why = "chats must be conversation ids";
                return std::nullopt;
            }
            if (!memberOf(server, user, c.toString())) {
                why = "only your own conversations can join the circle";
                return std::nullopt;
            }
            // A repeated chat within one group is dropped without an error: sg_1, sg_2, sg_1 is
            // stored as sg_1, sg_2.
            if (!chats.contains(c))
                chats.append(c);
        }
        out.append(QJsonObject{{"id", *id}, {"name", *name}, {"chats", chats}});
    }
    return out;
}

// ---- the lock ----

struct LockRow {
    QString pinHash; // empty: no lock
    bool hidden = false;
    qint64 autoLock = 60;
    // Milliseconds from the server clock, as is waitUntil.
    qint64 updated = 0;
    // Wrong tries since the last success or the last wait. Stored values stay below kMaxTries,
    // because reaching it starts the wait and sets this back to 0.
    qint64 fails = 0;
    qint64 waitUntil = 0;
};

// The SELECT lists its columns in the order of the LockRow fields, since the row is filled by
// position. A new field has to go to the same place in both.
LockRow lockOf(DevServer& server, const QString& user)
{
    QSqlQuery q = run(server,
                      "SELECT pin_hash, hidden, auto_lock, updated, fails, wait_until FROM social_locks WHERE user_id = ?",
                      {user});
    LockRow r;
    if (q.next())
        r = {q.value(0).toString(), q.value(1).toBool(), q.value(2).toLongLong(),
             q.value(3).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong()};
    return r;
}

// Writes all columns, including the try counter and the wait. Callers start from lockOf and change
// single fields; storing a freshly built LockRow would wipe the counted tries.
void storeLock(DevServer& server, const QString& user, const LockRow& r)
{
    run(server,
        "INSERT OR REPLACE INTO social_locks (user_id, pin_hash, hidden, auto_lock, updated, fails, wait_until)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        {user, nn(r.pinHash), r.hidden, r.autoLock, r.updated, r.fails, r.waitUntil});
}

// The public view of a lock, without the hash, the tries or the wait. "hidden" reads as false
// while the lock is off, whatever the row holds.
QJsonObject lockState(const LockRow& r)
{
    const bool on = !r.pinHash.isEmpty();
    return {{"on", on}, {"hidden", on && r.hidden}, {"autoLock", r.autoLock}, {"updatedAt", r.updated}};
}

// Compares with '0' and '9' directly because QChar::isDigit would also accept digits of other
// scripts. "0042" passes; "123" and "1234567" fail on length.
bool pinForm(const QString& pin)
{
    if (pin.size() < 4 || pin.size() > 6)
        return false;
    for (QChar c : pin) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Checks a PIN against the lock, counting wrong tries; none when it matches.
std::optional<QHttpServerResponse> checkPin(DevServer& server, const QString& user, LockRow& r, const QString& pin)
{
    const qint64 now = server.nowMs();
    // Comes before the PIN is compared, so the right PIN is refused during a wait too. Adding 999
    // rounds the rest up to whole seconds: 1 ms left gives 1 and 1500 ms give 2, never 0 while the
    // wait lasts.
    if (r.waitUntil > now)
        return fail(Status::TooManyRequests, "too many tries", {{"wait", (r.waitUntil - now + 999) / 1000}});
    if (verifyPassword(pin, r.pinHash)) {
        r.fails = 0;
        r.waitUntil = 0;
        storeLock(server, user, r);
        return std::nullopt;
    }
    ++r.fails;
    // The first four wrong tries answer with 4, 3, 2 and 1 left. The fifth starts the wait of 300
    // seconds and clears the counter, so five new tries are open once it is over.
    if (r.fails >= kMaxTries) {
        r.fails = 0;
        r.waitUntil = now + kWaitSeconds * 1000;
        storeLock(server, user, r);
        return fail(Status::TooManyRequests, "too many tries", {{"wait", kWaitSeconds}});
    }
    storeLock(server, user, r);
    return fail(Status::Forbidden, "wrong PIN", {{"left", kMaxTries - r.fails}});
}

template <typename Handler>
auto authed(DevServer& server, Handler handler)
{
    return [&server, handler](const QHttpServerRequest& request) {
        const auto user = caller(server, request);
        if (!user)
            return unauthorized();
        return handler(*user, request);
    };
}

} // namespace

void installCircleRoutes(DevServer& server)
{
    // The routes need both tables, so if either can't be created none is registered.
    if (!exec(server, "CREATE TABLE IF NOT EXISTS social_circles (user_id TEXT PRIMARY KEY, doc TEXT NOT NULL)") ||
        !exec(server, "CREATE TABLE IF NOT EXISTS social_locks (user_id TEXT PRIMARY KEY, pin_hash TEXT NOT NULL,"
                      " hidden INTEGER NOT NULL, auto_lock INTEGER NOT NULL, updated INTEGER NOT NULL,"
                      " fails INTEGER NOT NULL, wait_until INTEGER NOT NULL)"))
        return;
    using Method = QHttpServerRequest::Method;
    auto& http = server.http();

    http.route("/biz/circle", Method::Get, authed(server, [&server](const QString& user, const QHttpServerRequest&) {
                   return DevServer::jsonReply(circleOf(server, user));
               }));
    // Replaces the whole circle. Nothing is stored unless every group passes, and the reply is the
    // checked document, which can differ from what was sent, for example by dropped repeats.
    http.route("/biz/circle", Method::Put, authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   if (!body)
                       return badRequest("the body must be a JSON object");
                   QString why;
                   const auto groups = checkedGroups(server, user, body->value("groups"), why);
                   if (!groups)
                       return badRequest(why);
                   const QJsonObject doc{{"groups", *groups}};
                   storeCircle(server, user, doc);
                   return DevServer::jsonReply(doc);
               }));
    // Puts one chat into one group and takes it out of the others. With A holding sg_1 and B
    // holding sg_2, adding sg_1 to B leaves A empty and B with sg_2, sg_1.
    http.route("/biz/circle/chats", Method::Post,
               authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   const auto chat = body ? textMember(*body, "chat") : std::nullopt;
                   const auto group = body ? textMember(*body, "group") : std::nullopt;
                   // The name matters only when the group is created below; an existing group
                   // keeps its own. A name that is missing or not text counts as empty.
                   const QString name = body ? textMember(*body, "name").value_or(QString()) : QString();
                   if (!chat || !group || !plainId(*chat, 128) || !plainId(*group) || name.size() > kMaxName)
                       return badRequest("chat and group are needed");
                   if (!memberOf(server, user, *chat))
                       return fail(Status::Forbidden, "only your own conversations can join the circle");
                   QJsonObject doc = circleOf(server, user);
                   QJsonArray groups;
                   bool placed = false;
                   for (const QJsonValue& g : doc.value("groups").toArray()) {
                       QJsonObject o = g.toObject();
                       QJsonArray chats;
                       // The chat is filtered out of each group, the target included, before it is
                       // appended there. This prevents a repeat and moves a chat that was already
                       // in the target to its end.
                       for (const QJsonValue& c : o.value("chats").toArray()) {
                           if (c.toString() != *chat)
                               chats.append(c);
                       }
                       if (o.value("id").toString() == *group) {
                           chats.append(*chat);
                           placed = true;
                       }
                       o["chats"] = chats;
                       groups.append(o);
                   }
                   // No group has the given id, so one is created with this chat, as long as the
                   // limit allows it. The return comes before storeCircle, so a refusal also
                   // discards the removal from the other groups.
                   if (!placed) {
                       if (groups.size() >= kMaxGroups)
                           return badRequest("too many groups");
                       groups.append(QJsonObject{{"id", *group}, {"name", name}, {"chats", QJsonArray{*chat}}});
                   }
                   doc["groups"] = groups;
                   storeCircle(server, user, doc);
                   return DevServer::jsonReply(doc);
               }));
    // Takes the chat out of each group that has it. Membership is not asked for, so a conversation
    // the user has left can still be removed. A chat that is not in the circle changes nothing and
    // gets the same kind of reply, and a group that becomes empty stays.
    http.route("/biz/circle/chats", Method::Delete,
               authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   const auto chat = body ? textMember(*body, "chat") : std::nullopt;
                   if (!chat)
                       return badRequest("chat is needed");
                   QJsonObject doc = circleOf(server, user);
                   QJsonArray groups;
                   for (const QJsonValue& g : doc.value("groups").toArray()) {
                       QJsonObject o = g.toObject();
                       QJsonArray chats;
                       for (const QJsonValue& c : o.value("chats").toArray()) {
                           if (c.toString() != *chat)
                               chats.append(c);
                       }
                       o["chats"] = chats;
                       groups.append(o);
                   }
                   doc["groups"] = groups;
                   storeCircle(server, user, doc);
                   return DevServer::jsonReply(doc);
               }));

    http.route("/biz/circle/lock", Method::Get,
               authed(server, [&server](const QString& user, const QHttpServerRequest&) {
                   return DevServer::jsonReply(lockState(lockOf(server, user)));
               }));
    // Sets the first PIN or changes an existing one. The first needs no proof; a change needs the
    // current PIN, checked with the counted tries of checkPin.
    http.route("/biz/circle/lock", Method::Post,
               authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   const auto pin = body ? textMember(*body, "pin") : std::nullopt;
                   if (!pin || !pinForm(*pin))
                       return badRequest("the PIN must be 4 to 6 digits");
                   LockRow row = lockOf(server, user);
                   if (!row.pinHash.isEmpty()) {
                       const auto current = textMember(*body, "current");
                       // Leaving the current PIN out does not count as a try; the reply just tells
                       // how many are left.
                       if (!current)
                           return fail(Status::Forbidden, "the current PIN is needed", {{"left", kMaxTries - row.fails}});
                       // The response is moved out of the optional because QHttpServerResponse
                       // can't be copied.
                       if (auto refused = checkPin(server, user, row, *current))
                           return std::move(*refused);
                   }
                   row.pinHash = hashPassword(*pin);
                   row.updated = server.nowMs();
                   storeLock(server, user, row);
                   return DevServer::jsonReply(lockState(row));
               }));
    http.route("/biz/circle/lock", Method::Delete,
               authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   const auto pin = body ? textMember(*body, "pin") : std::nullopt;
                   if (!pin)
                       return badRequest("pin is needed");
                   LockRow row = lockOf(server, user);
                   // Turning off a lock that is already off succeeds without comparing the PIN, so
                   // repeating the request does no harm.
                   if (row.pinHash.isEmpty())
                       return DevServer::jsonReply(lockState(row));
                   if (auto refused = checkPin(server, user, row, *pin))
                       return std::move(*refused);
                   // An empty hash is what marks the lock as off, so the row stays in the table.
                   // The autoLock setting survives and applies again when a new PIN is set.
                   row.pinHash.clear();
                   row.hidden = false;
                   row.updated = server.nowMs();
                   storeLock(server, user, row);
                   return DevServer::jsonReply(lockState(row));
               }));
    http.route("/biz/circle/lock", Method::Put,
               authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   if (!body)
                       return badRequest("the body must be a JSON object");
                   LockRow row = lockOf(server, user);
                   // A member that is absent keeps its stored value. Both are checked before the
                   // single storeLock below, so an invalid autoLock also discards a valid "hidden"
                   // from the same request.
                   if (body->contains("hidden")) {
                       if (!body->value("hidden").isBool())
                           return badRequest("hidden must be true or false");
                       row.hidden = body->value("hidden").toBool();
                   }
                   if (body->contains("autoLock")) {
                       // toInteger gives the default -1 for anything that is not a whole number,
                       // and -1 is not an accepted value. So 60.5 is refused instead of being cut
                       // to 60.
                       const qint64 v = body->value("autoLock").toInteger(-1);
                       if (!body->value("autoLock").isDouble() || (v != 0 && v != 60 && v != 300))
                           return badRequest("autoLock must be 0, 60 or 300");
                       row.autoLock = v;
                   }
                   row.updated = server.nowMs();
                   storeLock(server, user, row);
                   return DevServer::jsonReply(lockState(row));
               }));
    http.route("/biz/circle/lock/verify", Method::Post,
               authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   const auto pin = body ? textMember(*body, "pin") : std::nullopt;
                   if (!pin)
                       return badRequest("pin is needed");
                   LockRow row = lockOf(server, user);
                   // checkPin needs a hash to compare with. Answering here also keeps a request
                   // against a lock that is off from counting as a wrong try.
                   if (row.pinHash.isEmpty())
                       return fail(Status::Conflict, "the lock is off");
                   if (auto refused = checkPin(server, user, row, *pin))
                       return std::move(*refused);
                   return DevServer::jsonReply({{"ok", true}});
               }));
    // Sets a new PIN on proof of the account password instead of the old PIN. It also works while
    // the lock is off and then turns it on. The hidden and autoLock settings are kept.
    http.route("/biz/circle/lock/reset", Method::Post,
               authed(server, [&server](const QString& user, const QHttpServerRequest& r) {
                   const auto body = DevServer::jsonBody(r);
                   const auto password = body ? textMember(*body, "password") : std::nullopt;
                   const auto pin = body ? textMember(*body, "pin") : std::nullopt;
                   if (!password || !pin || !pinForm(*pin))
                       return badRequest("password and a PIN of 4 to 6 digits are needed");
                   LockRow row = lockOf(server, user);
                   const qint64 now = server.nowMs();
                   // The same wait as in checkPin applies, so the reset can't be used to get round
                   // it.
                   if (row.waitUntil > now)
                       return fail(Status::TooManyRequests, "too many tries", {{"wait", (row.waitUntil - now + 999) / 1000}});
                   const auto account = AccountStore(server).byUser(user);
                   // Wrong passwords share the counter with wrong PINs: three wrong PINs followed
                   // by two wrong passwords start the wait. A missing account counts as a wrong
                   // password.
                   if (!account || !verifyPassword(*password, account->passwordHash)) {
                       ++row.fails;
                       if (row.fails >= kMaxTries) {
                           row.fails = 0;
                           row.waitUntil = now + kWaitSeconds * 1000;
                           storeLock(server, user, row);
                           return fail(Status::TooManyRequests, "too many tries", {{"wait", kWaitSeconds}});
                       }
                       storeLock(server, user, row);
                       return fail(Status::Forbidden, "wrong password", {{"left", kMaxTries - row.fails}});
                   }
                   row.pinHash = hashPassword(*pin);
                   // Clears the tries made before, so the new PIN starts with all five. waitUntil
                   // needs no change, as the check above has shown that it is not in the future.
                   row.fails = 0;
                   row.updated = now;
                   storeLock(server, user, row);
                   return DevServer::jsonReply(lockState(row));
               }));
}

} // namespace devserver::social
