/*
 * Swaps the services in ui::AuthDeps for lambdas that log requests in calls and answer from fields
 * the test fills beforehand. install() publishes the object through the static current() and then
 * hands the lambdas to setAuthDeps(); they look the object up again on each call, so one fake
 * serves at a time. The destructor undoes both steps, so the object has to outlive whatever still
 * uses the dependencies.
 */
#pragma once

#include <QJsonObject>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

#include "src/api/auth_api.h"
#include "src/ui/auth/auth_deps.h"
#include "src/util/observable.h"

namespace kesh::test {

// One recorded call of the account API or of Im.
struct AuthCall {
    QString what;
    QStringList args;
    // Filled by sendCode alone; the other recorded calls leave it empty and list their values in
    // args, in parameter order.
    QJsonObject body;
};

// Fake services behind the sign-in pages: every call is recorded and answered
// as the test sets up.
struct FakeAuth {
    Observable<api::PublicConfig> config;
    QList<AuthCall> calls;
    // A null pointer lets the call succeed. A set one is rethrown on each later login until the
    // test clears it; the four below work the same way for their calls.
    std::exception_ptr loginFailure;
    std::exception_ptr registerFailure;
    std::exception_ptr resetFailure;
    std::exception_ptr signInFailure;
    std::exception_ptr sendFailure;
    QString sentTo;
    bool signInTaken = true;
    int loads = 0;
    // Empty until loadConfig first runs, so a test can tell "not called" from "called with false".
    std::optional<bool> lastForce;

    api::AuthResult result{QStringLiteral("u1"), QStringLiteral("im"), QStringLiteral("chat")};

    static FakeAuth*& current()
    {
        static FakeAuth* f = nullptr;
        return f;
    }

    QList<AuthCall> callsOf(const QString& what) const
    {
        QList<AuthCall> out;
        for (const auto& c : calls)
            if (c.what == what)
                out.append(c);
        return out;
    }

    void install()
    {
        current() = this;
        ui::AuthDeps d;
        // Without captures the coroutine does not depend on the closure's lifetime, and its
        // by-value parameters live in the coroutine frame.
        d.loginWith = [](QString identifier, QString password, QString ticket,
                         QString verifyCode) -> QCoro::Task<api::AuthResult> {
            auto* f = FakeAuth::current();
            f->calls.append({QStringLiteral("login"), {identifier, password, ticket, verifyCode}, {}});
            // The call is logged before this check, so refused requests are counted too. The
            // exception travels in the task and surfaces where the page awaits it.
            if (f->loginFailure)
                std::rethrow_exception(f->loginFailure);
            co_return f->result;
        };
        d.sendCode = [](QJsonObject body) -> QCoro::Task<QString> {
            auto* f = FakeAuth::current();
            f->calls.append({QStringLiteral("send"), {}, body});
            if (f->sendFailure)
                std::rethrow_exception(f->sendFailure);
            co_return f->sentTo;
        };
        d.registerAccount = [](QString method, QString email, QString areaCode, QString phoneNumber,
                               QString username, QString verifyCode, QString invitationCode, QString nickname,
                               QString password) -> QCoro::Task<api::AuthResult> {
            auto* f = FakeAuth::current();
            f->calls.append({QStringLiteral("register"),
                             {method, email, areaCode, phoneNumber, username, verifyCode, invitationCode, nickname,
                              password},
                             {}});
            if (f->registerFailure)
                std::rethrow_exception(f->registerFailure);
            co_return f->result;
        };
        d.resetPassword = [](QString identifier, QString password, QString verifyCode) -> QCoro::Task<QJsonObject> {
            auto* f = FakeAuth::current();
            f->calls.append({QStringLiteral("reset"), {identifier, password, verifyCode}, {}});
            if (f->resetFailure)
                std::rethrow_exception(f->resetFailure);
            co_return QJsonObject();
        };
        d.signIn = [](api::AuthResult result, QString account) -> QCoro::Task<bool> {
            auto* f = FakeAuth::current();
            f->calls.append({QStringLiteral("signIn"), {result.userID, result.imToken, result.chatToken, account}, {}});
            if (f->signInFailure)
                std::rethrow_exception(f->signInFailure);
            co_return f->signInTaken;
        };
        d.loadConfig = [](bool force) {
            ++FakeAuth::current()->loads;
            FakeAuth::current()->lastForce = force;
        };
        d.config = []() -> Observable<api::PublicConfig>& { return FakeAuth::current()->config; };
        ui::setAuthDeps(std::move(d));
    }

    ~FakeAuth()
    {
        // Goes before the pointer is cleared, because the lambdas dereference current() without a
        // null check.
        ui::setAuthDeps(ui::AuthDeps{});
        current() = nullptr;
    }
};

} // namespace kesh::test
