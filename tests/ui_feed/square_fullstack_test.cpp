// The square over the whole stack: alice signs in through the real sign-in
// page; bob posts a square note with his token; alice finds it in discover,
// opens it, likes it and leaves; bob's copy carries her like and the server
// holds her impression, open and one view of the note.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "server/square/square_module.h"
#include "server/stories/demo_stories.h"
#include "src/square/feed_events.h"
#include "src/ui/feed/note_detail_page.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/square_tab.h"

#include <QJsonArray>
#include <QPushButton>

namespace kesh::test {
namespace {

class SquareFullStack : public ChatFullStack {
protected:
    void TearDown() override
    {
        delete squareNav;
        ui::moments::momentsEnv() = {};
        ChatFullStack::TearDown();
    }

    QStringList storedEvents()
    {
        QStringList out;
        for (const QJsonValue& v : devserver::square::feedEventsOf(server.server(), chatAlice)) {
            const QJsonObject e = v.toObject();
            out << e.value("t").toString() + ":" + e.value("p").toString() + ":" + e.value("page").toString();
        }
        return out;
    }

    Navigator* squareNav = nullptr;
};

TEST_F(SquareFullStack, NoteFromDiscoverIsOpenedLikedAndViewed)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    // As the application wires them: the moments screens' environment and the square.
    ui::moments::MomentsEnv& env = ui::moments::momentsEnv();
    env.store = &moments;
    env.biz = [] { return im::Im::I().biz(); };
    env.me = [] { return im::Im::I().userID(); };
    ui::square::installSquarePages();

    const QString picture = devserver::stories::samplePicture(server.server(), QColor(40, 120, 200), QColor(240, 200, 60), 2);
    const api::HttpResponse posted = bizAs(chatBob, "POST", "/moments",
                                           {{"text", "Morning at the harbour #sea"},
                                            {"title", "Harbour"},
                                            {"topics", QJsonArray{"sea"}},
                                            {"media", QJsonArray{QJsonObject{{"type", "img"}, {"url", picture}, {"w", 720}, {"h", 960}}}},
                                            {"visibility", QJsonObject{{"mode", "square"}}}});
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QString noteID = QJsonDocument::fromJson(posted.body).object().value("id").toString();

    auto* tab = new ui::square::SquareTab;
    squareNav = new Navigator(tab);
    squareNav->resize(420, 800);
    squareNav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(squareNav));
    ASSERT_TRUE(tab->built());
    EXPECT_FALSE(tab->squareOffShown());
    ui::feed::NoteFall* fall = tab->discoverFall();
    ASSERT_TRUE(fall->isVisible()) << "discover is the first pane";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fall->cardRects().size() == 1; }, 20000));

    // The card is on screen: after half a second it has made an impression.
    ASSERT_TRUE(QTest::qWaitFor([] { return kesh::square::FeedEvents::I().pendingCount() > 0; }, 5000));
    const QPoint card = fall->cardRects().first().center();
    QTest::mouseClick(fall->viewport(), Qt::LeftButton, {}, card);
    ui::feed::NoteDetailPage* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<ui::feed::NoteDetailPage*>(squareNav->topPage())); }, 5000));
    ASSERT_TRUE(page->note().has_value());
    EXPECT_EQ(page->note()->title, "Harbour");
    // The server's fresh copy arrives and the follow button for bob shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->following().has_value(); }, 20000));
    EXPECT_FALSE(*page->following());

    QTest::mouseClick(page->likeButton(), Qt::LeftButton);
    EXPECT_TRUE(page->likeButton()->text().contains("1")) << "shown at once";
    // Bob's copy of the note carries alice's like.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QJsonObject note = QJsonDocument::fromJson(bizAs(chatBob, "GET", "/moments/" + noteID).body).object();
        const QJsonArray likes = note.value("likes").toArray();
        return likes.size() == 1 && likes.first().toObject().value("user").toString() == chatAlice;
    }, 20000));

    // Leaving the note reports one view; the flush sends it with the rest.
    QPointer<ui::feed::NoteDetailPage> leaving(page);
    squareNav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 5000));
    await(kesh::square::FeedEvents::I().flush());
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedEvents().contains("view:" + noteID + ":discover"); }, 20000))
        << storedEvents().join(' ').toStdString();
    const QStringList events = storedEvents();
    EXPECT_EQ(events.count("imp:" + noteID + ":discover"), 1);
    EXPECT_EQ(events.count("open:" + noteID + ":discover"), 1);
    EXPECT_EQ(events.count("view:" + noteID + ":discover"), 1);
}

} // namespace
} // namespace kesh::test
