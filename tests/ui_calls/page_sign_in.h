#pragma once

// Signing in as a user does: an account with an e-mail and a password on the
// development server, then the real sign-in page filled in and submitted.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "server/account/account_store.h"
#include "server/account/password_hash.h"
#include "src/api/app_config.h"
#include "src/im/im.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_page.h"
#include "tests/support/await.h"

namespace kesh::test {

// An account that signs in with the e-mail and password.
inline void addPasswordAccount(devserver::DevServer& server, const QString& user, const QString& email,
                               const QByteArray& password)
{
    devserver::AccountStore accounts(server);
    ASSERT_TRUE(accounts.createSchema());
    devserver::Account account;
    account.userId = user;
    account.email = email;
    // The client sends the MD5 of the password; the server keeps a hash of that.
    account.passwordHash = devserver::hashPassword(
        QString::fromLatin1(QCryptographicHash::hash(password, QCryptographicHash::Md5).toHex()));
    ASSERT_TRUE(accounts.insert(account));
}

// Fills in the sign-in page and submits it; returns once the IM service is
// signed in and ready.
inline void signInOnThePage(im::Im& im, const QString& email, const QString& password)
{
    ui::setAuthDeps(ui::defaultAuthDeps());
    api::AppConfig::I().reset();
    ui::AuthPage page(std::nullopt, false, {});
    page.resize(480, 760);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The page loads the server's sign-in options first.
    ASSERT_TRUE(QTest::qWaitFor([] { return api::AppConfig::I().lastLoadMs() > 0; }, 10000));
    if (page.mode() != ui::AuthPage::Mode::password)
        page.findChild<QPushButton*>(QStringLiteral("mode-password"))->click();
    QTest::keyClicks(page.accountField(), email);
    QTest::keyClicks(page.passwordField(), password);
    auto submitting = page.submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return im.signedIn() && im.ready(); }, 30000))
        << "not signed in; the page is busy: " << page.busy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return submitting.isReady(); }, 10000));
}

} // namespace kesh::test
