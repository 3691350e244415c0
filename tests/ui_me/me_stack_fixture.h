/*
 * Boots the test server and the client IM stack with Alice signed in, and gives tests a
 * light-themed window to put pages in. SetUp() has to finish before a helper runs, since the
 * helpers lean on the server, the users' tokens and the window it leaves behind. Tests act on the
 * server as a named user over HTTP, or write to its database directly where befriend() does. They
 * then compare what the server keeps with what the client shows or stores.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include "src/api/http_client.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"

namespace kesh::test {

// Alice signed in on the real IM stack; Bob writes to her through the
// server's IM interface. They are not friends until befriend().
class MeStack : public ::testing::Test, protected ImStack {
protected:
    static inline const QString kAlice = QStringLiteral("alice");
    static inline const QString kBob = QStringLiteral("bob");

    MeStack() : ImStack(false) {}

    QWidget* window = nullptr;

    // A failed ASSERT returns at once and leaves window null, which the delete in TearDown()
    // tolerates.
    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({kAlice, kBob}));
        remember(kAlice);
        makeIm(imDeps(), true);
        bootIm();
        ASSERT_TRUE(connectIm());
        window = new QWidget;
        applyTheme(window, buildTheme(Brightness::Light));
        window->resize(420, 900);
    }

    void TearDown() override
    {
        // Pages put in by show() are children of the window, so they are destroyed here while the
        // stack they talk to is still up.
        delete window;
        stopStack();
    }

    template <typename Page>
    Page* show(Page* page)
    {
        // The window takes ownership. setParent() also hides a widget, hence the explicit
        // page->show() below.
        page->setParent(window);
        page->resize(window->size());
        window->show();
        page->show();
        return page;
    }

    // The error code the server answers Bob's one-to-one message to Alice with.
    int bobSends(int contentType)
    {
        QJsonObject message{{"clientMsgID", QUuid::createUuid().toString(QUuid::Id128)},
                            {"contentType", contentType},
                            {"sessionType", 1},
                            {"recvID", kAlice}};
        // 101 sends text; every other content type gets the sound body. Either way the element
        // goes in twice: as a JSON string in content and as an object in its own field.
        if (contentType == 101) {
            message["content"] = R"({"content":"hi"})";
            message["textElem"] = QJsonObject{{"content", "hi"}};
        } else {
            const QJsonObject sound{{"sourceUrl", server.httpsBase() + "/media/x.m4a"}, {"duration", 2}, {"dataSize", 10}};
            message["content"] = QString::fromUtf8(QJsonDocument(sound).toJson(QJsonDocument::Compact));
            message["soundElem"] = sound;
        }
        api::HttpRequest r;
        r.method = "POST";
        r.url = QUrl(server.httpsBase() + "/im-api/msg/send_msg");
        r.headers = {{"token", tokens[kBob].toUtf8()}, {"Content-Type", "application/json"}};
        r.body = QJsonDocument(QJsonObject{{"message", message}}).toJson(QJsonDocument::Compact);
        const api::HttpResponse answer = await(api::sharedHttpClient().send(r));
        EXPECT_EQ(answer.status, 200);
        return QJsonDocument::fromJson(answer.body).object().value("errCode").toInt();
    }

    // The IM server's answer to a user's call (the "data" of its envelope).
    QJsonObject imAs(const QString& user, const QString& path, const QJsonObject& body)
    {
        api::HttpRequest r;
        r.method = "POST";
        r.url = QUrl(server.httpsBase() + "/im-api/" + path);
        r.headers = {{"token", tokens[user].toUtf8()}, {"operationID", "test"}, {"Content-Type", "application/json"}};
        r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        const api::HttpResponse answer = await(api::sharedHttpClient().send(r));
        const QJsonObject envelope = QJsonDocument::fromJson(answer.body).object();
        // ASSERT cannot be used in a function that returns a value, so on an error the test is
        // marked failed and the caller still gets the data, possibly an empty object.
        EXPECT_EQ(envelope.value("errCode").toInt(), 0) << answer.body.toStdString();
        return envelope.value("data").toObject();
    }

    // Friendship is stored per direction, so two rows are written. OR IGNORE skips a row that
    // would break a unique constraint.
    void befriend()
    {
        QSqlQuery q(server.server().db());
        for (const auto& [a, b] : {std::pair{kAlice, kBob}, std::pair{kBob, kAlice}}) {
            q.prepare("INSERT OR IGNORE INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, 0)");
            q.addBindValue(a);
            q.addBindValue(b);
            ASSERT_TRUE(q.exec());
        }
    }

    // Alice's preference map as the server keeps it.
    QJsonObject serverPrefs()
    {
        const api::HttpResponse r = bizAs(kAlice, "GET", "/me/prefs");
        const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
        return envelope.contains("data") ? envelope.value("data").toObject() : envelope;
    }

    std::optional<bool> storedBool(const QString& key) const { return prefs->getBool(key); }

    // A check box reacts only on its indicator and label, so the click goes near the left edge;
    // the centre of a stretched box could miss.
    static void click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2)); }
};

} // namespace kesh::test
