// Stories as a user meets them, signed in as alice against the in-process
// development server with bob in a peer process: bob's story behind his ring,
// the viewer that marks it viewed on the server, and a reaction that reaches
// bob as a story reply. A story with a catalogue track made in the editor is
// heard by bob once the client switches to his account.
#include "tests/ui_chat_page/chat_page_fixture.h"
#include "tests/feed/fake_audio_player.h"

#include "server/im/im_module.h"
#include "server/square/square_samples.h"
#include "src/api/square/square_client.h"
#include "src/square/feed_music.h"
#include "src/ui/feed/music_picker_page.h"
#include "server/stories/demo_stories.h"
#include "src/i18n/i18n.h"
#include "src/stories/story_store.h"
#include "src/ui/stories/stories_loader.h"
#include "src/ui/stories/stories_row.h"
#include "src/ui/stories/story_editor_page.h"
#include "src/ui/stories/story_frame.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/widgets/file_actions.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/stories/story_viewer_bars.h"
#include "src/ui/stories/story_viewer_page.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QMenu>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVariantAnimation>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>

namespace kesh::test {
namespace {

namespace ev = openim::events;
using ui::stories::StoriesLoader;
using ui::stories::StoriesRow;
using ui::stories::StoryViewerPage;
using test::FmFakePlayer;
using test::FmPlayerLog;

class StoriesStack : public ChatPageUser {
protected:
    void SetUp() override
    {
        ChatPageUser::SetUp();
        auto* imModule = devserver::ImModule::of(server.server());
        for (const auto& [a, b] : {std::pair{kStackAlice, kStackBob}, std::pair{kStackBob, kStackAlice}})
            imModule->store().run("INSERT OR IGNORE INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, ?)",
                                  {a, b, QDateTime::currentMSecsSinceEpoch()});
    }
    void TearDown() override
    {
        rows.reset();
        ui::stories::storyMediaPicker() = formerPicker;
        ui::stories::storyEditorHook() = {};
        ui::stories::storyMusicPicker() = {};
        square::FeedMusic::I().reset();
        square::FeedMusic::I().setSeams(square::FeedMusic::platformSeams());
        stories::storyStore().clear();
        ChatPageUser::TearDown();
    }

    // Bob publishes a picture story through the business API with his token.
    QString bobPosts()
    {
        const QString picture = devserver::stories::samplePicture(server.server(), QColor(250, 140, 80), QColor(90, 30, 140), 3);
        const QJsonObject body{
            {"media", QJsonObject{{"type", "img"}, {"url", picture}, {"w", 720}, {"h", 1280}}},
            {"filter", "warm"},
            {"overlays", QJsonArray{QJsonObject{{"kind", "text"}, {"text", "Hello from Bob"}, {"x", 0.5}, {"y", 0.3},
                                                {"scale", 1}, {"rot", 0}}}},
            {"visibility", QJsonObject{{"mode", "public"}}}};
        const api::HttpResponse r = bizAs(kStackBob, "POST", "/stories", body);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return QJsonDocument::fromJson(r.body).object().value("id").toString();
    }

    // The row, which loads the feed itself as the chats and moments tabs do,
    // once a friend's stories arrived; none when they never do.
    StoriesRow* showRowWithFriends()
    {
        auto* row = new StoriesRow(true);
        rows = std::make_unique<ui::Navigator>(new StoriesLoader(row));
        rows->resize(420, 760);
        rows->show();
        if (!QTest::qWaitForWindowExposed(rows.get()) ||
            !QTest::qWaitFor([] { return !stories::storyStore().feed().friends.isEmpty(); }, 20000))
            return nullptr;
        return row;
    }

    // Alice's own ring, with no story yet, starts one on the picked picture:
    // the editor once the picture is read, or null.
    ui::stories::StoryEditorPage* editOwnStory(const QString& picture, StoriesRow** shownRow)
    {
        ui::stories::installStoryEditor();
        ui::stories::storyMediaPicker() = [picture](QWidget*) { return picture; };
        auto* row = new StoriesRow(true);
        rows = std::make_unique<ui::Navigator>(new StoriesLoader(row));
        rows->resize(420, 800);
        rows->show();
        *shownRow = row;
        if (!QTest::qWaitForWindowExposed(rows.get()))
            return nullptr;
        QTest::mouseClick(row, Qt::LeftButton, {}, kStoriesOwnRing);
        ui::stories::StoryEditorPage* editor = nullptr;
        if (!QTest::qWaitFor([&] { return (editor = qobject_cast<ui::stories::StoryEditorPage*>(rows->topPage())) != nullptr; }, 5000) ||
            !QTest::qWaitFor([&] { return editor->mediaSize().has_value(); }, 10000))
            return nullptr;
        return editor;
    }

    // A generated 360x640 picture in dir.
    static QString storiesPicture(const QTemporaryDir& dir, QColor colour)
    {
        const QString picture = dir.filePath(QStringLiteral("alice-story.png"));
        QImage image(360, 640, QImage::Format_RGB32);
        image.fill(colour);
        return image.save(picture) ? picture : QString();
    }

    static inline const QPoint kStoriesOwnRing{StoriesRow::kPadding + StoriesRow::kItemWidth / 2, 30};
    static inline const QPoint kStoriesFirstFriendRing{StoriesRow::kPadding + StoriesRow::kItemWidth + StoriesRow::kItemWidth / 2, 30};

    std::unique_ptr<ui::Navigator> rows;
    ui::stories::StoryMediaPicker formerPicker = ui::stories::storyMediaPicker();
};

TEST_F(StoriesStack, FriendsStoryIsWatchedAndAnswered)
{
    const QString storyID = bobPosts();
    ASSERT_FALSE(storyID.isEmpty());

    StoriesRow* row = showRowWithFriends();
    ASSERT_NE(row, nullptr);
    const api::StoryGroup bobs = stories::storyStore().feed().friends.first();
    EXPECT_EQ(bobs.user, kStackBob);
    EXPECT_TRUE(bobs.unseen); // his ring is drawn in the unseen colour
    ASSERT_EQ(bobs.stories.size(), 1);
    EXPECT_EQ(bobs.stories.first().filter, QStringLiteral("warm"));

    const QPoint ring(StoriesRow::kPadding + StoriesRow::kItemWidth + StoriesRow::kItemWidth / 2, 30);
    ASSERT_EQ(row->itemAt(ring), 0);
    QTest::mouseClick(row, Qt::LeftButton, {}, ring);
    StoryViewerPage* viewer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (viewer = qobject_cast<StoryViewerPage*>(rows->topPage())) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->ready(); }, 20000));
    // Alice starts typing, which holds the story on screen however slow the machine.
    viewer->replyBar()->field()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->playing(); }, 5000));
    EXPECT_FALSE(viewer->failed()) << "the picture came from the server";
    EXPECT_FALSE(stories::storyStore().feed().friends.first().unseen); // the ring turns to seen

    // The server lists alice among the viewers.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const api::HttpResponse r = bizAs(kStackBob, "GET", "/stories/" + storyID + "/viewers");
        const QJsonArray viewers = QJsonDocument::fromJson(r.body).object().value("viewers").toArray();
        return !viewers.isEmpty() && viewers.first().toObject().value("user").toString() == kStackAlice;
    }, 10000));

    // 👍 goes to bob as a story reply.
    QPushButton* thumbs = nullptr;
    for (QPushButton* b : viewer->findChildren<QPushButton*>(QStringLiteral("storyReaction")))
        if (b->text() == QStringLiteral("👍"))
            thumbs = b;
    ASSERT_NE(thumbs, nullptr);
    bob->clearEvents();
    QTest::mouseClick(thumbs, Qt::LeftButton);
    const auto got = bob->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) {
        return v.toObject().value("contentType").toInt() == 110;
    });
    ASSERT_TRUE(got.has_value());
    const QJsonObject msg = got->json().toObject();
    const QJsonObject data = QJsonDocument::fromJson(msg.value("customElem").toObject().value("data").toString().toUtf8()).object();
    EXPECT_EQ(data.value("type").toString(), QStringLiteral("storyreply"));
    EXPECT_EQ(data.value("story").toString(), storyID);
    EXPECT_EQ(data.value("emoji").toString(), QStringLiteral("👍"));
    EXPECT_EQ(msg.value("sendID").toString(), kStackAlice);
    // The reaction is also the view's reaction on the server.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const api::HttpResponse r = bizAs(kStackBob, "GET", "/stories/" + storyID + "/viewers");
        const QJsonArray viewers = QJsonDocument::fromJson(r.body).object().value("viewers").toArray();
        return !viewers.isEmpty() && viewers.first().toObject().value("reaction").toString() == QStringLiteral("👍");
    }, 10000));
}


TEST_F(StoriesStack, FriendsVideoStoryPlaysForTheVideosLength)
{
    const QList<devserver::square::SampleClip> clips = devserver::square::sampleClips(server.server());
    if (clips.isEmpty())
        GTEST_SKIP() << "no sample clips (GStreamer encoders missing at build time)";
    const devserver::square::SampleClip& clip = clips.first();
    // Bob's story holds a generated clip; its record claims a longer length than the clip has.
    const QJsonObject body{{"media", QJsonObject{{"type", "video"}, {"url", clip.url}, {"thumb", clip.poster}, {"w", clip.w},
                                                 {"h", clip.h}, {"dur", 45}}},
                           {"visibility", QJsonObject{{"mode", "public"}}}};
    const api::HttpResponse posted = bizAs(kStackBob, "POST", "/stories", body);
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QString storyID = QJsonDocument::fromJson(posted.body).object().value("id").toString();

    StoriesRow* row = showRowWithFriends();
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(StoriesRow::kPadding + StoriesRow::kItemWidth + StoriesRow::kItemWidth / 2, 30));
    StoryViewerPage* viewer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (viewer = qobject_cast<StoryViewerPage*>(rows->topPage())) != nullptr; }, 5000));

    // Typing a reply from the start keeps the clock from running, so the story
    // stays on screen however slow the machine; the video plays meanwhile.
    viewer->replyBar()->field()->setFocus();
    // The real player opens the clip through the cache; the clock takes its length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->ready(); }, 30000));
    EXPECT_FALSE(viewer->playing());
    EXPECT_FALSE(viewer->failed());
    square::FeedVideo* video = viewer->video();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->value().has_value());
    const qint64 length = video->value()->durationMs;
    EXPECT_GT(length, 0);
    EXPECT_LE(std::abs(length - clip.seconds * 1000), 1000) << length;
    EXPECT_EQ(viewer->clock()->duration(), int(length)) << "the clip's own length, not the record's 45 s";
    // The clip's pictures reach the frame: the latest one the player gave is the one drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QImage shown = video->controller() ? video->controller()->picture() : QImage();
        return !shown.isNull() && viewer->frame()->media().cacheKey() == shown.cacheKey();
    }, 30000));
    EXPECT_EQ(viewer->frame()->media().size(), QSize(clip.w, clip.h));

    // The server lists alice as a viewer of the video story.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const api::HttpResponse r = bizAs(kStackBob, "GET", "/stories/" + storyID + "/viewers");
        const QJsonArray viewers = QJsonDocument::fromJson(r.body).object().value("viewers").toArray();
        return !viewers.isEmpty() && viewers.first().toObject().value("user").toString() == kStackAlice;
    }, 10000));
    viewer->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->depth() == 1; }, 5000));
}

TEST_F(StoriesStack, StoryMadeInTheEditorReachesFriends)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = storiesPicture(dir, QColor(30, 160, 120));
    ASSERT_FALSE(picture.isEmpty());
    StoriesRow* row = nullptr;
    ui::stories::StoryEditorPage* editor = editOwnStory(picture, &row);
    ASSERT_NE(editor, nullptr);

    // A text, then the "warm" filter from the strip.
    QTest::mouseClick(editor->findChild<QToolButton*>(QStringLiteral("storyAddText")), Qt::LeftButton);
    ui::ModalDialog* dlg = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dlg = rows->findChild<ui::ModalDialog*>(QStringLiteral("story-text"))) != nullptr; }, 3000));
    QTest::keyClicks(dlg->findChild<QPlainTextEdit*>(QStringLiteral("storyTextField")), QStringLiteral("Hi from Alice"));
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->overlays().size() == 1; }, 3000));
    QTest::mouseClick(editor->findChildren<QToolButton*>(QStringLiteral("storyFilter")).at(2), Qt::LeftButton);

    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("storyPublish")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->depth() == 1; }, 20000)) << "the editor closes once published";
    ASSERT_EQ(stories::storyStore().feed().mine.size(), 1);
    const QString storyID = stories::storyStore().feed().mine.first().id;

    // Bob's feed holds it with its filter, text and the uploaded picture's size.
    const api::HttpResponse r = bizAs(kStackBob, "GET", "/stories");
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    const api::StoryFeed bobs = api::StoryFeed::fromJson(QJsonDocument::fromJson(r.body).object());
    ASSERT_EQ(bobs.friends.size(), 1);
    EXPECT_EQ(bobs.friends.first().user, kStackAlice);
    EXPECT_TRUE(bobs.friends.first().unseen);
    ASSERT_EQ(bobs.friends.first().stories.size(), 1);
    const api::Story got = bobs.friends.first().stories.first();
    EXPECT_EQ(got.id, storyID);
    EXPECT_EQ(got.filter, QStringLiteral("warm"));
    ASSERT_EQ(got.overlays.size(), 1);
    EXPECT_EQ(got.overlays.first().text, QStringLiteral("Hi from Alice"));
    EXPECT_EQ(got.overlays.first().color, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(got.media.w, 360);
    EXPECT_EQ(got.media.h, 640);
    EXPECT_EQ(got.visibility.mode, QStringLiteral("public"));

    // Bob opens it: the server counts his view for alice.
    EXPECT_EQ(bizAs(kStackBob, "POST", "/stories/" + storyID + "/view", QJsonObject{}).status, 200);
    const QList<api::StoryViewer> viewers = api::StoryViewer::listFrom(
        QJsonDocument::fromJson(bizAs(kStackAlice, "GET", "/stories/" + storyID + "/viewers").body).object().value("viewers"));
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_EQ(viewers.first().user, kStackBob);

    // Alice's own ring now opens her story in the viewer, the picture from the server.
    QTest::mouseClick(row, Qt::LeftButton, {}, kStoriesOwnRing);
    StoryViewerPage* viewer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (viewer = qobject_cast<StoryViewerPage*>(rows->topPage())) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->ready(); }, 20000));
    EXPECT_FALSE(viewer->failed());

    // Her menu saves the story's picture, as published, to the file she picks; the story waits meanwhile.
    const QString target = dir.filePath(QStringLiteral("saved-story"));
    QString offered;
    ui::setSaveTargetPicker([&](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
        offered = name;
        co_return target;
    });
    QTest::mouseClick(viewer->findChild<QToolButton*>(QStringLiteral("storyMenu")), Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000));
    EXPECT_FALSE(viewer->playing()) << "the open menu holds the story";
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0)->text(), kesh::t(QStringLiteral("common.save")));
    menu->hide();
    entries.at(0)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(target).size() > 0; }, 20000));
    ui::setSaveTargetPicker({});
    EXPECT_TRUE(offered.endsWith(QStringLiteral(".png"))) << offered.toStdString();
    QFile saved(target), picked(picture);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), picked.readAll());
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->playing(); }, 5000)) << "the story goes on once saved";
}

// The catalogue as the application fetches it, from the server under the
// signed-in account's token.
QCoro::Task<QList<api::Track>> storiesStackCatalogue()
{
    QCoro::Task<QList<api::Track>> fetching = im::Im::I().biz().square().musicTracks();
    co_return co_await std::move(fetching);
}

TEST_F(StoriesStack, MusicChosenInTheEditorPlaysForTheFriendWatching)
{
    const QList<devserver::square::SampleTrack> tracks = devserver::square::sampleTracks(server.server());
    if (tracks.size() < 2)
        GTEST_SKIP() << "no sample tracks (GStreamer encoders missing at build time)";
    // Not the first of the list, so nothing picked by default passes for it.
    const devserver::square::SampleTrack track = tracks.at(1);

    // The shared player as the application wires it (catalogue from the server,
    // tracks through the download cache); a recording player stands for the sound device.
    auto heard = std::make_shared<FmPlayerLog>();
    square::FeedMusic::I().reset();
    square::FeedMusic::Seams seams = square::FeedMusic::platformSeams();
    seams.fetchTracks = &storiesStackCatalogue;
    seams.makePlayer = [heard] { return std::make_unique<FmFakePlayer>(heard); };
    square::FeedMusic::I().setSeams(std::move(seams));
    ui::stories::storyMusicPicker() = &ui::feed::pickMusic;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = storiesPicture(dir, QColor(200, 80, 60));
    ASSERT_FALSE(picture.isEmpty());
    StoriesRow* row = nullptr;
    ui::stories::StoryEditorPage* editor = editOwnStory(picture, &row);
    ASSERT_NE(editor, nullptr);

    // The music button opens the catalogue; alice picks the track and is done.
    auto* musicButton = editor->findChild<QToolButton*>(QStringLiteral("storyMusic"));
    ASSERT_NE(musicButton, nullptr);
    ASSERT_TRUE(musicButton->isVisible());
    QTest::mouseClick(musicButton, Qt::LeftButton);
    ui::feed::MusicPickerPage* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        picker = qobject_cast<ui::feed::MusicPickerPage*>(rows->topPage());
        return picker && !picker->loading();
    }, 20000));
    ASSERT_EQ(picker->tracks().size(), tracks.size()) << "the server's catalogue";
    auto* trackRow = picker->findChild<QRadioButton*>(QStringLiteral("music-") + track.id);
    ASSERT_NE(trackRow, nullptr);
    QTest::mouseClick(trackRow, Qt::LeftButton, {}, QPoint(8, trackRow->height() / 2));
    ASSERT_TRUE(picker->picked().has_value());
    EXPECT_EQ(picker->picked()->id, track.id);
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("music-done")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->topPage() == editor && editor->music().has_value(); }, 5000));
    EXPECT_EQ(editor->music()->id, track.id);

    QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("storyPublish")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->depth() == 1; }, 20000)) << "the editor closes once published";
    ASSERT_EQ(stories::storyStore().feed().mine.size(), 1);
    const QString storyID = stories::storyStore().feed().mine.first().id;
    ASSERT_FALSE(heard->playing) << "nothing plays before the story is opened";

    // The server keeps the track with the story for bob.
    const api::StoryFeed bobs =
        api::StoryFeed::fromJson(QJsonDocument::fromJson(bizAs(kStackBob, "GET", "/stories").body).object());
    ASSERT_EQ(bobs.friends.size(), 1);
    ASSERT_EQ(bobs.friends.first().stories.size(), 1);
    const api::Story posted = bobs.friends.first().stories.first();
    EXPECT_EQ(posted.id, storyID);
    ASSERT_TRUE(posted.music.has_value());
    EXPECT_EQ(posted.music->id, track.id);

    // The client switches to bob's account; the row reloads with alice's ring.
    remember(kStackBob);
    ASSERT_TRUE(await(im->switchAccount(kStackBob), 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return im->userID() == kStackBob && im->ready(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([] {
        const api::StoryFeed& feed = stories::storyStore().feed();
        return feed.mine.isEmpty() && !feed.friends.isEmpty() && feed.friends.first().user == kStackAlice;
    }, 20000)) << "bob's feed replaces alice's";

    // Bob taps alice's ring: her story plays with the track she picked.
    ASSERT_EQ(row->itemAt(kStoriesFirstFriendRing), 0);
    QTest::mouseClick(row, Qt::LeftButton, {}, kStoriesFirstFriendRing);
    StoryViewerPage* viewer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (viewer = qobject_cast<StoryViewerPage*>(rows->topPage())) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return heard->playing && square::FeedMusic::I().playingFor() == StoryViewerPage::musicOwner();
    }, 20000)) << "the story's music plays";
    EXPECT_TRUE(viewer->playing());
    EXPECT_FALSE(viewer->failed());
    EXPECT_TRUE(heard->looping);
    QFile played(heard->source.toLocalFile()), served(QDir(devserver::square::samplesFolder()).filePath(track.id + QStringLiteral(".ogg")));
    ASSERT_TRUE(played.open(QIODevice::ReadOnly)) << heard->source.toString().toStdString();
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    EXPECT_EQ(played.readAll(), served.readAll()) << "the catalogue track, downloaded through the cache";

    // Leaving the viewer stops it.
    const int stopsBefore = heard->stops;
    QTest::mouseClick(viewer->findChild<QToolButton*>(QStringLiteral("storyClose")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->depth() == 1; }, 5000));
    EXPECT_FALSE(heard->playing);
    EXPECT_GT(heard->stops, stopsBefore);
    EXPECT_FALSE(square::FeedMusic::I().playingFor().has_value());
}

} // namespace
} // namespace kesh::test
