/*
 * Keeps three places in step: the observable list in memory, profiles and the active user's ID in
 * the preferences, and tokens in the credential store. open hands the object out only after
 * loadSaved has filled it. Methods that change the list set sessions first, adjust the active keys
 * where needed and end in persist, which brings the records and the per-user credential items in
 * line with the list; use touches just the active keys. Two mirrors of the credential store,
 * active_ and storedTokens_, let load answer without waiting and persist skip unchanged items.
 */
#include "src/session/session_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

namespace kesh {

namespace {

const QString kAccounts = QStringLiteral("accounts");
const QString kUserID = QStringLiteral("userID");
const QString kImToken = QStringLiteral("imToken");
const QString kChatToken = QStringLiteral("chatToken");
const QString kAccount = QStringLiteral("account");
const QString kEmail = QStringLiteral("email");
const QString kDeviceID = QStringLiteral("deviceID");

// Credential items: the active pair, and one pair per remembered user.
const QString kActiveItem = QStringLiteral("active");
QString sessionItem(const QString& userID) { return QStringLiteral("session:") + userID; }

// A value that cannot be read looks the same as a missing one. Callers that must tell an absent
// key from an empty text ask contains as well.
QString optionalText(const Preferences& prefs, const QString& key)
{
    try {
        return prefs.getString(key).value_or(QString());
    } catch (const PreferencesError&) {
        return {};
    }
}

} // namespace

QCoro::Task<SessionStore*> SessionStore::open()
{
    return open(&Preferences::I(), &CredentialStore::I());
}

QCoro::Task<SessionStore*> SessionStore::open(Preferences* prefs, CredentialStore* credentials, QObject* parent)
{
    auto* store = new SessionStore(prefs, credentials, parent);
    // A failed load deletes the half-filled store and passes the exception on, so the caller has
    // nothing to clean up.
    try {
        co_await store->loadSaved();
    } catch (...) {
        delete store;
        throw;
    }
    co_return store;
}

SessionStore::SessionStore(Preferences* prefs, CredentialStore* credentials, QObject* parent)
    : QObject(parent), prefs_(prefs), credentials_(credentials)
{
}

// A missing item gives none, but text that does not parse as a JSON object gives a pair of empty
// tokens, because the document's object is then empty.
QCoro::Task<std::optional<SessionStore::Tokens>> SessionStore::readTokens(QString item)
{
    QCoro::Task<std::optional<QString>> reading = credentials_->read(std::move(item));
    const std::optional<QString> text = co_await std::move(reading);
    if (!text)
        co_return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    co_return Tokens{o.value(kImToken).toString(), o.value(kChatToken).toString()};
}

QCoro::Task<> SessionStore::writeTokens(QString item, Tokens tokens)
{
    const QJsonObject o{{kImToken, tokens.imToken}, {kChatToken, tokens.chatToken}};
    const QString text = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    QCoro::Task<> writing = credentials_->write(std::move(item), text);
    co_await std::move(writing);
}

QString SessionStore::storedUserID() const { return optionalText(*prefs_, kUserID); }

std::optional<QString> SessionStore::rememberedUserID(const Preferences& prefs)
{
    const QString userID = optionalText(prefs, kUserID);
    return userID.isEmpty() ? std::nullopt : std::optional<QString>(userID);
}

QCoro::Task<> SessionStore::loadSaved()
{
    // The object can be destroyed during a wait. Locals live on in the coroutine, but members do
    // not, so self is checked before a member is touched again.
    QPointer self(this);

    // The active pair; an earlier version kept it in the preferences store.
    // Without an active user there is none to use, and a fresh start asks the
    // keyring nothing (each question is a round trip the first page waits for).
    if (prefs_->contains(kUserID)) {
        QCoro::Task<std::optional<Tokens>> readingActive = readTokens(kActiveItem);
        std::optional<Tokens> active = co_await std::move(readingActive);
        if (!self)
            co_return;
        active_ = std::move(active);
    }
    const std::optional<QString> legacyIm = prefs_->contains(kImToken) ? std::optional(optionalText(*prefs_, kImToken))
                                                                         : std::nullopt;
    // A pair found in the preferences wins over the one just read. It is written to the credential
    // store before the old keys go, so a failed write leaves them in place for the next start.
    if (legacyIm) {
        const Tokens moved{*legacyIm, optionalText(*prefs_, kChatToken)};
        QCoro::Task<> moving = writeTokens(kActiveItem, moved);
        co_await std::move(moving);
        if (!self)
            co_return;
        active_ = moved;
        prefs_->remove(kImToken);
        prefs_->remove(kChatToken);
    }

    QList<Session> list;
    bool legacyRecords = false;
    QJsonArray records;
    try {
        // An absent key reads as an empty array. Text that is not an array is logged and the list
        // starts empty, so loading still goes on.
        const QJsonDocument doc = QJsonDocument::fromJson(prefs_->getString(kAccounts).value_or("[]").toUtf8());
        if (!doc.isArray())
            throw SessionFormatError("\"accounts\" is not a JSON array");
        records = doc.array();
    } catch (const std::exception& e) {
        qWarning("session store: %s", e.what());
    }
    for (const QJsonValue& record : std::as_const(records)) {
        std::optional<Session> s;
        try {
            s = Session::fromJson(record);
        } catch (const SessionFormatError& e) {
            qWarning("session store: %s", e.what());
            // Unlike a record without a text userID, which is skipped, a malformed one ends the
            // reading: if the second of three has a number as its nickname, only the first is
            // listed.
            break;
        }
        if (!s)
            continue;
        const QJsonObject o = record.toObject();
        // Tokens inside the record are used as they are and not entered in storedTokens_, so the
        // persist at the end sees them as not stored yet and writes them.
        if (o.contains(kImToken) || o.contains(kChatToken)) {
            legacyRecords = true;
        } else {
            QCoro::Task<std::optional<Tokens>> reading = readTokens(sessionItem(s->userID));
            const std::optional<Tokens> tokens = co_await std::move(reading);
            if (!self)
                co_return;
            if (tokens) {
                s->imToken = tokens->imToken;
                s->chatToken = tokens->chatToken;
                storedTokens_.insert(s->userID, *tokens);
            }
        }
        list.append(*s);
    }

    // The active user can be missing from the records, for example when they could not be read;
    // the session built from the active keys then goes to the front.
    if (const std::optional<Session> active = load()) {
        const bool known = std::any_of(list.cbegin(), list.cend(),
                                       [&](const Session& s) { return s.userID == active->userID; });
        if (!known)
            list.prepend(*active);
    }
    // Set before persist, which takes its list from sessions.
    sessions.set(list);

    // Tokens of records written by an earlier version move to the credential store.
    if (legacyRecords) {
        QCoro::Task<> persisting = persist();
        co_await std::move(persisting);
    }
}

// Needs both the user ID key and a non-empty imToken. Nickname and faceURL stay empty, since the
// active keys do not hold them; find gives the full profile.
std::optional<Session> SessionStore::load() const
{
    const QString userID = storedUserID();
    if (!prefs_->contains(kUserID) || !active_ || active_->imToken.isEmpty())
        return std::nullopt;
    Session s;
    s.userID = userID;
    s.imToken = active_->imToken;
    s.chatToken = active_->chatToken;
    const QString account = optionalText(*prefs_, kAccount);
    // The email key is only a fallback for an empty account.
    s.account = !account.isEmpty() ? account : optionalText(*prefs_, kEmail);
    return s;
}

std::optional<Session> SessionStore::find(const QString& userID) const
{
    for (const Session& s : sessions.value()) {
        if (s.userID == userID)
            return s;
    }
    return std::nullopt;
}

QCoro::Task<> SessionStore::writeActive(Session session)
{
    QPointer self(this);
    prefs_->setString(kUserID, session.userID);
    const Tokens tokens{session.imToken, session.chatToken};
    QCoro::Task<> writing = writeTokens(kActiveItem, tokens);
    co_await std::move(writing);
    if (!self)
        co_return;
    // The mirror follows only once the credential store has taken the pair, as a failed write
    // throws at the wait above.
    active_ = tokens;
    prefs_->setString(kAccount, session.account);
}

QCoro::Task<> SessionStore::removeActive()
{
    QPointer self(this);
    // Removed before the wait, so load already reports no active session while the credential item
    // is still being deleted and active_ is still set.
    prefs_->remove(kUserID);
    QCoro::Task<> removing = credentials_->remove(kActiveItem);
    co_await std::move(removing);
    if (!self)
        co_return;
    active_.reset();
    prefs_->remove(kAccount);
    prefs_->remove(kEmail);
}

// Writes the profiles without tokens, then settles the credential items by comparing the list with
// storedTokens_. With a and b listed and b and c stored, a is written if it has a token, b is
// written only if its pair differs, and c is removed.
QCoro::Task<> SessionStore::persist()
{
    QPointer self(this);
    // A copy, so a change of sessions during one of the waits does not disturb the loops; the
    // method that made the change runs its own persist.
    const QList<Session> list = sessions.value();
    QJsonArray records;
    for (const Session& s : list) {
        records.append(QJsonObject{{kUserID, s.userID},
                                   {kAccount, s.account},
                                   {QStringLiteral("nickname"), s.nickname},
                                   {QStringLiteral("faceURL"), s.faceURL}});
    }
    prefs_->setString(kAccounts, QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)));

    QSet<QString> kept;
    for (const Session& s : list) {
        kept.insert(s.userID);
        const Tokens tokens{s.imToken, s.chatToken};
        // This iterator is used only before a wait. Another call may change the hash in the
        // meantime, so the updates afterwards go by key.
        const auto stored = storedTokens_.constFind(s.userID);
        // An empty pair is not stored; its item is removed instead, and only if one is known to
        // exist.
        if (tokens.imToken.isEmpty() && tokens.chatToken.isEmpty()) {
            if (stored != storedTokens_.constEnd()) {
                const QString item = sessionItem(s.userID);
                QCoro::Task<> removing = credentials_->remove(item);
                co_await std::move(removing);
                if (!self)
                    co_return;
                storedTokens_.remove(s.userID);
            }
        } else if (stored == storedTokens_.constEnd() || *stored != tokens) {
            const QString item = sessionItem(s.userID);
            QCoro::Task<> writing = writeTokens(item, tokens);
            co_await std::move(writing);
            if (!self)
                co_return;
            // Entered after the write has succeeded, so a failed one still counts as different and
            // is tried again by the next persist.
            storedTokens_.insert(s.userID, tokens);
        }
    }
    // A session dropped from the list takes its credential item with it.
    const QStringList storedIDs = storedTokens_.keys();
    for (const QString& userID : storedIDs) {
        if (kept.contains(userID))
            continue;
        const QString item = sessionItem(userID);
        QCoro::Task<> removing = credentials_->remove(item);
        co_await std::move(removing);
        if (!self)
            co_return;
        storedTokens_.remove(userID);
    }
}

QCoro::Task<> SessionStore::set(Session session)
{
    Session active = session;
    // A known user keeps the remembered nickname and faceURL; tokens and account come from the new
    // sign-in, even when empty.
    if (const std::optional<Session> known = find(session.userID)) {
        active = known->copyWith(
            {.imToken = session.imToken, .chatToken = session.chatToken, .account = session.account});
    }
    QList<Session> list{active};
    for (const Session& s : sessions.value()) {
        // The new session already takes one place, so at most four others follow. With a to e
        // remembered, signing in f gives f, a, b, c, d; e falls out and persist removes its
        // tokens.
        if (s.userID != active.userID && list.size() < kMaxSessions)
            list.append(s);
    }
    sessions.set(list);
    QPointer self(this);
    QCoro::Task<> activating = writeActive(active);
    co_await std::move(activating);
    if (!self)
        co_return;
    QCoro::Task<> persisting = persist();
    co_await std::move(persisting);
}

QCoro::Task<> SessionStore::remember(QString userID, std::optional<QString> account, std::optional<QString> faceURL,
                                     std::optional<QString> nickname)
{
    QList<Session> list = sessions.value();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Session& s) { return s.userID == userID; });
    // An unknown user is not added; only set does that.
    if (it == list.end())
        co_return;
    const Session updated = it->copyWith({.account = account, .nickname = nickname, .faceURL = faceURL});
    // No difference means no write and no notice to those watching sessions.
    if (updated == *it)
        co_return;
    *it = updated;
    sessions.set(list);
    // load takes the active account from its own key rather than from the list, so that key must
    // follow the record.
    if (account && storedUserID() == userID && prefs_->contains(kUserID))
        prefs_->setString(kAccount, *account);
    co_await persist();
}

// Gives false, with nothing changed, for an unknown user or one without an imToken. The order of
// the list stays as it was.
QCoro::Task<bool> SessionStore::use(QString userID)
{
    const std::optional<Session> s = find(userID);
    if (!s || s->imToken.isEmpty())
        co_return false;
    QCoro::Task<> activating = writeActive(*s);
    co_await std::move(activating);
    co_return true;
}

QCoro::Task<> SessionStore::clear()
{
    const bool hasActive = prefs_->contains(kUserID);
    // Read before removeActive, which deletes the key. Without an active user the list is left
    // whole.
    const QString userID = storedUserID();
    QList<Session> list = sessions.value();
    if (hasActive)
        list.removeIf([&](const Session& s) { return s.userID == userID; });
    sessions.set(list);
    QPointer self(this);
    QCoro::Task<> removing = removeActive();
    co_await std::move(removing);
    if (!self)
        co_return;
    QCoro::Task<> persisting = persist();
    co_await std::move(persisting);
}

QCoro::Task<> SessionStore::forgetToken(QString userID)
{
    QList<Session> list = sessions.value();
    for (Session& s : list) {
        // Empty texts rather than unset optionals, since copyWith would keep the tokens otherwise.
        // The profile stays listed, and persist deletes the credential item.
        if (s.userID == userID)
            s = s.copyWith({.imToken = QString(), .chatToken = QString()});
    }
    sessions.set(list);
    QPointer self(this);
    if (prefs_->contains(kUserID) && storedUserID() == userID) {
        QCoro::Task<> removing = removeActive();
        co_await std::move(removing);
        if (!self)
            co_return;
    }
    QCoro::Task<> persisting = persist();
    co_await std::move(persisting);
}

// Drops the other users' records and, through persist, their tokens. The active keys are not
// touched.
QCoro::Task<> SessionStore::keepOnly(QString userID)
{
    QList<Session> list = sessions.value();
    list.removeIf([&](const Session& s) { return s.userID != userID; });
    sessions.set(list);
    co_await persist();
}

// Makes the identifier on the first call and returns the stored one from then on.
QString SessionStore::deviceID()
{
    if (const std::optional<QString> stored = prefs_->getString(kDeviceID))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        prefs_->setString(kDeviceID, id);
    } catch (const PreferencesError& e) {
        // Readers already see the value; only the disk write failed.
        qWarning("session store: %s", e.what());
    }
    return id;
}

// Unlike optionalText, these readers let a PreferencesError reach the caller.
bool SessionStore::getBool(const QString& key, bool def) const { return prefs_->getBool(key).value_or(def); }
qint64 SessionStore::getInt(const QString& key) const { return prefs_->getInt(key).value_or(0); }
QString SessionStore::getString(const QString& key) const { return prefs_->getString(key).value_or(QString()); }

// Nothing here waits, so the value is set before the call returns; an exception surfaces when the
// task is awaited. The two setters below work alike.
QCoro::Task<> SessionStore::setBool(QString key, bool value)
{
    prefs_->setBool(key, value);
    co_return;
}

QCoro::Task<> SessionStore::setInt(QString key, qint64 value)
{
    prefs_->setInt(key, value);
    co_return;
}

QCoro::Task<> SessionStore::setString(QString key, QString value)
{
    prefs_->setString(key, value);
    co_return;
}

} // namespace kesh

#include "moc_session_store.cpp"
