#pragma once

// Im with its feature stores installed, over the real core library and the
// in-process development server; alice is remembered and signs in, bob acts
// through the business API. The process-wide stores are the test's own.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "server/core/dev_server.h"
#include "src/api/biz_api.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/im/admins/group_admins.h"
#include "src/im/channels/channel_book.h"
#include "src/im/folders/folders.h"
#include "src/im/im.h"
#include "src/im/live/device_readers.h"
#include "src/im/moments/moments.h"
#include "src/im/wiring/im_stores.h"
#include "src/platform/credential_store.h"
#include "src/platform/preferences.h"
#include "src/session/session_store.h"
#include "tests/support/await.h"
#include "tests/support/im_stack.h"
#include "tests/support/listener_events.h"

namespace kesh::test {

inline const QString wiringAlice = QStringLiteral("alice");
inline const QString wiringBob = QStringLiteral("bob");

class FixedPosition : public im::PositionReader {
public:
    QCoro::Task<std::optional<api::LiveFix>> fix() override { co_return api::LiveFix{52.52, 13.40, 10}; }
};

class NoBattery : public im::BatteryReader {
public:
    QCoro::Task<std::optional<int>> level() override { co_return std::nullopt; }
};

class ImWiringTest : public ::testing::Test, protected ImStack {
protected:
    // The process-wide stores, made here so each test starts afresh.
    channels::ChannelBook book;
    im::Moments moments;
    folders::Folders folders;
    admins::GroupAdmins admins;
    std::unique_ptr<im::ImStores> stores; // after im: gone before it

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({wiringAlice, wiringBob}));
        Preferences::setInstanceForTesting(prefs.get());
        await(store->set(sessionOf(wiringAlice)));

        makeIm(imDeps());
        im->onSignedOut = [](std::optional<QString>) { return nothing(); };
        im->onSwitchedAccount = [](std::optional<QString>) { return nothing(); };
        bootIm();

        im::ImStores::Deps wiring;
        wiring.channelBook = &book;
        wiring.moments = &moments;
        wiring.folders = &folders;
        wiring.admins = &admins;
        wiring.position = std::make_shared<FixedPosition>();
        wiring.battery = std::make_shared<NoBattery>();
        stores = std::make_unique<im::ImStores>(*im, wiring);
    }

    void TearDown() override
    {
        // The core ends before the stores, the stores before the service.
        stopIm(im.get());
        stores.reset();
        im.reset();
        Preferences::setInstanceForTesting(nullptr);
    }

    // Connects as at start-up and waits until the session is ready.
    void connect() { ASSERT_TRUE(connectIm()); }

    Session sessionOf(const QString& user)
    {
        Session s;
        s.userID = user;
        s.imToken = tokens[user];
        s.chatToken = QStringLiteral("chat");
        s.account = user + QStringLiteral("@example.com");
        return s;
    }

    // The business API as the user's other client uses it.
    api::BizApi biz(const QString& user)
    {
        const QString token = tokens[user];
        return api::BizApi([token] { return token; }, [] { return QString(); });
    }

private:
    static QCoro::Task<> nothing() { co_return; }
};

} // namespace kesh::test
