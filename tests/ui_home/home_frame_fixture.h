#pragma once

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "src/platform/preferences.h"
#include "src/ui/home/home_page.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui_home/sample_chats.h"

namespace kesh::test {

// What a home frame built in a test reads: the sample chats of "me", a ready
// connection, the tab badges' counts and the tab preferences.
class HomeFrameTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        store = std::make_unique<Preferences>(dir.filePath("prefs.json"));
        prefs = std::make_unique<kesh::home::TabPrefs>(*store);
        chats.set(sampleChats(QDateTime::currentDateTime(), QStringLiteral("me")));
    }
    // The services every frame test gives; tests add their own.
    ui::home::HomeServices frameServices()
    {
        ui::home::HomeServices s;
        s.chats.conversations = &chats;
        s.chats.userID = &user;
        s.chats.ready = &ready;
        s.conn = &conn;
        s.unreadTotal = &unread;
        s.friendRequests = &requests;
        s.groupInvites = &invites;
        s.prefs = prefs.get();
        return s;
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> store;
    std::unique_ptr<kesh::home::TabPrefs> prefs;
    Observable<QList<openim::ConversationInfo>> chats;
    Observable<std::optional<QString>> user{QStringLiteral("me")};
    Observable<bool> ready{true};
    Observable<int> conn{int(ui::home::Conn::connected)};
    Observable<qint64> unread{0}, requests{0}, invites{0};
};

} // namespace kesh::test
