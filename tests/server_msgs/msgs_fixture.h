/*
 * Gives the message tests a running server with four users, a clock that the test moves by hand,
 * and helpers for requests, messages and groups. Requests travel over real HTTPS and notices over
 * a real web socket, while messages and groups are put straight into the IM module and its store,
 * so a test can build its state without using the endpoints it checks. Setup has to finish before
 * the helpers are used, since biz() and the listener depend on the tokens issued there.
 */
#pragma once

#include "server/im/im_module.h"
#include "server/msgs/msgs_module.h"
#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>

#include <memory>

namespace kesh::test {

// One user's push connection, keeping the business notices it receives.
class NoticeListener {
public:
    // Blocks until the server has accepted the token, for up to 10 seconds each for the connection
    // and for the login. A timeout is not reported here, so a test has to check ready() before it
    // relies on notices.
    NoticeListener(const DevServerFixture& fixture, const QString& token)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The default configuration does not know the fixture's CA, so it is added before open()
        // or the TLS handshake would fail.
        tls.addCaCertificates(QSslCertificate::fromPath(fixture.caCertPath(), QSsl::Pem));
        socket_.setSslConfiguration(tls);
        // Connected before open(), so no early frame is lost. Frames of other types are dropped.
        // The socket is also the context object, and it is declared after the two lists, so it is
        // destroyed before the lists that the handler writes to.
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_, [this](const QString& text) {
            const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
            if (frame.value("type") == QJsonValue("authOk"))
                ready_ = true;
            else if (frame.value("type") == QJsonValue("notice"))
                notices.append(frame.value("data").toObject());
            else if (frame.value("type") == QJsonValue("newMsg"))
                messages.append(frame.value("data").toObject());
        });
        socket_.open(QUrl(fixture.wssBase() + "/im-ws"));
        // A text frame can be sent only on an open connection, hence the wait before the login
        // frame.
        if (QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 10000))
            socket_.sendTextMessage(QStringLiteral(R"({"type":"auth","token":"%1","platformID":3})").arg(token));
        (void)QTest::qWaitFor([&] { return ready_; }, 10000);
    }
    bool ready() const { return ready_; }

    // Waits for a notice of the key and gives its data.
    std::optional<QJsonObject> waitNotice(const QString& key)
    {
        // The wait runs the event loop, which is what lets the socket deliver frames. Notices that
        // arrived earlier are found at once. They are not removed, and the loop does not stop at
        // the first match, so the newest notice of the key wins and a second call can return the
        // same one. A timeout gives an empty optional.
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor([&] {
            for (const QJsonObject& n : notices)
                if (n.value("key").toString() == key)
                    found = n.value("data").toObject();
            return found.has_value();
        }, 10000);
        return found;
    }

    QList<QJsonObject> notices;
    // Data of the newMsg frames in order of arrival.
    QList<QJsonObject> messages;

private:
    QWebSocket socket_;
    bool ready_ = false;
};

class MsgsServerTest : public testing::Test {
protected:
    explicit MsgsServerTest(bool persistent = false) : fixture(persistent) {}

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(fixture.ok());
        setUpServer();
    }

    // Users, tokens and the injected clock of a freshly started server.
    void setUpServer()
    {
        for (const char* u : {"alice", "bob", "carol", "dave"}) {
            // The nickname is the id in capitals, "alice" becoming "ALICE", so a test can tell the
            // two fields apart.
            fixture.server().createUser(u, QString::fromLatin1(u).toUpper());
            tokens[u] = fixture.server().issueToken(u, devserver::TokenKind::Im);
        }
        // The clock reads the member on each call, so a plain "now += 10" in a test takes effect
        // at once. A restarted server needs this call again.
        fixture.server().setClock([this] { return now; });
    }

    // Looked up on each call and not stored, so a test does not hold on to the module of a server
    // that was stopped.
    devserver::ImModule& im() { return *devserver::ImModule::of(fixture.server()); }

    // An empty user sends no Authorization header at all, which is how tests ask without a login.
    // For GET and DELETE the body argument is ignored.
    HttpAnswer biz(const QString& user, const QByteArray& verb, const QString& path, const QJsonObject& body = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!user.isEmpty())
            headers.append({"Authorization", "Bearer " + tokens.value(user).toUtf8()});
        const QByteArray payload = verb == "GET" || verb == "DELETE" ? QByteArray()
                                                                     : QJsonDocument(body).toJson(QJsonDocument::Compact);
        return http.request(verb, fixture.httpsBase() + "/biz" + path, payload, headers);
    }

    // Sends the bytes as they are, for bodies that a QJsonObject cannot express, such as "[1]" or
    // broken JSON.
    HttpAnswer rawPost(const QString& user, const QString& path, const QByteArray& body)
    {
        return http.request("POST", fixture.httpsBase() + "/biz" + path, body,
                            {{"Authorization", "Bearer " + tokens.value(user).toUtf8()}});
    }

    // A group with the owner first, then members with their roles.
    QString makeGroup(const QString& groupId, const QString& owner, const QList<std::pair<QString, int>>& members)
    {
        // The rows are written directly, so no endpoint checks them. The owner gets role 100, and
        // the result is the conversation id: "g1" becomes "sg_g1".
        devserver::ImStore& store = im().store();
        store.run("INSERT INTO im_groups (group_id, owner_id, creator_id, create_time) VALUES (?, ?, ?, ?)",
                  {groupId, owner, owner, now});
        store.run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time) VALUES (?, ?, 100, ?)",
                  {groupId, owner, now});
        for (const auto& [user, role] : members)
            store.run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time) VALUES (?, ?, ?, ?)",
                      {groupId, user, role, now});
        return "sg_" + groupId;
    }

    // Delivers a message from sender into a one-to-one chat (to a user id) or
    // a group (to "sg_…"); element is the element of the content type.
    QJsonObject send(const QString& from, const QString& to, int contentType, const QString& elementKey,
                     const QJsonObject& element, const QString& ex = {})
    {
        // A fresh id for each message, as 32 hex digits without braces or dashes.
        QJsonObject m{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                      {"contentType", contentType},
                      {elementKey, element},
                      {"ex", ex}};
        if (to.startsWith("sg_")) {
            m["sessionType"] = 3;
            // Cuts the prefix off again, since the message names the bare group: "sg_g1" becomes
            // "g1".
            m["groupID"] = to.mid(3);
        } else {
            m["sessionType"] = 1;
            m["recvID"] = to;
        }
        // Goes to the module without HTTP or a token. Tests use the clientMsgID and seq of the
        // returned message to refer to it later.
        return im().deliver(m, from);
    }

    QJsonObject sendText(const QString& from, const QString& to, const QString& text, const QString& ex = {})
    {
        return send(from, to, 101, "textElem", {{"content", text}}, ex);
    }

    static QString conv(const QString& a, const QString& b) { return devserver::singleConversationId(a, b); }

    // UTC with milliseconds, so 0 becomes "1970-01-01T00:00:00.000Z" and no precision is lost
    // against the clock.
    static QString iso(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

    DevServerFixture fixture;
    // Must stay below fixture: members are initialised in order of declaration, and this one asks
    // the fixture for its certificate path.
    HttpClient http{fixture.caCertPath()};
    QHash<QString, QString> tokens;
    // Starts at the real time and then stands still until the test changes it, so times can be
    // compared exactly.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
};

} // namespace kesh::test
