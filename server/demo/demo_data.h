#pragma once

#include <QList>
#include <QString>

namespace devserver {

class DevServer;

// One demo account: sign in with its username (or e-mail) and the password.
struct DemoAccount {
    QString userId;
    QString username;
    QString email;
    QString nickname;
};

// The demo accounts, all with kDemoPassword.
QList<DemoAccount> demoAccounts();
inline constexpr const char* kDemoPassword = "demo1234";
inline constexpr const char* kDemoGroupId = "1000000100";

// Creates the demo accounts, their friendships, a group of all of them and a
// short history of messages, once: true when it created them, false when they
// were there already (the data is kept) or could not be made (logged).
// Call after the server has started, when every module's tables exist.
bool seedDemo(DevServer& server);

// How to sign in as the demo users, for the server's output.
QString demoSignInText();

} // namespace devserver
