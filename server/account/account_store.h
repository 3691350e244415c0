#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace devserver {

class DevServer;

struct Account {
    QString userId;
    QString email;    // lower case, or empty
    QString areaCode; // with or without "+"
    QString phone;    // digits
    QString username;
    QString passwordHash;
    bool twoStep = false;
    QString hint;
};

// Accounts, one-time codes and second-step tickets of the account API.
class AccountStore {
public:
    explicit AccountStore(DevServer& server) : server_(server) {}

    bool createSchema();

    // By e-mail, username (any case) or phone number (with or without area code).
    std::optional<Account> find(const QString& identifier) const;
    std::optional<Account> byUser(const QString& userId) const;
    bool emailTaken(const QString& email) const;
    bool usernameTaken(const QString& username) const;
    bool phoneTaken(const QString& areaCode, const QString& phone) const;
    // The account holding exactly this sign-in address.
    std::optional<Account> byEmail(const QString& email) const;
    std::optional<Account> byPhone(const QString& areaCode, const QString& phone) const;
    // Replaces the account's e-mail address, or its area code and phone number.
    bool setEmail(const QString& userId, const QString& email);
    bool setPhone(const QString& userId, const QString& areaCode, const QString& phone);
    bool insert(const Account& account);
    bool setPassword(const QString& userId, const QString& passwordHash);
    bool setTwoStep(const QString& userId, bool on, const QString& hint);

    // One-time codes, keyed by what they were sent to and their purpose; only
    // their digests are stored.
    void putCode(const QString& target, const QString& purpose, const QString& code, qint64 expiresMs);
    // True once for a matching, unexpired code; the code is then used up. A
    // code guessed wrong kMaxCodeAttempts times is void.
    static constexpr int kMaxCodeAttempts = 5;
    bool takeCode(const QString& target, const QString& purpose, const QString& code, qint64 nowMs);

    // Second-step tickets: kind 20101 (code) or 20102 (password).
    QString putTicket(const QString& userId, int kind, qint64 expiresMs);
    // The ticket's user and kind while it is valid.
    std::optional<std::pair<QString, int>> ticket(const QString& ticket, qint64 nowMs) const;
    void dropTicket(const QString& ticket);

private:
    std::optional<Account> one(const QString& where, const QVariantList& values) const;

    DevServer& server_;
};

} // namespace devserver
