// The square over the whole stack: alice signs in through the real sign-in
// page; bob posts a square note with his token; alice finds it in discover,
// opens it, likes it and leaves; bob's copy carries her like and the server
// holds her impression, open and one view of the note. Then a video note:
// bob posts one over a generated clip, alice plays it in the videos pane,
// likes it there, and leaving the pane stores her watch on the server.
#include "tests/ui_feed/square_stack_fixture.h"

#include <QStackedWidget>

namespace kesh::test {
namespace {

TEST_F(SquareFullStack, NoteFromDiscoverIsOpenedLikedAndViewed)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();

    const QString noteID = bobPosts("Harbour", "sea", picture(2));
    auto* tab = openSquare();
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobSeesAliceLike(noteID); }, 20000));

    // Leaving the note reports one view; the flush sends it with the rest.
    QPointer<ui::feed::NoteDetailPage> leaving(page);
    squareNav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 5000));
    expectStoredOnce(noteID, "discover", {"imp", "open", "view"});
}

TEST_F(SquareFullStack, VideoNoteIsPlayedInTheVideosPaneAndItsWatchStored)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    const QList<devserver::square::SampleClip> clips = devserver::square::sampleClips(server.server());
    if (clips.isEmpty())
        GTEST_SKIP() << "no sample clips (GStreamer encoders missing at build time)";
    const devserver::square::SampleClip& clip = clips.first();
    const QString noteID = bobPosts("Bouncing", "motion",
                                    {{"type", "video"}, {"url", clip.url}, {"thumb", clip.poster}, {"w", clip.w}, {"h", clip.h},
                                     {"dur", clip.seconds}});
    auto* tab = openSquare();
    applyTheme(squareNav, buildTheme(Brightness::Light)); // the shared button style, as in the application
    QTest::mouseClick(tab->paneButton("videos"), Qt::LeftButton);
    ui::square::VideosPane* pane = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pane = tab->videosPane()) && pane->isVisible(); }, 5000));
    // The tab turns to the video look: the pane runs under the bar, which clears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->videoLook() == 1.0; }, 5000));
    EXPECT_EQ(tab->panes()->geometry().top(), 0);
    EXPECT_EQ(tab->panes()->graphicsEffect(), nullptr) << "the fade is over";
    EXPECT_TRUE(tab->findChild<QWidget*>("square-top-shade")->isVisible());
    EXPECT_GT(tab->paneButton("videos")->fontInfo().pixelSize(), tab->paneButton("discover")->fontInfo().pixelSize())
        << "the current pane's name is the large one";
    EXPECT_NE(tab->paneButton("videos")->graphicsEffect(), nullptr) << "names carry a shadow over the video";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->posts().isEmpty(); }, 20000));
    EXPECT_EQ(pane->posts().first().id, noteID) << "the newest video note comes first";

    // Its first frame arrives and the picture replaces the cover.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        kesh::square::FeedVideo* v = pane->player(noteID);
        return v && v->showing() && v->controller() && !v->controller()->picture().isNull();
    }, 30000)) << "load " << (pane->player(noteID) ? int(pane->player(noteID)->load().look().value()) : -1);
    EXPECT_EQ(pane->player(noteID)->controller()->picture().size(), QSize(clip.w, clip.h));
    EXPECT_EQ(pane->playerIds(), QStringList{noteID});

    auto* like = pane->findChild<QAbstractButton*>("video-like-" + noteID);
    ASSERT_TRUE(like);
    QTest::mouseClick(like, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobSeesAliceLike(noteID); }, 20000));

    // Leaving the pane pauses the video and ends its view.
    QTest::mouseClick(tab->paneButton("discover"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->player(noteID)->wantPlay(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->videoLook() == 0.0; }, 5000));
    EXPECT_EQ(tab->panes()->geometry().top(), tab->bar()->height());
    EXPECT_FALSE(tab->findChild<QWidget*>("square-top-shade")->isVisible());
    EXPECT_EQ(tab->paneButton("videos")->graphicsEffect(), nullptr);
    expectStoredOnce(noteID, "video", {"imp", "view"});
}

TEST_F(SquareFullStack, SearchFromTheSquareBarFindsNotesAndTopicsAndRemembersTheQuery)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    bobPosts("Harbour", "sea", picture(3));
    bobPosts("Garden", "plants", picture(4));
    kesh::Preferences::I().remove(ui::feed::squareRecentKey());
    auto* tab = openSquare();
    auto* searchButton = tab->findChild<QPushButton*>("square-search");
    ASSERT_TRUE(searchButton);
    ASSERT_TRUE(searchButton->isVisible()) << "the search is wired";
    QTest::mouseClick(searchButton, Qt::LeftButton);
    ui::feed::SquareSearchPage* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<ui::feed::SquareSearchPage*>(squareNav->topPage())); }, 5000));
    // The hot topics arrive below their heading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->findChildren<QPushButton*>("search-hot").size() == 2; }, 20000));

    QTest::keyClicks(page->field(), "  SEA   ");
    QTest::mouseClick(page->goButton(), Qt::LeftButton);
    EXPECT_EQ(page->field()->text(), "SEA") << "the field shows the normalised query";
    EXPECT_EQ(page->recent(), QStringList{"SEA"});
    ASSERT_TRUE(page->results());
    auto* notes = page->results()->findChild<ui::feed::NoteFall*>("search-notes");
    ASSERT_TRUE(notes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->cardRects().size() == 1; }, 20000));
    page->results()->setCurrentIndex(2);
    auto* topics = page->results()->findChild<ui::feed::PagedRows*>("search-topics");
    ASSERT_TRUE(topics);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topics->list()->count() == 1; }, 20000));
    EXPECT_EQ(topics->list()->item(0)->text(), "#sea");

    // Emptying the field goes back to the suggestions, which now list the query.
    page->field()->clear();
    ASSERT_TRUE(page->suggestions());
    const auto recent = page->suggestions()->findChildren<QPushButton*>("search-recent");
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent.first()->text(), "SEA");
    EXPECT_EQ(kesh::Preferences::I().getStringList(ui::feed::squareRecentKey()), QStringList{"SEA"}) << "kept per account";
}

} // namespace
} // namespace kesh::test
