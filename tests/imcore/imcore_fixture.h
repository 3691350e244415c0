/*
 * Gives the core tests a running server and three known users. SetUp creates the accounts, their
 * tokens, one core and one empty data folder each, but signs nobody in. A test calls signIn for
 * the users it needs, and TearDown shuts the cores down.
 */
#pragma once

#include "tests/imcore/core_client.h"
#include "openim/core/listener_events.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace ev = openim::events;

namespace kesh::test {

// Writes bytes to path and gives the path back.
inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    // The file is closed when f goes out of scope, so the bytes are written out by the time the
    // caller uses the path.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}

// The development server in-process and up to three users, each driving its
// own copy of the core library through the C functions.
class ImCoreTest : public ::testing::Test {
protected:
    struct User {
        QString id;
        QString token;
        std::unique_ptr<CoreClient> core;
        std::unique_ptr<QTemporaryDir> data;
    };

    explicit ImCoreTest(bool persistent = false) : server_(persistent) {}

    void SetUp() override
    {
        ASSERT_TRUE(server_.ok());
        server_.exportEnvironment();
        const char* names[] = {"alice", "bob", "carol"};
        for (int i = 0; i < 3; ++i) {
            User& u = users_[i];
            u.id = QString::fromLatin1(names[i]);
            ASSERT_TRUE(server_.server().createUser(u.id, u.id.toUpper()));
            u.token = server_.server().issueToken(u.id, devserver::TokenKind::Im);
            // Each user gets a different index, 0 to 2, and with it a separate client.
            u.core = std::make_unique<CoreClient>(i);
            u.data = std::make_unique<QTemporaryDir>();
        }
    }

    void TearDown() override
    {
        // This runs before the members are destroyed, so each core is shut down while its data
        // folder still exists. A core may be null, because gtest calls TearDown even when SetUp
        // stopped early.
        for (User& u : users_) {
            if (u.core)
                u.core->uninit();
        }
    }

    // init + login, waiting for the push connection to come up.
    void signIn(User& u)
    {
        ASSERT_TRUE(u.core->init(server_.httpsBase() + "/im-api", server_.wssBase() + "/im-ws", u.data->path()));
        const CoreResult r = u.core->login(u.id, u.token);
        ASSERT_TRUE(r.ok()) << r.code << " " << r.message.toStdString();
        // Returning only after both events means a test starts with the connection up and the
        // first sync finished.
        ASSERT_TRUE(u.core->waitEvent(ev::ConnectSuccess)) << "no connect success for " << u.id.toStdString();
        ASSERT_TRUE(u.core->waitEvent(ev::SyncFinish)) << "no sync finish for " << u.id.toStdString();
    }

    static QString single(const QString& a, const QString& b)
    {
        // The smaller id comes first, so both sides get the same conversation: alice and bob give
        // "si_alice_bob" in either order.
        return a < b ? "si_" + a + "_" + b : "si_" + b + "_" + a;
    }

    static QStringList ids(const QJsonArray& messages)
    {
        QStringList out;
        for (const QJsonValue& m : messages)
            out << m.toObject().value("clientMsgID").toString();
        return out;
    }

    DevServerFixture server_;
    User users_[3];
    User& alice = users_[0];
    User& bob = users_[1];
    User& carol = users_[2];
};

} // namespace kesh::test
