// The account API under "/chat-api" (envelope {"errCode", "errMsg", "data"}),
// and under "/biz/me" the account's two-step switch, password and sign-in
// e-mail address or phone number.
#include "server/account/account_store.h"
#include "server/account/password_hash.h"
#include "server/core/deferred_answer.h"
#include "server/core/dev_server.h"
#include "server/core/rate_window.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <variant>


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
    // CodeStep and PasswordStep serve as answer codes and also as the ticket kind: secondStep
    // stores one of them, and login compares the stored kind with CodeStep to choose the check.
    CodeStep = 20101,
    PasswordStep = 20102,
    TicketInvalid = 20103,
    TooFrequent = 20006,
};

constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;
constexpr qint64 kTicketLifetimeMs = 10 * 60 * 1000;
// One code per account or address and purpose in this time.
constexpr qint64 kResendMs = 60 * 1000;
// Wrong passwords in a row before sign-in pauses for kLockMs.
constexpr int kMaxPasswordFailures = 5;
constexpr qint64 kLockMs = 60 * 1000;
// New accounts from one address are counted over this time.
constexpr qint64 kRegistrationWindowMs = 60 * 60 * 1000;
// Above this many entries, expired rate records are dropped.
constexpr int kPruneAbove = 10000;

// A route's answer: made by finish on the event loop once work (on the
// hashing pool; none for most answers) is done.
struct Reply {
    QFuture<void> work;
    // To be called once: the function made by ready moves the response out, so a second call would
    // return an emptied one.
    std::function<QHttpServerResponse()> finish;
};

// QHttpServerResponse can be moved but not copied, while std::function needs a copyable callable.
// The shared pointer makes the lambda copyable.
Reply ready(QHttpServerResponse response)
{
    auto held = std::make_shared<QHttpServerResponse>(std::move(response));
    return {QtFuture::makeReadyFuture(), [held] { return std::move(*held); }};
}

// extra is merged into the envelope beside data, not inside it, and an equal key there replaces
// the standard one. The HTTP status is 200 here and in fail, so a client tells success by errCode
// 0.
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

Reply failNow(int code, const QString& message, const QJsonObject& data = {})
{
    return ready(fail(code, message, data));
}

QHttpServerResponse tooFrequent(const QString& what, qint64 waitMs)
{
    // Rounds up so that the client is not told to come back too early: 1 ms gives 1 s, 59001 ms
    // gives 60 s.
    const qint64 seconds = (waitMs + 999) / 1000;
    return fail(TooFrequent, QStringLiteral("%1, try again in %2 s").arg(what).arg(seconds),
                {{"retryAfter", seconds}});
}

// A missing key and a value that is not a string both give an empty string. Callers that must tell
// these apart look at the raw value first, as newContactOf does.
QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

// Used in two ways: to strip separators, so "12-34" gives "1234", and as a test, where a text
// equal to its own result holds nothing but digits.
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
    // indexOf gives -1 without an @ and 0 with nothing before it; both show stars alone. Otherwise
    // the first letter stays and three stars stand for the rest, whatever its length.
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return QStringLiteral("***");
    return email.left(1) + QStringLiteral("***") + email.mid(at);
}

QString maskPhone(const QString& areaCode, const QString& phone)
{
    // The space belongs to the area code, so an empty area code leaves no leading blank. Area 49
    // with 1234567 gives "49 ****4567".
    const QString area = areaCode.isEmpty() ? QString() : areaCode + QLatin1Char(' ');
    return area + QStringLiteral("****") + phone.right(4);
}

// A new sign-in address asked for by a contact change.
struct NewContact {
    bool email = false;
    QString value;      // the e-mail address in lower case, or the phone digits
    QString areaCode;   // phone only
    QString target;     // the code target, as sign-up uses it
    QString masked;     // how the answer names it
};

// The address in a contact change body, or why it is refused.
std::variant<NewContact, QString> newContactOf(const QJsonObject& body)
{
    NewContact c;
    // The presence of the key decides, not its value: a body with both kinds is taken as e-mail,
    // and an empty e-mail text is refused below instead of falling through to the phone.
    if (body.contains("email")) {
        if (!body.value("email").isString())
            return QStringLiteral("email must be a text");
        c.email = true;
        // The same trimming and lower-casing as in registerAccount, so that lookups and code
        // targets for one address agree whatever case was typed.
        c.value = text(body, "email").trimmed().toLower();
        static const QRegularExpression emailRe(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        if (c.value.size() > 254 || !emailRe.match(c.value).hasMatch())
            return QStringLiteral("invalid e-mail address");
        c.target = "email:" + c.value;
        c.masked = maskEmail(c.value);
        return c;
    }
    if (!body.value("phoneNumber").isString() || !body.value("areaCode").isString())
        return QStringLiteral("an e-mail address, or an area code and a phone number, are needed");
    c.areaCode = text(body, "areaCode").trimmed();
    c.value = text(body, "phoneNumber");
    static const QRegularExpression areaRe(QStringLiteral("^\\+?[0-9]{1,4}$"));
    if (!areaRe.match(c.areaCode).hasMatch())
        return QStringLiteral("invalid area code");
    if (c.value.isEmpty() || c.value.size() > 20 || digitsOf(c.value) != c.value)
        return QStringLiteral("invalid phone number");
    // The plus is dropped: "+49" and "1234567" give "phone:491234567". contactCode stores the code
    // under this text and contactChange takes it with the same one.
    c.target = "phone:" + digitsOf(c.areaCode) + c.value;
    c.masked = maskPhone(c.areaCode, c.value);
    return c;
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
    // registrationsPerHour is a limit per hour, so it has to go with a window of one hour:
    // changing kRegistrationWindowMs alone would change what the option means.
    explicit AccountModule(DevServer& server)
        : QObject(&server), server_(server), store_(server),
          registrations_(server.options().registrationsPerHour, kRegistrationWindowMs)
    {
        // Password hashing is slow on purpose: it runs here, off the event loop.
        hashing_.setMaxThreadCount(qMax(2, QThread::idealThreadCount() / 2));
    }

    // The schema comes first: when it fails, false is returned before a route has captured this,
    // so the caller can still delete the module. Once a route is registered, the module has to
    // live as long as the server.
    bool install()
    {
        if (!store_.createSchema())
            return false;
        // Registered by hand instead of through post, because registerAccount also needs the
        // caller's address for the hourly limit, and Handler takes just the body.
        server_.http().route("/chat-api/account/register", QHttpServerRequest::Method::Post,
                             [this](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                                 const auto body = DevServer::jsonBody(r);
                                 answer(body ? registerAccount(*body, r.remoteAddress().toString())
                                             : failNow(BadRequest, "the body must be a JSON object"),
                                        std::move(responder));
                             });
        post("/chat-api/account/login", &AccountModule::login);
        post("/chat-api/account/code/send", &AccountModule::sendCode);
        post("/chat-api/account/password/reset", &AccountModule::resetPassword);
        server_.http().route("/biz/me/twostep", QHttpServerRequest::Method::Get,
                             [this](const QHttpServerRequest& r) { return getTwoStep(r); });
        server_.http().route("/biz/me/twostep", QHttpServerRequest::Method::Put,
                             [this](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                                 answer(putTwoStep(r), std::move(responder));
                             });
        server_.http().route("/biz/me/password", QHttpServerRequest::Method::Put,
                             [this](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                                 answer(putPassword(r), std::move(responder));
                             });
        server_.http().route("/biz/me/contact/code", QHttpServerRequest::Method::Post,
                             [this](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                                 answer(contactChange(r, false), std::move(responder));
                             });
        server_.http().route("/biz/me/contact", QHttpServerRequest::Method::Put,
                             [this](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                                 answer(contactChange(r, true), std::move(responder));
                             });
        return true;
    }

private:
    using Handler = Reply (AccountModule::*)(const QJsonObject&);

    void post(const QString& path, Handler handler)
    {
        server_.http().route(path, QHttpServerRequest::Method::Post,
                             [this, handler](const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                                 const auto body = DevServer::jsonBody(r);
                                 answer(body ? (this->*handler)(*body)
                                             : failNow(BadRequest, "the body must be a JSON object"),
                                        std::move(responder));
                             });
    }

    void answer(Reply reply, QHttpServerResponder&& responder)
    {
        answerWhenDone(this, std::move(reply.work), std::move(reply.finish), std::move(responder));
    }

    // Checks secret against stored on the hashing pool, then answers with
    // then(match) on the event loop.
    Reply afterVerify(const QString& secret, const QString& stored, std::function<QHttpServerResponse(bool)> then)
    {
        // The pool job writes the result and finish reads it once the job is done, so the two do
        // not overlap and need no lock. Starting with false means that a result that was not set
        // counts as a mismatch.
        auto match = std::make_shared<bool>(false);
        return {QtConcurrent::run(&hashing_, [secret, stored, match] { *match = verifyPassword(secret, stored); }),
                [match, then = std::move(then)] { return then(*match); }};
    }

    Reply afterHash(const QString& secret, std::function<QHttpServerResponse(QString)> then)
    {
        auto hash = std::make_shared<QString>();
        return {QtConcurrent::run(&hashing_, [secret, hash] { *hash = hashPassword(secret); }),
                [hash, then = std::move(then)] { return then(*hash); }};
    }

    // Drops the records of a rate map whose time has passed.
    static void prune(QHash<QString, qint64>& until, qint64 now)
    {
        // The scan of the whole map runs only above 10000 entries. Dropping an expired record
        // changes no decision, since a missing key reads as 0, which is in the past as well.
        if (until.size() <= kPruneAbove)
            return;
        for (auto it = until.begin(); it != until.end();)
            it = it.value() <= now ? until.erase(it) : std::next(it);
    }

    // Writes the code to the log: this server sends no SMS or e-mail. At most
    // one code per target and purpose in kResendMs: otherwise nothing is sent
    // and the wait in ms is returned.
    std::optional<qint64> issueCode(const QString& target, const QString& purpose, const QString& shownTarget)
    {
        const qint64 now = server_.nowMs();
        // The purpose is part of the key, so a login code does not hold up a reset code for the
        // same account.
        const QString key = target + QLatin1Char('|') + purpose;
        prune(resendAfter_, now);
        // An unknown key gives 0 and passes. After a code at 100000 ms the entry is 160000, so a
        // request at 130000 returns 30000 and one at 160000 is served.
        if (const qint64 next = resendAfter_.value(key); next > now)
            return next - now;
        resendAfter_.insert(key, now + kResendMs);
        const QString code = randomDigits(6);
        store_.putCode(target, purpose, code, now + kCodeLifetimeMs);
        server_.log(QStringLiteral("account: verification code for %1 (%2): %3").arg(shownTarget, purpose, code));
        return std::nullopt;
    }

    // The wait in ms while password sign-in to the account is paused.
    std::optional<qint64> passwordPaused(const QString& userId) const
    {
        const qint64 now = server_.nowMs();
        // A user without an entry gives 0 and so is not paused. The pause is over at the very
        // millisecond stored, the same limit prune uses when it drops entries.
        const qint64 until = pausedUntil_.value(userId);
        if (until > now)
            return until - now;
        return std::nullopt;
    }

    void notePassword(const QString& userId, bool right)
    {
        if (right) {
            wrongPasswords_.remove(userId);
            return;
        }
        const int wrong = wrongPasswords_.value(userId) + 1;
        // Wrong passwords one to four are stored as 1 to 4. The fifth falls through: the count is
        // cleared and a pause of 60 s begins, so after it five more are needed for the next pause.
        if (wrong < kMaxPasswordFailures) {
            wrongPasswords_.insert(userId, wrong);
            return;
        }
        wrongPasswords_.remove(userId);
        const qint64 now = server_.nowMs();
        prune(pausedUntil_, now);
        pausedUntil_.insert(userId, now + kLockMs);
        server_.log(QStringLiteral("account: password sign-in paused for %1").arg(userId));
    }

    QJsonObject signIn(const QString& userId)
    {
        const QString imToken = server_.issueToken(userId, TokenKind::Im);
        return {{"userID", userId},
                {"imToken", imToken},
                {"chatToken", server_.issueToken(userId, TokenKind::Chat, DevServer::tokenLifetimeSeconds, imToken)}};
    }

    QString newUserId()
    {
        // Draws until the ten digits do not start with 0 and no user has them. createAccount uses
        // the id at once on the event loop, so no other sign-up can claim it in between.
        for (;;) {
            const QString id = randomDigits(10);
            if (id.front() != QLatin1Char('0') && !server_.user(id))
                return id;
        }
    }

    Reply registerAccount(const QJsonObject& body, const QString& address)
    {
        const QString method = text(body, "method");
        const QJsonObject user = body.value("user").toObject();
        const QString password = text(user, "password");
        if (!isPasswordDigest(password))
            return failNow(InvalidField, "invalid password");
        Account account;
        QString codeTarget;
        if (method == QLatin1String("email")) {
            account.email = text(body, "email").trimmed().toLower();
            static const QRegularExpression emailRe(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
            if (!emailRe.match(account.email).hasMatch())
                return failNow(InvalidField, "invalid e-mail address");
            if (store_.emailTaken(account.email))
                return failNow(AccountExists, "this e-mail address is already registered");
            codeTarget = "email:" + account.email;
        } else if (method == QLatin1String("phone")) {
            account.areaCode = text(body, "areaCode").trimmed();
            account.phone = text(body, "phoneNumber");
            if (account.phone.isEmpty() || digitsOf(account.phone) != account.phone)
                return failNow(InvalidField, "invalid phone number");
            if (store_.phoneTaken(account.areaCode, account.phone))
                return failNow(AccountExists, "this phone number is already registered");
            // Has to come out as in sendCode, where the code was stored under the same text, with
            // the plus removed from the area code.
            codeTarget = "phone:" + digitsOf(account.areaCode) + account.phone;
        } else if (method == QLatin1String("username")) {
            account.username = text(body, "username").trimmed();
            static const QRegularExpression nameRe(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{2,31}$"));
            if (!nameRe.match(account.username).hasMatch())
                return failNow(InvalidField, "invalid username");
            if (store_.usernameTaken(account.username))
                return failNow(AccountExists, "this username is taken");
        } else {
            return failNow(InvalidField, "unknown sign-up method");
        }
        // Asked before takeCode, so a caller who has to wait has not had the code touched.
        if (const auto wait = registrations_.wait(address, server_.nowMs()))
            return ready(tooFrequent("too many new accounts from this address", *wait));
        const QString code = text(body, "verifyCode").trimmed();
        // codeTarget stays empty for the username method, which has no address to send to, so a
        // code given there is refused.
        if (!code.isEmpty() && (codeTarget.isEmpty() || !store_.takeCode(codeTarget, "register", code, server_.nowMs())))
            return ready(fail(WrongCode, "wrong or expired verification code"));
        // Counted from here; an account that is not made after all does not count.
        registrations_.count(address, server_.nowMs());
        // The count was raised before hashing, so sign-ups from one address that are hashed at the
        // same time already see each other. The lambda takes copies because it runs after this
        // method has returned.
        return afterHash(password, [this, account, method, user, address](QString hash) {
            // createAccount sets this once the account is stored; on its failure answers it stays
            // false and the count is taken back.
            bool made = false;
            QHttpServerResponse reply = createAccount(account, hash, method, user, &made);
            if (!made)
                registrations_.uncount(address);
            return reply;
        });
    }

    QHttpServerResponse createAccount(Account account, const QString& passwordHash, const QString& method,
                                      const QJsonObject& user, bool* made)
    {
        // Checked again: another sign-up may have taken the name while hashing.
        if ((!account.email.isEmpty() && store_.emailTaken(account.email))
            || (!account.phone.isEmpty() && store_.phoneTaken(account.areaCode, account.phone))
            || (!account.username.isEmpty() && store_.usernameTaken(account.username)))
            return fail(AccountExists, "this account is already registered");
        account.userId = newUserId();
        account.passwordHash = passwordHash;
        QString nickname = text(user, "nickname").trimmed();
        // The fallback follows the sign-up method, as registerAccount sets one of the three: the
        // username, the part of the e-mail address before the @, or the last four phone digits.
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
        *made = true;
        return ok(signIn(account.userId));
    }

    // Asks for the proof that the first step did not use: after a password a code (CodeStep),
    // after a code the password (PasswordStep). The ticket ties the next login request to this
    // account, so the client need not send an identifier again.
    QHttpServerResponse secondStep(const Account& account, int kind)
    {
        const QString ticket = store_.putTicket(account.userId, kind, server_.nowMs() + kTicketLifetimeMs);
        // The code can run out before the ticket: if one was sent 40 s ago, issueCode sends none,
        // so the old code has 9 min 20 s left and the new ticket 10 min.
        if (kind == CodeStep) {
            // A code sent moments ago stays the one to enter.
            issueCode("user:" + account.userId, "login2", sentToOf(account));
            return fail(CodeStep, "enter the verification code", {{"ticket", ticket}, {"sentTo", sentToOf(account)}});
        }
        return fail(PasswordStep, "enter your password", {{"ticket", ticket}, {"hint", account.hint}});
    }

    // Checks a password against the account, pausing after repeated wrong ones.
    Reply checkPassword(const Account& account, const QString& password, const QString& wrongText,
                        std::function<QHttpServerResponse(const Account&)> then)
    {
        // Checked before the pool is used, so requests for a paused account cost no hashing.
        if (const auto wait = passwordPaused(account.userId))
            return ready(tooFrequent("too many wrong passwords", *wait));
        // account is copied into the lambda, so then gets it as it was when the check began.
        // notePassword comes before the answer, so the wrong password that reaches the limit
        // starts the pause for the next request.
        return afterVerify(password, account.passwordHash,
                           [this, account, wrongText, then = std::move(then)](bool right) {
                               notePassword(account.userId, right);
                               if (!right)
                                   return fail(WrongCredentials, wrongText);
                               return then(account);
                           });
    }

    Reply login(const QJsonObject& body)
    {
        const QString password = text(body, "password");
        const QString code = text(body, "verifyCode").trimmed();
        const QString ticket = text(body, "ticket");
        const qint64 now = server_.nowMs();

        // The ticket is looked at first because a second-step request carries a code or password
        // as well and would otherwise be taken for a new sign-in. For example, a right password
        // with two-step on gives errCode 20101 and a ticket; the next request brings that ticket
        // and the verifyCode, and gets the tokens.
        if (!ticket.isEmpty()) {
            const auto step = store_.ticket(ticket, now);
            if (!step)
                return failNow(TicketInvalid, "the sign-in has expired, start again");
            const auto account = store_.byUser(step->first);
            if (!account)
                return failNow(TicketInvalid, "the sign-in has expired, start again");
            if (step->second == CodeStep) {
                // A wrong code leaves the ticket in place, so the user can try again until it
                // expires. The purpose "login2" keeps these codes apart from the "login" codes of
                // the first step.
                if (!store_.takeCode("user:" + account->userId, "login2", code, now))
                    return failNow(WrongCode, "wrong or expired verification code");
                store_.dropTicket(ticket);
                return ready(ok(signIn(account->userId)));
            }
            return checkPassword(*account, password, "wrong password", [this, ticket](const Account& a) {
                // Reached only with a right password: a wrong one leaves the ticket and counts
                // towards the pause.
                store_.dropTicket(ticket);
                return ok(signIn(a.userId));
            });
        }

        const auto account = store_.find(text(body, "identifier"));
        if (!password.isEmpty()) {
            if (!account)
                return failNow(WrongCredentials, "wrong account or password");
            return checkPassword(*account, password, "wrong account or password", [this](const Account& a) {
                // Runs only after the password matched. With two-step on, no tokens are issued yet
                // and the code becomes the second proof.
                if (a.twoStep)
                    return secondStep(a, CodeStep);
                return ok(signIn(a.userId));
            });
        }
        // Reached without a password: a request holding both is judged by the password alone.
        if (!code.isEmpty()) {
            if (!account || !store_.takeCode("user:" + account->userId, "login", code, now))
                return failNow(WrongCode, "wrong or expired verification code");
            // The code was the first proof, so two-step now asks for the password, and that answer
            // also carries the user's hint.
            if (account->twoStep)
                return ready(secondStep(*account, PasswordStep));
            return ready(ok(signIn(account->userId)));
        }
        return failNow(BadRequest, "a password or a verification code is needed");
    }

    // Sends a code, or says how long to wait for the next one.
    QHttpServerResponse codeReply(const QString& target, const QString& purpose, const QString& shownTarget,
                                  const QString& maskedTarget)
    {
        // shownTarget goes to the log and maskedTarget to the client. For login and reset the two
        // are the same masked text; for register the log gets the full address.
        if (const auto wait = issueCode(target, purpose, shownTarget))
            return tooFrequent("a code was sent moments ago", *wait);
        return ok({}, {{"sentTo", maskedTarget}});
    }

    Reply sendCode(const QJsonObject& body)
    {
        const QString purpose = text(body, "purpose");
        // These codes belong to the user id, not to the identifier typed, so a code also works
        // with another identifier of the same account. The purposes "login2" and "contact" are
        // refused here; secondStep and contactCode send those.
        if (purpose == QLatin1String("login") || purpose == QLatin1String("reset")) {
            const auto account = store_.find(text(body, "identifier"));
            if (!account)
                return failNow(NoSuchAccount, "no account with this name");
            return ready(codeReply("user:" + account->userId, purpose, sentToOf(*account), sentToOf(*account)));
        }
        // A sign-up has no user id yet, so the code is kept under the address itself, spelled as
        // registerAccount will look it up.
        if (purpose == QLatin1String("register")) {
            const QString email = text(body, "email").trimmed().toLower();
            if (!email.isEmpty())
                return ready(codeReply("email:" + email, purpose, email, maskEmail(email)));
            const QString areaCode = text(body, "areaCode");
            const QString phone = digitsOf(text(body, "phoneNumber"));
            if (!phone.isEmpty())
                return ready(codeReply("phone:" + digitsOf(areaCode) + phone, purpose, areaCode + phone,
                                       maskPhone(areaCode, phone)));
            return failNow(InvalidField, "an e-mail address or a phone number is needed");
        }
        return failNow(InvalidField, "unknown purpose");
    }

    Reply resetPassword(const QJsonObject& body)
    {
        const QString password = text(body, "password");
        if (!isPasswordDigest(password))
            return failNow(InvalidField, "invalid password");
        const auto account = store_.find(text(body, "identifier"));
        // The test for account must stay first, as the call behind it uses account->userId. An
        // unknown account gets the same answer as a wrong code.
        if (!account || !store_.takeCode("user:" + account->userId, "reset", text(body, "verifyCode").trimmed(),
                                         server_.nowMs()))
            return failNow(WrongCode, "wrong or expired verification code");
        const QString userId = account->userId;
        return afterHash(password, [this, userId](QString hash) {
            // These steps run after hashing, on the event loop. The old tokens end with the old
            // password, and clearing the count and the pause lets the new password be used at
            // once, even if 40 s of a pause were left.
            store_.setPassword(userId, hash);
            server_.revokeTokens(userId);
            wrongPasswords_.remove(userId);
            pausedUntil_.remove(userId);
            server_.log(QStringLiteral("account: password reset for %1").arg(userId));
            return ok();
        });
    }

    std::optional<Account> bearer(const QHttpServerRequest& r) const
    {
        const QByteArray auth = DevServer::header(r, "Authorization");
        if (!auth.startsWith("Bearer "))
            return std::nullopt;
        // An Im token is required here. A valid one still gives nothing when the store has no
        // account for its user, and the caller then answers 401.
        const auto userId = server_.verifyToken(QString::fromUtf8(auth.mid(7)), TokenKind::Im);
        return userId ? store_.byUser(*userId) : std::nullopt;
    }

    // The "/biz/me" routes answer with HTTP status codes through errorReply and jsonReply, not
    // with the errCode envelope used under "/chat-api".
    QHttpServerResponse getTwoStep(const QHttpServerRequest& r)
    {
        const auto account = bearer(r);
        if (!account)
            return DevServer::errorReply(QHttpServerResponder::StatusCode::Unauthorized, "sign in first");
        return DevServer::jsonReply({{"on", account->twoStep}, {"hint", account->hint}});
    }

    Reply putTwoStep(const QHttpServerRequest& r)
    {
        const auto account = bearer(r);
        if (!account)
            return ready(DevServer::errorReply(QHttpServerResponder::StatusCode::Unauthorized, "sign in first"));
        const auto body = DevServer::jsonBody(r);
        // isBool refuses a missing "on" and a text such as "true", which toBool would quietly turn
        // into false.
        if (!body || !body->value("on").isBool())
            return ready(DevServer::errorReply(QHttpServerResponder::StatusCode::BadRequest, "bad request"));
        if (const auto wait = passwordPaused(account->userId))
            return ready(DevServer::errorReply(QHttpServerResponder::StatusCode::TooManyRequests,
                                               QStringLiteral("too many wrong passwords, try again in %1 s")
                                                   .arg((*wait + 999) / 1000)));
        const bool on = body->value("on").toBool();
        const QString hint = text(*body, "hint");
        const QString userId = account->userId;
        // The current password is needed to switch two-step on as well as off, and wrong ones
        // count towards the same pause as at sign-in.
        return afterVerify(text(*body, "password"), account->passwordHash, [this, userId, on, hint](bool right) {
            notePassword(userId, right);
            if (!right)
                return DevServer::errorReply(QHttpServerResponder::StatusCode::Forbidden, "wrong password");
            store_.setTwoStep(userId, on, hint);
            return DevServer::jsonReply({{"on", on}, {"hint", on ? hint : QString()}});
        });
    }

    // The current password's digest is checked and the new one hashed on the
    // pool; success ends every sign-in of the account (the other devices, and
    // this one, which signs in again with the new password).
    Reply putPassword(const QHttpServerRequest& r)
    {
        const auto account = bearer(r);
        if (!account)
            return ready(DevServer::errorReply(QHttpServerResponder::StatusCode::Unauthorized, "sign in first"));
        const auto body = DevServer::jsonBody(r);
        if (!body || !isPasswordDigest(text(*body, "password")) || !isPasswordDigest(text(*body, "newPassword")))
            return ready(DevServer::errorReply(QHttpServerResponder::StatusCode::BadRequest,
                                               "password and newPassword must be MD5 digests"));
        if (const auto wait = passwordPaused(account->userId))
            return ready(DevServer::errorReply(QHttpServerResponder::StatusCode::TooManyRequests,
                                               QStringLiteral("too many wrong passwords, try again in %1 s")
                                                   .arg((*wait + 999) / 1000)));
        const QString userId = account->userId;
        const QString current = text(*body, "password");
        const QString fresh = text(*body, "newPassword");
        const QString stored = account->passwordHash;
        auto match = std::make_shared<bool>(false);
        auto hash = std::make_shared<QString>();
        return {QtConcurrent::run(&hashing_,
                                  [current, fresh, stored, match, hash] {
                                      *match = verifyPassword(current, stored);
                                      // With a wrong password nothing is hashed and *hash stays
                                      // empty, so finish has to look at *match before it stores
                                      // anything.
                                      if (*match)
                                          *hash = hashPassword(fresh);
                                  }),
                [this, userId, match, hash] {
                    notePassword(userId, *match);
                    if (!*match)
                        return DevServer::errorReply(QHttpServerResponder::StatusCode::Forbidden, "wrong password");
                    store_.setPassword(userId, *hash);
                    server_.log(QStringLiteral("account: password changed for %1").arg(userId));
                    server_.revokeTokens(userId);
                    return DevServer::jsonReply({});
                }};
    }

    // A flag of the announced configuration ("<dataDir>/config.json"), false when unset.
    bool configFlag(const char* key) const
    {
        // Read again on each call, so an edited file takes effect without a restart. A file that
        // cannot be opened, text that is not a JSON object and a value that is not a bool all give
        // false.
        QFile file(QDir(server_.dataDir()).filePath("config.json"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return QJsonDocument::fromJson(file.read(DevServer::maxJsonBytes)).object().value(QLatin1String(key)).toBool();
    }

    // The other account holding the address, if any.
    std::optional<Account> holderOf(const NewContact& c, const QString& userId) const
    {
        auto holder = c.email ? store_.byEmail(c.value) : store_.byPhone(c.areaCode, c.value);
        // The account's own address does not count as taken, so binding it again passes.
        return holder && holder->userId != userId ? holder : std::nullopt;
    }

    static QHttpServerResponse takenReply(const NewContact& c)
    {
        return DevServer::errorReply(QHttpServerResponder::StatusCode::Conflict,
                                     c.email ? "this e-mail address belongs to another account"
                                             : "this phone number belongs to another account");
    }

    // POST ".../contact/code" (apply false) sends a code to the new address when
    // the configuration asks for one; PUT ".../contact" (apply true) binds it.
    // Both check the account password; binding checks the code when one is asked for.
    Reply contactChange(const QHttpServerRequest& r, bool apply)
    {
        using Status = QHttpServerResponder::StatusCode;
        const auto account = bearer(r);
        if (!account)
            return ready(DevServer::errorReply(Status::Unauthorized, "sign in first"));
        const auto body = DevServer::jsonBody(r);
        if (!body)
            return ready(DevServer::errorReply(Status::BadRequest, "the body must be a JSON object"));
        const auto parsed = newContactOf(*body);
        if (const auto* why = std::get_if<QString>(&parsed))
            return ready(DevServer::errorReply(Status::BadRequest, *why));
        const NewContact contact = std::get<NewContact>(parsed);
        const QString password = text(*body, "password");
        if (password.isEmpty())
            return ready(DevServer::errorReply(Status::BadRequest, "enter your password"));
        if (!isPasswordDigest(password))
            return ready(DevServer::errorReply(Status::BadRequest, "password must be an MD5 digest"));
        // text() would turn a number into an empty code, and the user would be told that the code
        // is wrong; this names the real mistake. Leaving the key out is allowed, as a code is not
        // needed in each case.
        if (body->contains("verifyCode") && !body->value("verifyCode").isString())
            return ready(DevServer::errorReply(Status::BadRequest, "verifyCode must be a text"));
        if (holderOf(contact, account->userId))
            return ready(takenReply(contact));
        if (const auto wait = passwordPaused(account->userId))
            return ready(DevServer::errorReply(Status::TooManyRequests,
                                               QStringLiteral("too many wrong passwords, try again in %1 s")
                                                   .arg((*wait + 999) / 1000)));
        // Read once and carried into the lambda, so an edit of the file during hashing does not
        // change this request.
        const bool needCode = configFlag(contact.email ? "emailCode" : "smsCode");
        const QString code = text(*body, "verifyCode").trimmed().left(32);
        const QString userId = account->userId;
        return afterVerify(password, account->passwordHash, [this, userId, contact, needCode, code, apply](bool right) {
            notePassword(userId, right);
            if (!right)
                return DevServer::errorReply(Status::Forbidden, "wrong password");
            // The two routes part here, after the same checks and the same password: one sends a
            // code, the other goes on to bind.
            if (!apply)
                return contactCode(contact, needCode);
            // Tested after the password, so a wrong password leaves the code untouched for the
            // next try. The target comes from the address in this request, so a code sent to one
            // address does not bind another.
            if (needCode && !store_.takeCode(contact.target, "contact", code, server_.nowMs()))
                return DevServer::errorReply(Status::Forbidden, "wrong or expired verification code");
            // Checked again: a sign-up may have taken the address meanwhile.
            if (holderOf(contact, userId))
                return takenReply(contact);
            const bool stored = contact.email ? store_.setEmail(userId, contact.value)
                                              : store_.setPhone(userId, contact.areaCode, contact.value);
            if (!stored)
                return takenReply(contact);
            server_.log(QStringLiteral("account: sign-in %1 changed for %2")
                            .arg(contact.email ? "e-mail address" : "phone number", userId));
            // Despite its name this is an account, not a time: it is read back so that the answer
            // shows what the store now holds.
            const auto now = store_.byUser(userId);
            QJsonObject identity;
            if (now) {
                if (!now->email.isEmpty())
                    identity.insert("email", now->email);
                identity.insert("areaCode", now->areaCode);
                if (!now->phone.isEmpty())
                    identity.insert("phoneNumber", now->phone);
                if (!now->username.isEmpty())
                    identity.insert("username", now->username);
            }
            return DevServer::jsonReply(identity);
        });
    }

    QHttpServerResponse contactCode(const NewContact& contact, bool needCode)
    {
        if (!needCode)
            return DevServer::jsonReply({{"needCode", false}});
        // The log gets the full address along with the code; the client gets the masked form.
        const QString shown = contact.email ? contact.value : contact.areaCode + contact.value;
        if (const auto wait = issueCode(contact.target, "contact", shown))
            return DevServer::errorReply(QHttpServerResponder::StatusCode::TooManyRequests,
                                         QStringLiteral("a code was sent moments ago, try again in %1 s")
                                             .arg((*wait + 999) / 1000));
        return DevServer::jsonReply({{"needCode", true}, {"sentTo", contact.masked}});
    }

    DevServer& server_;
    AccountStore store_;
    // Gets half the ideal thread count but at least two: eight give four, two give two. A
    // QThreadPool waits for its jobs when it is destroyed; they hold copies and shared results
    // instead of this, so none needs a member that is already gone.
    QThreadPool hashing_;
    // The three maps are used on the event loop and by no pool job, so they need no lock. They
    // live in memory and start empty with each run.
    QHash<QString, qint64> resendAfter_;   // "<target>|<purpose>" -> next code allowed at
    QHash<QString, int> wrongPasswords_;   // user id -> wrong passwords in a row
    QHash<QString, qint64> pausedUntil_;   // user id -> password sign-in paused until
    RateWindow registrations_;             // new accounts per address
};

} // namespace

void installAccountModule(DevServer& server)
{
    // The parent deletes the module together with the server. A failed install has registered no
    // route, so the early delete leaves no handler with a dangling this.
    auto* module = new AccountModule(server);
    if (!module->install())
        delete module;
}

} // namespace devserver
