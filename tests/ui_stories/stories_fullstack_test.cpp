// Stories over the whole stack as a user reaches them: alice signs in through
// the real sign-in page into the application's home frame; bob's story (a
// generated picture, "warm", a text) shows in the title bar's header, whose
// faces open the row above the chat list; his unseen ring opens the viewer,
// the server lists alice as a viewer and her 👍 reaches bob as a story reply.
// Then her own ring starts the editor and bob's feed holds what she publishes
// with its filter and text.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "server/stories/demo_stories.h"
#include "src/i18n/i18n.h"
#include "src/stories/story_store.h"
#include "src/ui/home/home_page.h"
#include "src/ui/stories/stories_header.h"
#include "src/ui/stories/stories_loader.h"
#include "src/ui/stories/stories_pull.h"
#include "src/ui/stories/stories_row.h"
#include "src/ui/stories/story_editor_page.h"
#include "src/ui/stories/story_viewer_bars.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"

#include <QAbstractScrollArea>
#include <QJsonArray>
#include <QToolButton>

namespace kesh::test {
namespace {

using ui::stories::StoriesHeader;
using ui::stories::StoriesRow;
using ui::stories::StoryViewerPage;

// Extends the chat fixture with a friendship between alice and bob, the story editor and a home
// frame that has the stories wired in. The picker, the editor hook, the store and the expanded
// flag belong to the process, not to the fixture, so TearDown has to reset them for the next test.
class StoriesFullStack : public ChatFullStack {
protected:
    void SetUp() override
    {
        ChatFullStack::SetUp();
        // A fatal failure in the base SetUp ends only that function, so without this check the
        // set-up would go on with a stack that is not running.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(befriendAliceAndBob());
        ASSERT_TRUE(storiesFiles.isValid());
        ui::stories::installStoryEditor();
    }
    void TearDown() override
    {
        ui::stories::storyMediaPicker() = storiesFormerPicker;
        ui::stories::storyEditorHook() = {};
        ChatFullStack::TearDown();
        // The feed and the expanded flag would outlast this test; the next one must start with no
        // stories and the row closed.
        kesh::stories::storyStore().clear();
        kesh::stories::storiesExpanded().set(false);
    }

    // The application's home frame with the stories wired as at start-up,
    // pushed over the signed-in root.
    ui::home::HomePage* showHomeFrame()
    {
        ui::home::HomeServices services = ui::home::HomeServices::fromIm();
        // The services take factories, so each call makes a new widget. The loader around the row
        // is what fetches the feed.
        services.chats.storiesRow = [] { return new ui::stories::StoriesLoader(new StoriesRow(false)); };
        services.chats.storyPullOpensRow = &ui::stories::storyPullOpensRow;
        services.chats.storiesPull = [](QAbstractScrollArea* list) { new ui::stories::StoriesPull(list, list); };
        services.storiesHeader = [] { return new StoriesHeader; };
        // Only the address is handed over, so moments has to outlive the frame.
        services.momentsShown = &moments.tabShown;
        services.untilFirstFrame = {};
        auto* frame = new ui::home::HomePage(chatAlice, std::move(services));
        // The push is a task, kept in a member so that it lives on after this method returns.
        storiesPushing = std::make_unique<QCoro::Task<QVariant>>(ui::push(app->currentRootPage(), frame));
        // Gives null when the frame is not on top within 10 seconds, which the caller has to
        // check.
        return QTest::qWaitFor([&] { return topPage() == frame; }, 10000) ? frame : nullptr;
    }

    // A point of the header over the part, or none.
    static std::optional<QPoint> headerPart(StoriesHeader* header, StoriesHeader::Part part)
    {
        // Walks along the middle of the header in steps of 2 pixels and returns the leftmost hit.
        // A header 100 wide is tried at x = 0, 2, up to 98; one with no width gives none.
        for (int x = 0; x < header->width(); x += 2)
            if (header->partAt(QPoint(x, header->height() / 2)) == part)
                return QPoint(x, header->height() / 2);
        return std::nullopt;
    }

    QTemporaryDir storiesFiles;
    std::unique_ptr<QCoro::Task<QVariant>> storiesPushing;
    // Read when the fixture is constructed, before the test body puts in its own picker, so
    // TearDown can restore the one that was there.
    ui::stories::StoryMediaPicker storiesFormerPicker = ui::stories::storyMediaPicker();
};

// The two halves share one sign-in and one home frame. The second needs alice to have no story
// yet, since her own ring starts the editor only then.
TEST_F(StoriesFullStack, AFriendsStoryIsWatchedAndAnsweredAndAliceLikewisePublishesOne)
{
    const QString picture = devserver::stories::samplePicture(server.server(), QColor(250, 140, 80), QColor(90, 30, 140), 3);
    const QJsonObject body{
        {"media", QJsonObject{{"type", "img"}, {"url", picture}, {"w", 720}, {"h", 1280}}},
        {"filter", "warm"},
        {"overlays", QJsonArray{QJsonObject{{"kind", "text"}, {"text", "Hello from Bob"}, {"x", 0.5}, {"y", 0.3},
                                            {"scale", 1}, {"rot", 0}}}},
        {"visibility", QJsonObject{{"mode", "public"}}}};
    // Posted before alice signs in, so the story is already on the server when her client first
    // asks for the feed.
    const api::HttpResponse posted = bizAs(chatBob, "POST", "/stories", body);
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QString storyID = QJsonDocument::fromJson(posted.body).object().value("id").toString();
    // Bob's client has to be running before the reaction is sent, as his side is where the reply
    // is awaited.
    peer = &startPeer(chatBob);

    signInThroughThePage();
    if (HasFatalFailure())
        return;
    ui::home::HomePage* frame = showHomeFrame();
    ASSERT_NE(frame, nullptr);

    // The header shows bob's face once the feed is in; a tap on the faces opens the row.
    StoriesHeader* header = frame->findChild<StoriesHeader*>();
    ASSERT_NE(header, nullptr);
    std::optional<QPoint> heads;
    // The assignment inside the condition keeps the point found by the successful scan, and that
    // point is the one clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return header->isVisible() && (heads = headerPart(header, StoriesHeader::Part::heads)).has_value();
    }, 20000)) << "bob's face in the title bar";
    QTest::mouseClick(header, Qt::LeftButton, {}, *heads);
    StoriesRow* row = frame->findChild<StoriesRow*>();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible() && row->height() > 0; }, 5000)) << "the row opens";
    // Guards the first() calls on the friends list that follow.
    ASSERT_FALSE(kesh::stories::storyStore().feed().friends.isEmpty());
    const api::StoryGroup bobs = kesh::stories::storyStore().feed().friends.first();
    EXPECT_EQ(bobs.user, chatBob);
    EXPECT_TRUE(bobs.unseen) << "his ring is drawn unseen";

    // His ring opens the viewer; alice starts typing, which holds the story.
    const QPoint ring(StoriesRow::kPadding + StoriesRow::kItemWidth + StoriesRow::kItemWidth / 2, row->height() / 2);
    ASSERT_EQ(row->itemAt(ring), 0);
    QTest::mouseClick(row, Qt::LeftButton, {}, ring);
    StoryViewerPage* viewer = waitTop<StoryViewerPage>(5000);
    ASSERT_NE(viewer, nullptr);
    // Focus is set before the wait for the picture, so the hold is in place when the story becomes
    // ready and it cannot run out during the slow checks below.
    viewer->replyBar()->field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->ready(); }, 20000));
    EXPECT_FALSE(viewer->failed()) << "the picture came from the server";
    // The view is reported apart from the page opening, so the server is asked again, as bob,
    // until alice appears or 10 seconds pass.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const api::HttpResponse r = bizAs(chatBob, "GET", "/stories/" + storyID + "/viewers");
        const QJsonArray viewers = QJsonDocument::fromJson(r.body).object().value("viewers").toArray();
        return !viewers.isEmpty() && viewers.first().toObject().value("user").toString() == chatAlice;
    }, 10000)) << "the server lists alice as a viewer";
    // Read afresh from the store, because bobs is a copy taken earlier and still says unseen.
    EXPECT_FALSE(kesh::stories::storyStore().feed().friends.first().unseen);

    // 👍 reaches bob as a story reply.
    QPushButton* thumbs = nullptr;
    // The reaction buttons share one object name, so the right one is found by its text.
    for (QPushButton* b : viewer->findChildren<QPushButton*>(QStringLiteral("storyReaction")))
        if (b->text() == QStringLiteral("👍"))
            thumbs = b;
    ASSERT_NE(thumbs, nullptr);
    // Earlier events are dropped before the click, so the wait can only match a message that came
    // after it.
    peer->clearEvents();
    QTest::mouseClick(thumbs, Qt::LeftButton);
    const auto got = peer->waitEvent(openim::events::RecvNewMessage, [](const QJsonValue& v) {
        return v.toObject().value("contentType").toInt() == 110;
    });
    ASSERT_TRUE(got.has_value());
    const QJsonObject msg = got->json().toObject();
    // The story data is JSON held as a string inside the message's JSON, hence the second parse.
    const QJsonObject data =
        QJsonDocument::fromJson(msg.value("customElem").toObject().value("data").toString().toUtf8()).object();
    EXPECT_EQ(data.value("type").toString(), QStringLiteral("storyreply"));
    EXPECT_EQ(data.value("story").toString(), storyID);
    EXPECT_EQ(data.value("emoji").toString(), QStringLiteral("👍"));
    EXPECT_EQ(msg.value("sendID").toString(), chatAlice);
    QTest::mouseClick(viewer->findChild<QToolButton*>(QStringLiteral("storyClose")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == frame; }, 5000));

    // Her own ring in the header, with no story yet, starts the editor on the picked picture.
    const QString mine = storiesFiles.filePath(QStringLiteral("alice-story.png"));
    QImage image(360, 640, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 120));
    ASSERT_TRUE(image.save(mine));
    // Stands in for the file dialog and returns the path at once. The path is captured by value,
    // as the picker is global and outlives this scope until TearDown replaces it.
    ui::stories::storyMediaPicker() = [mine](QWidget*) { return mine; };
    const std::optional<QPoint> own = headerPart(header, StoriesHeader::Part::own);
    ASSERT_TRUE(own.has_value());
    QTest::mouseClick(header, Qt::LeftButton, {}, *own);
    auto* editor = waitTop<ui::stories::StoryEditorPage>(5000);
    ASSERT_NE(editor, nullptr);
    // A media size means the picture has been read; the editing steps wait for that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->mediaSize().has_value(); }, 10000));
    QTest::mouseClick(editor->findChild<QToolButton*>(QStringLiteral("storyAddText")), Qt::LeftButton);
    ui::ModalDialog* dlg = nullptr;
    // Searched for from the window, not from the editor, and kept by the assignment once it is
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dlg = window->findChild<ui::ModalDialog*>(QStringLiteral("story-text"))) != nullptr; }, 3000));
    QTest::keyClicks(dlg->findChild<QPlainTextEdit*>(QStringLiteral("storyTextField")), QStringLiteral("Hi from Alice"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    // The text becomes an overlay only after the dialog is accepted, so wait for it before going
    // on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->overlays().size() == 1; }, 3000));
    const QList<QToolButton*> filters = editor->findChildren<QToolButton*>(QStringLiteral("storyFilter"));
    // The click below takes index 2, which needs at least three buttons. The check on the
    // published story expects that one to be "warm", so a new order in the strip would break the
    // test.
    ASSERT_GT(filters.size(), 2);
    QTest::mouseClick(filters.at(2), Qt::LeftButton);
    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("storyPublish")), Qt::LeftButton);
    // The editor leaves by itself once publishing is done; the long limit leaves time for the
    // upload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == frame; }, 20000)) << "the editor closes once published";

    // Bob's feed holds it with its filter and text.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const api::StoryFeed f = api::StoryFeed::fromJson(QJsonDocument::fromJson(bizAs(chatBob, "GET", "/stories").body).object());
        return !f.friends.isEmpty() && f.friends.first().user == chatAlice;
    }, 10000));
    // Fetched once more because the feed in the wait above is local to its lambda.
    const api::StoryFeed bobsFeed = api::StoryFeed::fromJson(QJsonDocument::fromJson(bizAs(chatBob, "GET", "/stories").body).object());
    ASSERT_EQ(bobsFeed.friends.first().stories.size(), 1);
    const api::Story published = bobsFeed.friends.first().stories.first();
    EXPECT_EQ(published.filter, QStringLiteral("warm"));
    ASSERT_EQ(published.overlays.size(), 1);
    EXPECT_EQ(published.overlays.first().text, QStringLiteral("Hi from Alice"));
    // Bob has not opened the story, so for him it must still count as unseen.
    EXPECT_TRUE(bobsFeed.friends.first().unseen);
}

} // namespace
} // namespace kesh::test
