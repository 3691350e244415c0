#pragma once

// Two users through the real stack: alice through the IM service over the
// real core library, bob through the business API and the IM API; the
// development server in-process with its database in a file, so that it can
// be restarted. Alice's and the server's clocks are the test's.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>

#include "server/im/im_module.h"
#include "server/im/im_store.h"
#include "src/api/biz_api.h"
#include "src/api/http_client.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/im/im.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/listener_events.h"

namespace kesh::test {

class FeaturesStack : public ::testing::Test, protected ImStack {
protected:
    const QString alice = QStringLiteral("alice");
    const QString bob = QStringLiteral("bob");
    const QString chat = QStringLiteral("si_alice_bob");

    QObject context;
    QList<openim::Message> arrived; // what alice's service received, in order
    qint64 aliceNow = QDateTime::currentMSecsSinceEpoch();
    qint64 serverNow = aliceNow;

    void SetUp() override
    {
        useServerClock();
        ASSERT_TRUE(prepareStack({alice, bob}));
        remember(alice);
        im::Im::Deps deps = imDeps();
        deps.nowMs = [this] { return aliceNow; };
        makeIm(deps);
        im->newMessages.listen(&context, [this](const openim::Message& m) { arrived << m; });
        bootIm();
        ASSERT_TRUE(connectIm());
    }

    void TearDown() override { stopStack(); }

    // Each start of the server takes the test's clock again.
    void useServerClock()
    {
        server.server().setClock([this] { return serverNow; });
    }

    api::BizApi bizOf(const QString& user)
    {
        const QString token = tokens[user];
        return api::BizApi([token] { return token; }, [] { return QString(); });
    }

    // A call of the IM API as the user's own client makes it; its "data".
    QJsonValue imCall(const QString& user, const QString& name, const QJsonObject& body)
    {
        api::HttpRequest r;
        r.method = "POST";
        r.url = QUrl(server.httpsBase() + "/im-api/" + name);
        r.headers = {{"token", tokens[user].toUtf8()}, {"Content-Type", "application/json"}};
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const api::HttpResponse answer = await(api::sharedHttpClient().send(r));
        const QJsonObject o = QJsonDocument::fromJson(answer.body).object();
        EXPECT_EQ(o.value("errCode").toInt(-1), 0) << name.toStdString() << ": " << answer.body.toStdString();
        return o.value("data");
    }

    // Bob sends a text to alice as his client would; the stored message.
    QJsonObject bobSends(const QString& text, const QString& ex = {})
    {
        QJsonObject m{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                      {"sendID", bob},
                      {"recvID", alice},
                      {"sessionType", 1},
                      {"contentType", 101},
                      {"textElem", QJsonObject{{"content", text}}},
                      {"ex", ex}};
        return imCall(bob, "msg/send_msg", QJsonObject{{"message", m}}).toObject();
    }

    // The message bodies the server stored under that id.
    QList<QJsonObject> onServer(const QString& clientMsgID)
    {
        QList<QJsonObject> out;
        QSqlQuery q(server.server().db());
        q.prepare("SELECT body FROM im_messages WHERE client_msg_id = ?");
        q.addBindValue(clientMsgID);
        EXPECT_TRUE(q.exec());
        while (q.next())
            out << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        return out;
    }

    // Whether the user still sees the message of that seq in the chat.
    bool visibleTo(const QString& user, qint64 seq)
    {
        return !devserver::ImModule::of(server.server())->store().messagesBySeq(chat, user, seq, seq).isEmpty();
    }

    int arrivedCount(const QString& clientMsgID) const
    {
        return int(std::count_if(arrived.begin(), arrived.end(),
                                 [&](const openim::Message& m) { return m.clientMsgID == clientMsgID; }));
    }
};

} // namespace kesh::test
