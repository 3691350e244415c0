// View-once media on the chat page: which taps open the viewer, what the
// viewer may do, and what opening leaves behind in the burn store.
#include <stdexcept>

#include "src/im/burn/burn.h"
#include "src/im/burn/burn_screen.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/ui/chat/chat_once.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "tests/support/await.h"
#include "tests/ui_chat_once/once_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

// The burn store's clock is pinned to this value, so the deadline that opening sets can be
// compared exactly, however long the test runs.
constexpr qint64 kOnceNow = 1'800'000'000'000;

// The page over FakeChat with a real burn store deciding what may be opened.
class OnceOpenTest : public ::testing::Test, public OncePage {
protected:
    void SetUp() override
    {
        // Media addresses point at an unused loopback port.
        qputenv("KESH_SERVER", "127.0.0.1:9");
        im::Burn::Deps d;
        // The lambda reads signedIn on each call, so a test can sign the user out after the store
        // has been built.
        d.currentUserID = [this]() -> std::optional<QString> {
            return signedIn ? std::optional<QString>(kMe) : std::nullopt;
        };
        d.clock = [] { return kOnceNow; };
        burn = std::make_unique<im::Burn>(std::move(d));
        burn->attach(kMe);
    }
    // Viewers are closed while the page still exists. The page must then go here, not in the
    // destructor: burn is a member of the derived class and would be destroyed before page, which
    // sits in the OncePage base and whose deps hold a raw pointer to burn.
    void TearDown() override
    {
        for (viewer::MediaViewer* v : shownViewers())
            viewer::closeMediaViewer(v);
        page.reset();
    }
    void openWith(QList<openim::Message> history)
    {
        // The history has to be in place before open(), which waits until the page holds as many
        // messages as chat.history.
        chat.history = std::move(history);
        ChatDeps deps = chat.deps();
        im::Burn* b = burn.get();
        deps.canOpenOnce = [b](const openim::Message& m) { return b->canOpenOnce(m); };
        deps.openedOnce = [b](const openim::Message& m) { return b->openedOnce(m); };
        open(FakeChat::conversation(), std::move(deps));
    }
    ChatOnce& once() const { return *page->wiring().once(); }

    bool signedIn = true;
    std::unique_ptr<im::Burn> burn;
};

// The first case is the one that opens. Each of the others changes a single condition of it, so a
// failure points at that condition.
TEST_F(OnceOpenTest, OnlyOthersUnopenedMediaOpensOnTapOutsideSelection)
{
    struct Case {
        const char* name;
        const char* from;
        bool openedBefore;
        bool signedIn;
        bool selecting;
        bool opens;
    };
    const Case cases[] = {
        {"others, not opened", "bob", false, true, false, true},
        {"my own", "me", false, true, false, false},
        {"already opened here", "bob", true, true, false, false},
        {"signed out", "bob", false, false, false, false},
        {"selection mode", "bob", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand so that every case gets a new burn store. The cases share the message id
        // "once", and a record left by one would otherwise block the next.
        SetUp();
        // SetUp() does not restore this flag, so it is assigned for every case; otherwise "signed
        // out" would carry over into "selection mode".
        signedIn = c.signedIn;
        const openim::Message media = onceMedia(QStringLiteral("once"), QString::fromLatin1(c.from), 1);
        // The opening is recorded in the store directly, before the page exists, so the page meets
        // the message as already opened.
        if (c.openedBefore) {
            ASSERT_TRUE(burn->openedOnce(media));
        }
        // The extra text gives selection mode a row to start from, so that the tapped picture is
        // not picked beforehand.
        openWith({text(QStringLiteral("hi"), kBob, at(0)), media});
        ASSERT_NE(row(QStringLiteral("once")), nullptr);
        if (c.selecting)
            page->wiring().menus()->actions().select(QStringLiteral("hi"));
        tap(QStringLiteral("once"));
        EXPECT_EQ(shownViewers().size(), c.opens ? 1 : 0);
        EXPECT_EQ(once().opening(), c.opens);
        EXPECT_EQ(im::SecureScreen::held(), c.opens);
        if (c.selecting) {
            // The tap picked the row instead.
            EXPECT_TRUE(state().picked.contains(QStringLiteral("once")));
        }
        if (!c.opens) {
            EXPECT_EQ(burn->isOpened(QStringLiteral("once")), c.openedBefore);
        } else {
            // Nothing is recorded while the viewer is open.
            EXPECT_FALSE(burn->isOpened(QStringLiteral("once")));
            ASSERT_EQ(shownViewers().size(), 1);
            viewer::closeMediaViewer(shownViewers().first());
            // The record is written as the opening winds up after the viewer closes, so the store
            // is read once opening() has dropped.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !once().opening(); }, 5000));
            EXPECT_TRUE(burn->isOpened(QStringLiteral("once")));
        }
        // The framework runs TearDown() again after the loop; with no viewer shown and page
        // already null, that second run does nothing.
        TearDown();
    }
}

TEST_F(OnceOpenTest, APictureOpensOnceWithoutSavingAndBurnsWhenClosed)
{
    openWith({text(QStringLiteral("hi"), kBob, at(0)), onceMedia(QStringLiteral("pic"), kBob, 1)});
    const qint64 tickBefore = burn->tick();
    tap(QStringLiteral("pic"));
    ASSERT_EQ(shownViewers().size(), 1);
    auto* viewer = qobject_cast<viewer::ImageViewerPage*>(shownViewers().first());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->frame()->saveButton(), nullptr);
    EXPECT_TRUE(im::SecureScreen::held());

    // A second tap while it is open opens nothing more.
    tap(QStringLiteral("pic"));
    EXPECT_EQ(shownViewers().size(), 1);

    viewer::closeMediaViewer(viewer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !once().opening(); }, 5000));
    EXPECT_FALSE(im::SecureScreen::held());
    EXPECT_TRUE(burn->isOpened(QStringLiteral("pic")));
    // Its timer is due at once: the next sweep removes it.
    ASSERT_TRUE(burn->timerOf(QStringLiteral("pic")).has_value());
    // The timer gets no grace period: opened at kOnceNow, its deadline is kOnceNow as well.
    EXPECT_EQ(burn->timerOf(QStringLiteral("pic"))->deadline, kOnceNow);
    EXPECT_GT(burn->tick(), tickBefore);

    // Opened: the bubble no longer opens.
    state().flush();
    tap(QStringLiteral("pic"));
    EXPECT_TRUE(shownViewers().isEmpty());
    EXPECT_FALSE(once().opening());
}

TEST_F(OnceOpenTest, AVideoOpensInTheVideoViewerWithoutSaving)
{
    openWith({onceMedia(QStringLiteral("clip"), kBob, 1, true)});
    tap(QStringLiteral("clip"));
    ASSERT_EQ(shownViewers().size(), 1);
    auto* viewer = qobject_cast<viewer::VideoPage*>(shownViewers().first());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->frame()->saveButton(), nullptr);
    viewer::closeMediaViewer(viewer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !once().opening(); }, 5000));
    EXPECT_TRUE(burn->isOpened(QStringLiteral("clip")));
}

TEST_F(OnceOpenTest, AFailingViewerReleasesTheHoldAndRecordsNothing)
{
    openWith({onceMedia(QStringLiteral("pic"), kBob, 1)});
    const openim::Message media = state().messages.first();
    // The replacement receives a raw viewer pointer and deletes it before throwing, so no widget
    // is left over to be counted by shownViewers().
    once().setShowViewer([](QWidget*, viewer::MediaViewer* viewer) -> QCoro::Task<> {
        delete viewer;
        throw std::runtime_error("no viewer");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of travelling through the awaited task.
        co_return;
    });
    // Started directly, not with a tap, so that the test holds the task and can see the exception
    // come out of it.
    auto opening = ChatOnce::open(QPointer<ChatOnce>(&once()), media);
    EXPECT_THROW(test::await(std::move(opening)), std::runtime_error);
    EXPECT_FALSE(once().opening());
    EXPECT_FALSE(im::SecureScreen::held());
    EXPECT_FALSE(burn->isOpened(QStringLiteral("pic")));

    // The guard is free again: the real viewer opens on the next tap.
    once().setShowViewer({});
    tap(QStringLiteral("pic"));
    EXPECT_EQ(shownViewers().size(), 1);
}

} // namespace
} // namespace kesh::ui::chat::testing
