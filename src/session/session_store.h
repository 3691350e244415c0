#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session.h"
#include "src/util/observable.h"

namespace kesh {

// The remembered accounts (at most five, most recent first), the active one,
// the installation's device identifier and typed access to plain preferences.
// Profiles live in the preferences store; tokens only in the credential store.
class SessionStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSessions = 5;

    // Builds the store over the process's preferences and credential store and
    // loads the remembered sessions. Fails when the credential store cannot be
    // read.
    static QCoro::Task<SessionStore*> open();
    static QCoro::Task<SessionStore*> open(Preferences* prefs, CredentialStore* credentials, QObject* parent = nullptr);

    // The active user the preferences name (not a secret), read without the
    // credential store; a session still needs its tokens.
    static std::optional<QString> rememberedUserID(const Preferences& prefs);

    Observable<QList<Session>> sessions;

    // The active session from the active keys, or none.
    std::optional<Session> load() const;
    std::optional<Session> find(const QString& userID) const;

    // A fresh sign-in, made active.
    QCoro::Task<> set(Session session);
    // Updates a remembered profile; a value left empty keeps the current one.
    QCoro::Task<> remember(QString userID, std::optional<QString> account = {}, std::optional<QString> faceURL = {},
                           std::optional<QString> nickname = {});
    QCoro::Task<bool> use(QString userID);
    QCoro::Task<> clear();
    QCoro::Task<> forgetToken(QString userID);
    QCoro::Task<> keepOnly(QString userID);

    QString deviceID();

    bool getBool(const QString& key, bool def = false) const;
    QCoro::Task<> setBool(QString key, bool value);
    qint64 getInt(const QString& key) const;
    QCoro::Task<> setInt(QString key, qint64 value);
    QString getString(const QString& key) const;
    QCoro::Task<> setString(QString key, QString value);

    Preferences& preferences() const { return *prefs_; }

private:
    struct Tokens {
        QString imToken;
        QString chatToken;
        friend bool operator==(const Tokens&, const Tokens&) = default;
    };

    SessionStore(Preferences* prefs, CredentialStore* credentials, QObject* parent);
    QCoro::Task<> loadSaved();
    QCoro::Task<> writeActive(Session session);
    QCoro::Task<> removeActive();
    QCoro::Task<> persist();
    QCoro::Task<std::optional<Tokens>> readTokens(QString item);
    QCoro::Task<> writeTokens(QString item, Tokens tokens);
    QString storedUserID() const;

    Preferences* prefs_;
    CredentialStore* credentials_;
    std::optional<Tokens> active_;         // the active pair, mirrored from the credential store
    QHash<QString, Tokens> storedTokens_;  // per-user pairs the credential store holds
};

} // namespace kesh
