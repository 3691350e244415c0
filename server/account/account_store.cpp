/*
 * Keeps accounts, one-time codes and login tickets in three SQLite tables reached through the
 * server's database. createSchema() has to succeed first, since the other methods rely on its
 * tables and columns. Account lookups all go through one(), which turns a condition into an
 * Account, while the setters each run their own UPDATE by user id. Codes pass from putCode() to
 * takeCode(), which checks and consumes them in one call; tickets are made by putTicket(), read by
 * ticket() and removed separately by dropTicket(). Current times and expiries come from the
 * caller, in milliseconds.
 */
#include "server/account/account_store.h"

#include "server/account/password_hash.h"
#include "server/core/dev_server.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace devserver {

namespace {
// Turns "+1 (555) 010-2000" into "15550102000".
QString digitsIn(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isDigit())
            out += c;
    }
    return out;
}

// putCode() and takeCode() must both use this, so that the stored hex text and the freshly
// computed one compare as plain strings.
QString codeDigest(const QString& code)
{
    return QString::fromLatin1(QCryptographicHash::hash(code.toUtf8(), QCryptographicHash::Sha256).toHex());
}
} // namespace

bool AccountStore::createSchema()
{
    QSqlQuery q(server_.db());
    // IF NOT EXISTS lets this run again on a filled database. Both unique indexes skip NULL, so
    // many accounts may lack an e-mail address or a username.
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS accounts (user_id TEXT PRIMARY KEY, email TEXT, area_code TEXT NOT NULL DEFAULT '',"
        " phone TEXT, username TEXT, password_hash TEXT NOT NULL, two_step INTEGER NOT NULL DEFAULT 0,"
        " hint TEXT NOT NULL DEFAULT '')",
        "CREATE UNIQUE INDEX IF NOT EXISTS accounts_email ON accounts(email) WHERE email IS NOT NULL",
        "CREATE UNIQUE INDEX IF NOT EXISTS accounts_username ON accounts(lower(username)) WHERE username IS NOT NULL",
        "CREATE TABLE IF NOT EXISTS account_codes (target TEXT NOT NULL, purpose TEXT NOT NULL, code TEXT NOT NULL,"
        " expires INTEGER NOT NULL, PRIMARY KEY (target, purpose))",
        "CREATE TABLE IF NOT EXISTS login_tickets (ticket TEXT PRIMARY KEY, user_id TEXT NOT NULL, kind INTEGER NOT NULL,"
        " expires INTEGER NOT NULL)",
    };
    if (!server_.execAll(statements, QStringLiteral("account schema")))
        return false;
    // Wrong guesses per code; databases made before it get the column here.
    QSqlQuery columns(server_.db());
    bool hasAttempts = false;
    if (columns.exec("PRAGMA table_info(account_codes)")) {
        // Column 1 of table_info holds the column's name.
        while (columns.next())
            hasAttempts = hasAttempts || columns.value(1).toString() == QLatin1String("attempts");
    }
    // SQLite adds a NOT NULL column to an existing table only with a non-null default; the 0 also
    // gives codes already stored a fresh count.
    if (!hasAttempts && !q.exec("ALTER TABLE account_codes ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0")) {
        server_.log("account schema: " + q.lastError().text());
        return false;
    }
    return true;
}

// The condition is pasted into the SQL, so it must be fixed text with one ? per entry of values,
// in the same order. A failed query and an empty result both give nullopt.
std::optional<Account> AccountStore::one(const QString& where, const QVariantList& values) const
{
    QSqlQuery q(server_.db());
    q.prepare("SELECT user_id, email, area_code, phone, username, password_hash, two_step, hint FROM accounts WHERE "
              + where + " LIMIT 1");
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return std::nullopt;
    // The SELECT list must stay in the order of Account's fields. NULL columns arrive as empty
    // strings.
    return Account{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                   q.value(4).toString(), q.value(5).toString(), q.value(6).toInt() != 0, q.value(7).toString()};
}

// An identifier with an @ is tried as an e-mail address and nothing else; otherwise the username
// comes before the phone number, so a username made of digits wins over an equal number.
std::optional<Account> AccountStore::find(const QString& identifier) const
{
    const QString id = identifier.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    if (id.contains(QLatin1Char('@')))
        return one("email = ?", {id.toLower()});
    if (auto byName = one("lower(username) = ?", {id.toLower()}))
        return byName;
    // Refuses text with letters before digitsIn() strips them; otherwise "bob42" would be searched
    // as the phone number 42.
    static const QRegularExpression phoneLike(QStringLiteral("^\\+?[0-9 ()-]+$"));
    if (!phoneLike.match(id).hasMatch())
        return std::nullopt;
    const QString digits = digitsIn(id);
    // With "+1" and "5550102000" stored, both "5550102000" and "+1 555 010 2000" match, the second
    // by joining "1" to the phone. A NULL phone matches neither side.
    return one("phone = ? OR (replace(area_code, '+', '') || phone) = ?", {digits, digits});
}

std::optional<Account> AccountStore::byUser(const QString& userId) const
{
    return one("user_id = ?", {userId});
}

bool AccountStore::emailTaken(const QString& email) const
{
    return one("email = ?", {email.toLower()}).has_value();
}

bool AccountStore::usernameTaken(const QString& username) const
{
    return one("lower(username) = ?", {username.toLower()}).has_value();
}

bool AccountStore::phoneTaken(const QString& areaCode, const QString& phone) const
{
    return byPhone(areaCode, phone).has_value();
}

std::optional<Account> AccountStore::byEmail(const QString& email) const
{
    return one("email = ?", {email.toLower()});
}

// Both parts are compared as stored text, so "+1" and "1" are different area codes here, unlike in
// find().
std::optional<Account> AccountStore::byPhone(const QString& areaCode, const QString& phone) const
{
    return one("area_code = ? AND phone = ?", {areaCode, phone});
}

bool AccountStore::setEmail(const QString& userId, const QString& email)
{
    QSqlQuery q(server_.db());
    q.prepare("UPDATE accounts SET email = ? WHERE user_id = ?");
    q.addBindValue(email.toLower());
    q.addBindValue(userId);
    // An unknown user id makes the UPDATE succeed without touching a row, hence the count. An
    // address held by another account fails in exec() through the unique index.
    if (q.exec() && q.numRowsAffected() == 1)
        return true;
    server_.log("account: cannot change an e-mail address: " + q.lastError().text());
    return false;
}

bool AccountStore::setPhone(const QString& userId, const QString& areaCode, const QString& phone)
{
    QSqlQuery q(server_.db());
    q.prepare("UPDATE accounts SET area_code = ?, phone = ? WHERE user_id = ?");
    q.addBindValue(areaCode);
    q.addBindValue(phone);
    q.addBindValue(userId);
    if (q.exec() && q.numRowsAffected() == 1)
        return true;
    server_.log("account: cannot change a phone number: " + q.lastError().text());
    return false;
}

// The e-mail address is stored as given and must already be lower case, because lookups lower-case
// their argument but not the column. twoStep and hint of the passed account are ignored: a new
// account starts with the second step off, and setTwoStep() changes that.
bool AccountStore::insert(const Account& a)
{
    QSqlQuery q(server_.db());
    q.prepare("INSERT INTO accounts (user_id, email, area_code, phone, username, password_hash, two_step, hint)"
              " VALUES (?, ?, ?, ?, ?, ?, 0, '')");
    q.addBindValue(a.userId);
    // Empty becomes NULL to stay out of the unique index; two accounts with '' as their address
    // would collide.
    q.addBindValue(a.email.isEmpty() ? QVariant() : QVariant(a.email));
    // A null QString would be bound as NULL, which the NOT NULL column refuses.
    q.addBindValue(a.areaCode.isNull() ? QStringLiteral("") : a.areaCode);
    q.addBindValue(a.phone.isEmpty() ? QVariant() : QVariant(a.phone));
    q.addBindValue(a.username.isEmpty() ? QVariant() : QVariant(a.username));
    q.addBindValue(a.passwordHash);
    if (q.exec())
        return true;
    server_.log("account: cannot store an account: " + q.lastError().text());
    return false;
}

bool AccountStore::setPassword(const QString& userId, const QString& passwordHash)
{
    QSqlQuery q(server_.db());
    q.prepare("UPDATE accounts SET password_hash = ? WHERE user_id = ?");
    q.addBindValue(passwordHash);
    q.addBindValue(userId);
    return q.exec() && q.numRowsAffected() == 1;
}

// Switching the second step off also clears the hint, whatever the caller passes.
bool AccountStore::setTwoStep(const QString& userId, bool on, const QString& hint)
{
    QSqlQuery q(server_.db());
    q.prepare("UPDATE accounts SET two_step = ?, hint = ? WHERE user_id = ?");
    q.addBindValue(on ? 1 : 0);
    q.addBindValue(on && !hint.isNull() ? hint : QStringLiteral(""));
    q.addBindValue(userId);
    return q.exec() && q.numRowsAffected() == 1;
}

// Replaces an earlier code for the same target and purpose, so the newest one counts and its wrong
// guesses start again at 0.
void AccountStore::putCode(const QString& target, const QString& purpose, const QString& code, qint64 expiresMs)
{
    QSqlQuery q(server_.db());
    q.prepare("INSERT OR REPLACE INTO account_codes (target, purpose, code, expires, attempts) VALUES (?, ?, ?, ?, 0)");
    q.addBindValue(target);
    q.addBindValue(purpose);
    q.addBindValue(codeDigest(code));
    q.addBindValue(expiresMs);
    q.exec();
}

bool AccountStore::takeCode(const QString& target, const QString& purpose, const QString& code, qint64 nowMs)
{
    QSqlQuery q(server_.db());
    q.prepare("SELECT code, expires, attempts FROM account_codes WHERE target = ? AND purpose = ?");
    q.addBindValue(target);
    q.addBindValue(purpose);
    if (!q.exec() || !q.next())
        return false;
    const QString stored = q.value(0).toString();
    const bool live = q.value(1).toLongLong() > nowMs;
    // Includes the current try. Four wrong guesses store 1 to 4; the fifth reaches
    // kMaxCodeAttempts and deletes the row.
    const int attempts = q.value(2).toInt() + 1;
    // Ends the SELECT so that it holds no read lock while the row is changed below.
    q.finish();
    const bool match = live && !code.isEmpty() && codeDigest(code) == stored;
    QSqlQuery change(server_.db());
    if (match || !live || attempts >= kMaxCodeAttempts) {
        // Used, expired, or guessed at too often: the code is gone.
        change.prepare("DELETE FROM account_codes WHERE target = ? AND purpose = ?");
        change.addBindValue(target);
        change.addBindValue(purpose);
    } else {
        change.prepare("UPDATE account_codes SET attempts = ? WHERE target = ? AND purpose = ?");
        change.addBindValue(attempts);
        change.addBindValue(target);
        change.addBindValue(purpose);
    }
    change.exec();
    return match;
}

// Gives a null string when the row cannot be stored.
QString AccountStore::putTicket(const QString& userId, int kind, qint64 expiresMs)
{
    const QString ticket = randomTicket();
    QSqlQuery q(server_.db());
    q.prepare("INSERT INTO login_tickets (ticket, user_id, kind, expires) VALUES (?, ?, ?, ?)");
    q.addBindValue(ticket);
    q.addBindValue(userId);
    q.addBindValue(kind);
    q.addBindValue(expiresMs);
    return q.exec() ? ticket : QString();
}

// Reading does not use the ticket up: it can be read again until it expires or dropTicket()
// removes it. At the exact expiry time it no longer counts.
std::optional<std::pair<QString, int>> AccountStore::ticket(const QString& ticket, qint64 nowMs) const
{
    QSqlQuery q(server_.db());
    q.prepare("SELECT user_id, kind FROM login_tickets WHERE ticket = ? AND expires > ?");
    q.addBindValue(ticket);
    q.addBindValue(nowMs);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return std::make_pair(q.value(0).toString(), q.value(1).toInt());
}

void AccountStore::dropTicket(const QString& ticket)
{
    QSqlQuery q(server_.db());
    q.prepare("DELETE FROM login_tickets WHERE ticket = ?");
    q.addBindValue(ticket);
    q.exec();
}

} // namespace devserver
