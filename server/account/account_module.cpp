// The account API under "/chat-api" (envelope {"errCode", "errMsg", "data"})
// and the account's two-step switch under "/biz/me/twostep".
#include "server/account/account_store.h"
#include "server/account/password_hash.h"
#include "server/core/dev_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QRegularExpression>


namespace devserver {

namespace {

// Error codes of the account API.
enum AccountError {
    BadRequest = 1001,
    WrongCredentials = 20001,
    WrongCode = 20002,
    AccountExists = 20003,
    InvalidField = 20004,
    NoSuchAccount = 20005,
    CodeStep = 20101,
    PasswordStep = 20102,
    TicketInvalid = 20103,
};

constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;
constexpr qint64 kTicketLifetimeMs = 10 * 60 * 1000;

QHttpServerResponse ok(const QJsonObject& data = {}, const QJsonObject& extra = {})
{
    QJsonObject envelope{{"errCode", 0}, {"errMsg", ""}, {"data", data}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        envelope.insert(it.key(), it.value());
    return QHttpServerResponse(envelope);
}

QHttpServerResponse fail(int code, const QString& message, const QJsonObject& data = {})
{
    return QHttpServerResponse(QJsonObject{{"errCode", code}, {"errMsg", message}, {"data", data}});
}

QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

QString digitsOf(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isDigit())
            out += c;
    }
    return out;
}

// The client sends passwords as 32 lower-case hex digits.
bool isPasswordDigest(const QString& value)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re.match(value).hasMatch();
}

QString maskEmail(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return QStringLiteral("***");
    return email.left(1) + QStringLiteral("***") + email.mid(at);
}

QString maskPhone(const QString& areaCode, const QString& phone)
{
    const QString area = areaCode.isEmpty() ? QString() : areaCode + QLatin1Char(' ');
    return area + QStringLiteral("****") + phone.right(4);
}

QString sentToOf(const Account& a)
{
    if (!a.email.isEmpty())
        return maskEmail(a.email);
    if (!a.phone.isEmpty())
        return maskPhone(a.areaCode, a.phone);
    return a.username;
}

// A child of the server, so it lives exactly as long as the routes that use it.
class AccountModule : public QObject {
public:
    explicit AccountModule(DevServer& server) : QObject(&server), server_(server), store_(server) {}

    bool install()
    {
        if (!store_.createSchema())
            return false;
        post("/chat-api/account/register", &AccountModule::registerAccount);
        post("/chat-api/account/login", &AccountModule::login);
        post("/chat-api/account/code/send", &AccountModule::sendCode);
        post("/chat-api/account/password/reset", &AccountModule::resetPassword);
        server_.http().route("/biz/me/twostep", QHttpServerRequest::Method::Get,
                             [this](const QHttpServerRequest& r) { return getTwoStep(r); });
        server_.http().route("/biz/me/twostep", QHttpServerRequest::Method::Put,
                             [this](const QHttpServerRequest& r) { return putTwoStep(r); });
        return true;
    }

private:
    using Handler = QHttpServerResponse (AccountModule::*)(const QJsonObject&);

    void post(const QString& path, Handler handler)
    {
        server_.http().route(path, QHttpServerRequest::Method::Post, [this, handler](const QHttpServerRequest& r) {
            const auto body = DevServer::jsonBody(r);
            if (!body)
                return fail(BadRequest, "the body must be a JSON object");
            return (this->*handler)(*body);
        });
    }

    // Writes the code to the log: this server sends no SMS or e-mail.
    void issueCode(const QString& target, const QString& purpose, const QString& shownTarget)
    {
        const QString code = randomDigits(6);
        store_.putCode(target, purpose, code, server_.nowMs() + kCodeLifetimeMs);
        server_.log(QStringLiteral("account: verification code for %1 (%2): %3").arg(shownTarget, purpose, code));
    }

    QJsonObject signIn(const QString& userId)
    {
        return {{"userID", userId},
                {"imToken", server_.issueToken(userId, TokenKind::Im)},
                {"chatToken", server_.issueToken(userId, TokenKind::Chat)}};
    }

    QString newUserId()
    {
        for (;;) {
            const QString id = randomDigits(10);
            if (id.front() != QLatin1Char('0') && !server_.user(id))
                return id;
        }
    }

    QHttpServerResponse registerAccount(const QJsonObject& body)
    {
        const QString method = text(body, "method");
        const QJsonObject user = body.value("user").toObject();
        const QString password = text(user, "password");
        if (!isPasswordDigest(password))
            return fail(InvalidField, "invalid password");
        Account account;
        QString codeTarget;
        if (method == QLatin1String("email")) {
            account.email = text(body, "email").trimmed().toLower();
            static const QRegularExpression emailRe(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
            if (!emailRe.match(account.email).hasMatch())
                return fail(InvalidField, "invalid e-mail address");
            if (store_.emailTaken(account.email))
                return fail(AccountExists, "this e-mail address is already registered");
            codeTarget = "email:" + account.email;
        } else if (method == QLatin1String("phone")) {
            account.areaCode = text(body, "areaCode").trimmed();
            account.phone = text(body, "phoneNumber");
            if (account.phone.isEmpty() || digitsOf(account.phone) != account.phone)
                return fail(InvalidField, "invalid phone number");
            if (store_.phoneTaken(account.areaCode, account.phone))
                return fail(AccountExists, "this phone number is already registered");
            codeTarget = "phone:" + digitsOf(account.areaCode) + account.phone;
        } else if (method == QLatin1String("username")) {
            account.username = text(body, "username").trimmed();
            static const QRegularExpression nameRe(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{2,31}$"));
            if (!nameRe.match(account.username).hasMatch())
                return fail(InvalidField, "invalid username");
            if (store_.usernameTaken(account.username))
                return fail(AccountExists, "this username is taken");
        } else {
            return fail(InvalidField, "unknown sign-up method");
        }
        const QString code = text(body, "verifyCode").trimmed();
        if (!code.isEmpty() && (codeTarget.isEmpty() || !store_.takeCode(codeTarget, "register", code, server_.nowMs())))
            return fail(WrongCode, "wrong or expired verification code");

        account.userId = newUserId();
        account.passwordHash = hashPassword(password);
        QString nickname = text(user, "nickname").trimmed();
        if (nickname.isEmpty())
            nickname = !account.username.isEmpty() ? account.username
                : !account.email.isEmpty()         ? account.email.section(QLatin1Char('@'), 0, 0)
                                                   : account.phone.right(4);
        // An empty, non-null face URL: a null one is stored as NULL.
        if (!server_.createUser(account.userId, nickname, QStringLiteral(""))) {
            server_.log("account: cannot create user " + account.userId);
            return fail(AccountExists, "the account could not be created");
        }
        if (!store_.insert(account))
            return fail(AccountExists, "the account could not be created");
        server_.log(QStringLiteral("account: registered %1 by %2").arg(account.userId, method));
        return ok(signIn(account.userId));
    }

    QHttpServerResponse secondStep(const Account& account, int kind)
    {
        const QString ticket = store_.putTicket(account.userId, kind, server_.nowMs() + kTicketLifetimeMs);
        if (kind == CodeStep) {
            issueCode("user:" + account.userId, "login2", sentToOf(account));
            return fail(CodeStep, "enter the verification code", {{"ticket", ticket}, {"sentTo", sentToOf(account)}});
        }
        return fail(PasswordStep, "enter your password", {{"ticket", ticket}, {"hint", account.hint}});
    }

    QHttpServerResponse login(const QJsonObject& body)
    {
        const QString password = text(body, "password");
        const QString code = text(body, "verifyCode").trimmed();
        const QString ticket = text(body, "ticket");
        const qint64 now = server_.nowMs();

        if (!ticket.isEmpty()) {
            const auto step = store_.ticket(ticket, now);
            if (!step)
                return fail(TicketInvalid, "the sign-in has expired, start again");
            const auto account = store_.byUser(step->first);
            if (!account)
                return fail(TicketInvalid, "the sign-in has expired, start again");
            if (step->second == CodeStep) {
                if (!store_.takeCode("user:" + account->userId, "login2", code, now))
                    return fail(WrongCode, "wrong or expired verification code");
            } else if (!verifyPassword(password, account->passwordHash)) {
                return fail(WrongCredentials, "wrong password");
            }
            store_.dropTicket(ticket);
            return ok(signIn(account->userId));
        }

        const auto account = store_.find(text(body, "identifier"));
        if (!password.isEmpty()) {
            if (!account || !verifyPassword(password, account->passwordHash))
                return fail(WrongCredentials, "wrong account or password");
            if (account->twoStep)
                return secondStep(*account, CodeStep);
            return ok(signIn(account->userId));
        }
        if (!code.isEmpty()) {
            if (!account || !store_.takeCode("user:" + account->userId, "login", code, now))
                return fail(WrongCode, "wrong or expired verification code");
            if (account->twoStep)
                return secondStep(*account, PasswordStep);
            return ok(signIn(account->userId));
        }
        return fail(BadRequest, "a password or a verification code is needed");
    }

    QHttpServerResponse sendCode(const QJsonObject& body)
    {
        const QString purpose = text(body, "purpose");
        if (purpose == QLatin1String("login") || purpose == QLatin1String("reset")) {
            const auto account = store_.find(text(body, "identifier"));
            if (!account)
                return fail(NoSuchAccount, "no account with this name");
            issueCode("user:" + account->userId, purpose, sentToOf(*account));
            return ok({}, {{"sentTo", sentToOf(*account)}});
        }
        if (purpose == QLatin1String("register")) {
            const QString email = text(body, "email").trimmed().toLower();
            if (!email.isEmpty()) {
                issueCode("email:" + email, purpose, email);
                return ok({}, {{"sentTo", maskEmail(email)}});
            }
            const QString areaCode = text(body, "areaCode");
            const QString phone = digitsOf(text(body, "phoneNumber"));
            if (!phone.isEmpty()) {
                issueCode("phone:" + digitsOf(areaCode) + phone, purpose, areaCode + phone);
                return ok({}, {{"sentTo", maskPhone(areaCode, phone)}});
            }
            return fail(InvalidField, "an e-mail address or a phone number is needed");
        }
        return fail(InvalidField, "unknown purpose");
    }

    QHttpServerResponse resetPassword(const QJsonObject& body)
    {
        const QString password = text(body, "password");
        if (!isPasswordDigest(password))
            return fail(InvalidField, "invalid password");
        const auto account = store_.find(text(body, "identifier"));
        if (!account || !store_.takeCode("user:" + account->userId, "reset", text(body, "verifyCode").trimmed(),
                                         server_.nowMs()))
            return fail(WrongCode, "wrong or expired verification code");
        store_.setPassword(account->userId, hashPassword(password));
        server_.revokeTokens(account->userId);
        server_.log(QStringLiteral("account: password reset for %1").arg(account->userId));
        return ok();
    }

    std::optional<Account> bearer(const QHttpServerRequest& r) const
    {
        const QByteArray auth = DevServer::header(r, "Authorization");
        if (!auth.startsWith("Bearer "))
            return std::nullopt;
        const auto userId = server_.verifyToken(QString::fromUtf8(auth.mid(7)), TokenKind::Im);
        return userId ? store_.byUser(*userId) : std::nullopt;
    }

    QHttpServerResponse getTwoStep(const QHttpServerRequest& r)
    {
        const auto account = bearer(r);
        if (!account)
            return DevServer::errorReply(QHttpServerResponder::StatusCode::Unauthorized, "sign in first");
        return DevServer::jsonReply({{"on", account->twoStep}, {"hint", account->hint}});
    }

    QHttpServerResponse putTwoStep(const QHttpServerRequest& r)
    {
        const auto account = bearer(r);
        if (!account)
            return DevServer::errorReply(QHttpServerResponder::StatusCode::Unauthorized, "sign in first");
        const auto body = DevServer::jsonBody(r);
        if (!body || !body->value("on").isBool())
            return DevServer::errorReply(QHttpServerResponder::StatusCode::BadRequest, "bad request");
        if (!verifyPassword(text(*body, "password"), account->passwordHash))
            return DevServer::errorReply(QHttpServerResponder::StatusCode::Forbidden, "wrong password");
        const bool on = body->value("on").toBool();
        store_.setTwoStep(account->userId, on, text(*body, "hint"));
        return DevServer::jsonReply({{"on", on}, {"hint", on ? text(*body, "hint") : QString()}});
    }

    DevServer& server_;
    AccountStore store_;
};

} // namespace

void installAccountModule(DevServer& server)
{
    auto* module = new AccountModule(server);
    if (!module->install())
        delete module;
}

} // namespace devserver
