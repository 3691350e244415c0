// Moments over the whole stack as a user reaches them: alice signs in through
// the real sign-in page, opens her album from the me tab, posts a picture from
// its today entry, sees it on top, and bob's like (over the business API)
// reaches her badge and the post's detail page. Then the square's publish
// button: alice writes a picture note with a title and a topic, and bob's
// discover list holds it. A video from the composer reaches bob byte for
// byte, and her album shelves the collections of her notes. In the home
// frame's moments tab she likes and comments on bob's moment through its
// tile, posts one of her own from the frame's compose button, and bob's
// comment on it lights the new-messages pill until the inbox is opened.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListView>
#include <QMenu>
#include <QSqlQuery>
#include <QToolButton>

#include "server/square/square_samples.h"
#include "src/i18n/i18n.h"
#include "src/ui/home/home_page.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/square/square_me.h"
#include "src/ui/feed/collection_page.h"
#include "src/ui/me/settings_tab.h"
#include "src/ui/moments/compose_note_rows.h"
#include "src/ui/square/square_tab.h"
#include "src/ui/moments/album_page.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/comment_bar.h"
#include "src/ui/moments/detail_page.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/inbox_page.h"
#include "src/ui/moments/post_tile.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_install.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::test {
namespace {

using namespace ui::moments;

class MomentsFullStack : public ChatFullStack {
protected:
    void SetUp() override
    {
        ChatFullStack::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(befriendAliceAndBob());
        // As the application wires them, on the store the service's stores run.
        installMomentsPages();
        momentsEnv().store = &moments;
        // The file dialog: a generated picture.
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        picturePath = files.filePath(QStringLiteral("sea.png"));
        ASSERT_TRUE(picture.save(picturePath));
        momentsEnv().pickMedia = [this](QWidget*, int, bool) -> QCoro::Task<QStringList> { co_return QStringList{picturePath}; };
    }
    void TearDown() override
    {
        momentsEnv() = {};
        ui::square::squarePublishHook() = {};
        ui::square::squareSearchHook() = {};
        albumShelfHook() = {};
        kesh::square::squareMe().set(std::nullopt);
        ChatFullStack::TearDown();
    }

    static void clickAlbumRow(AlbumPage* page, int row, QPointF at)
    {
        const QRect r = page->view()->visualRect(page->model()->index(row));
        QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, r.topLeft() + at.toPoint());
    }

    // The start sheet (open) → pictures: the composer on the picked file, once
    // uploaded a text, post; back on the page it was opened from.
    void postPickedFromTheStartSheet(const QString& text, QWidget* from)
    {
        ui::ModalDialog* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<ui::ModalDialog*>(QStringLiteral("compose-start"))) != nullptr; }, 5000));
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("app.moments.feedPage.gallery")), Qt::LeftButton);
        ComposePage* compose = waitTop<ComposePage>();
        ASSERT_NE(compose, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return compose->items().size() == 1 && !compose->items().first()->uploading; }, 30000));
        compose->textField()->setPlainText(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return compose->canPost(); }, 5000));
        QTest::mouseClick(compose->postButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == from; }, 30000));
    }

    // The first row of a kind in the feed, -1 when none.
    static int momentsFeedRowOf(const FeedModel* model, FeedModel::Kind kind)
    {
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->kindAt(row) == kind)
                return row;
        return -1;
    }

    QTemporaryDir files;
    QString picturePath;
};

TEST_F(MomentsFullStack, PostFromTheAlbumOfTheMeTabAndAFriendsLikeArrives)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;

    // The me tab's own-posts tile opens the album, as the application's me tab
    // opens pages through the registry (the couple-space lock is not wired here).
    ui::SettingsTab::Deps deps;
    deps.page = [](const QString& name, const QVariantMap& args) { return kesh::ui::nav::pageNamed(name, args); };
    auto* tab = new ui::SettingsTab(std::move(deps));
    auto pushing = ui::push(app->currentRootPage(), tab);
    QWidget* posts = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        posts = tab->findChild<QWidget*>(QStringLiteral("tile-posts"));
        return topPage() == tab && posts && posts->isVisible() && posts->height() > 0;
    }, 10000));
    QTest::mouseClick(posts, Qt::LeftButton, {}, QPoint(20, posts->height() / 2));
    AlbumPage* album = waitTop<AlbumPage>();
    ASSERT_NE(album, nullptr);
    EXPECT_TRUE(album->own());
    ASSERT_TRUE(QTest::qWaitFor([&] { return album->list()->loaded() && !album->list()->loading(); }, 20000));
    ASSERT_EQ(album->model()->kindAt(1), AlbumModel::DayRow);
    ASSERT_TRUE(album->model()->diaryAt(1)->todayEntry);

    // The today entry: pictures, the picked file uploads, a text, post.
    clickAlbumRow(album, 1, QPointF(16 + 72 + 30, 30));
    ASSERT_NO_FATAL_FAILURE(postPickedFromTheStartSheet(QStringLiteral("By the sea"), album));

    // The post tops the album: today's row, no separate today entry.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const im::AlbumRow* day = album->model()->diaryAt(1);
        return day && !day->todayEntry && !day->posts.isEmpty();
    }, 10000));
    const api::MomentPost mine = album->model()->diaryAt(1)->posts.first();
    EXPECT_EQ(mine.text, QStringLiteral("By the sea"));
    ASSERT_EQ(mine.media.size(), 1);
    // The server has it with the picture's bytes.
    const api::HttpResponse stored = bizAs(chatBob, "GET", "/moments/" + mine.id);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    const QString url = QJsonDocument::fromJson(stored.body).object().value("media").toArray().first().toObject().value("url").toString();
    const QString file = QDir(server.dataDir()).filePath(QStringLiteral("media/") + QUrl(url).fileName());
    QImage uploaded(file);
    ASSERT_FALSE(uploaded.isNull()) << file.toStdString();
    EXPECT_EQ(uploaded.size(), QSize(320, 200));

    // bob likes it: alice's badge counts it and the post's page shows his like.
    const api::HttpResponse liked = bizAs(chatBob, "POST", "/moments/" + mine.id + "/like", QJsonObject{{"on", true}});
    ASSERT_EQ(liked.status, 200) << liked.body.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return moments.unread.value() == 1; }, 20000));
    const AlbumDayLayout l = layoutAlbumDay(*album->model()->diaryAt(1), album->view()->viewport()->width(), album->view()->font());
    clickAlbumRow(album, 1, l.entries.first().rect.center());
    MomentDetailPage* detail = waitTop<MomentDetailPage>();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !detail->list()->posts().isEmpty() && detail->list()->posts().first().likedBy(chatBob);
    }, 20000));

    // Back on the album, its menu opens the friends' feed, which holds bob's post.
    const api::HttpResponse bobs = bizAs(chatBob, "POST", "/moments", QJsonObject{{"text", "Hello from Bob"}});
    ASSERT_EQ(bobs.status, 200) << bobs.body.toStdString();
    detail->findChild<QToolButton*>(QStringLiteral("back"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == album; }, 5000));
    auto* menu = album->header()->findChild<MomentsMenuButton*>()->menu();
    emit menu->aboutToShow();
    QAction* feed = menu->findChild<QAction*>(QStringLiteral("momentsFeed"));
    ASSERT_NE(feed, nullptr);
    feed->trigger();
    MomentsFeedPage* feedPage = waitTop<MomentsFeedPage>();
    ASSERT_NE(feedPage, nullptr);
    EXPECT_TRUE(moments.tabShown.value());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QList<api::MomentPost>& shown = feedPage->tab()->list()->posts();
        return shown.size() == 2 && shown.first().text == QStringLiteral("Hello from Bob") && shown.last().id == mine.id;
    }, 20000));
}

TEST_F(MomentsFullStack, APictureNotePublishedFromTheSquareReachesBobsDiscover)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    // As the application wires the square; its tab, as the home frame shows it.
    ui::square::installSquarePages();
    auto* square = new ui::square::SquareTab;
    auto pushing = ui::push(app->currentRootPage(), square);
    QPushButton* publish = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        publish = square->findChild<QPushButton*>(QStringLiteral("square-publish"));
        return topPage() == square && publish && publish->isVisible();
    }, 10000)) << "the publish button shows once its hook is set";
    QTest::mouseClick(publish, Qt::LeftButton);
    ui::ModalDialog* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = window->findChild<ui::ModalDialog*>(QStringLiteral("publish-menu"))) != nullptr; }, 5000));
    QTest::mouseClick(menu->findChild<QPushButton*>(QStringLiteral("publish-note")), Qt::LeftButton);
    ComposePage* compose = waitTop<ComposePage>();
    ASSERT_NE(compose, nullptr);
    ASSERT_TRUE(compose->isNote());
    ASSERT_TRUE(QTest::qWaitFor([] { return kesh::square::squareMe().value().has_value(); }, 20000));
    EXPECT_EQ(compose->visibility().mode, QStringLiteral("square"));

    // A title, a topic chip, a picture from the file dialog and a text.
    QTest::keyClicks(compose->titleField(), QStringLiteral("Harbour"));
    QTest::keyClicks(compose->noteRows()->topicField(), QStringLiteral("#sea"));
    QTest::keyClick(compose->noteRows()->topicField(), Qt::Key_Return);
    ASSERT_EQ(compose->noteRows()->topics(), QStringList{QStringLiteral("sea")});
    QTest::mouseClick(compose->findChild<QPushButton*>(QStringLiteral("add-media")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return compose->items().size() == 1 && !compose->items().first()->uploading; }, 30000));
    QTest::keyClicks(compose->textField(), QStringLiteral("Morning light"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return compose->canPost(); }, 5000));
    QTest::mouseClick(compose->postButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == square; }, 30000)) << "the composer closes once posted";

    // Bob's discover list, from the server, holds the note with its fields and picture.
    QJsonObject note;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const api::HttpResponse r = bizAs(chatBob, "GET", "/moments/notes/discover");
        for (const QJsonValue& v : QJsonDocument::fromJson(r.body).object().value("posts").toArray())
            if (v.toObject().value("author").toString() == chatAlice)
                note = v.toObject();
        return !note.isEmpty();
    }, 20000));
    EXPECT_EQ(note.value("title").toString(), QStringLiteral("Harbour"));
    EXPECT_EQ(note.value("text").toString(), QStringLiteral("Morning light"));
    EXPECT_EQ(note.value("topics").toArray(), QJsonArray{QStringLiteral("sea")});
    EXPECT_EQ(note.value("visibility").toObject().value("mode").toString(), QStringLiteral("square"));
    const QJsonArray media = note.value("media").toArray();
    ASSERT_EQ(media.size(), 1);
    const QString file = QDir(server.dataDir()).filePath(QStringLiteral("media/") + QUrl(media.first().toObject().value("url").toString()).fileName());
    EXPECT_EQ(QImage(file).size(), QSize(320, 200)) << file.toStdString();
}

TEST_F(MomentsFullStack, AVideoFromTheComposerTopsTheAlbumAndReachesBobWithItsBytes)
{
    const QList<devserver::square::SampleClip> clips = devserver::square::sampleClips(server.server());
    if (clips.isEmpty())
        GTEST_SKIP() << "no sample clips (GStreamer encoders missing at build time)";
    // The file dialog gives a copy of a generated clip.
    const QString served = QDir(server.dataDir()).filePath(QStringLiteral("media/") + QUrl(clips.first().url).fileName());
    const QString clip = files.filePath(QStringLiteral("harbour.webm"));
    ASSERT_TRUE(QFile::copy(served, clip)) << served.toStdString();
    momentsEnv().pickMedia = [clip](QWidget*, int, bool) -> QCoro::Task<QStringList> { co_return QStringList{clip}; };
    signInThroughThePage();
    if (HasFatalFailure())
        return;

    // Her album's today entry, pictures and videos, the clip, a text, post.
    auto pushing = ui::push(app->currentRootPage(), ui::nav::pages().album(chatAlice, false));
    AlbumPage* album = waitTop<AlbumPage>();
    ASSERT_NE(album, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return album->list()->loaded() && !album->list()->loading(); }, 20000));
    const int today = album->model()->rowOfKind(AlbumModel::DayRow);
    ASSERT_GT(today, 0);
    ASSERT_TRUE(album->model()->diaryAt(today)->todayEntry);
    clickAlbumRow(album, today, QPointF(16 + 72 + 30, 30));
    ui::ModalDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<ui::ModalDialog*>(QStringLiteral("compose-start"))) != nullptr; }, 5000));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("app.moments.feedPage.gallery")), Qt::LeftButton);
    ComposePage* compose = waitTop<ComposePage>();
    ASSERT_NE(compose, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return compose->items().size() == 1 && !compose->items().first()->uploading; }, 60000));
    ASSERT_TRUE(compose->items().first()->isVideo);
    compose->textField()->setPlainText(QStringLiteral("Waves"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return compose->canPost(); }, 5000));
    QTest::mouseClick(compose->postButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == album; }, 30000));

    // It tops her album as a video.
    api::MomentPost mine;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const im::AlbumRow* day = album->model()->diaryAt(album->model()->rowOfKind(AlbumModel::DayRow));
        if (!day || day->todayEntry || day->posts.isEmpty())
            return false;
        mine = day->posts.first();
        return true;
    }, 10000));
    EXPECT_EQ(mine.text, QStringLiteral("Waves"));
    ASSERT_EQ(mine.media.size(), 1);
    EXPECT_TRUE(mine.media.first().isVideo());

    // Bob's feed has it first, and its video downloads as the very bytes she picked.
    const api::HttpResponse feed = bizAs(chatBob, "GET", "/moments/feed");
    ASSERT_EQ(feed.status, 200) << feed.body.toStdString();
    const QJsonObject top = QJsonDocument::fromJson(feed.body).object().value("posts").toArray().first().toObject();
    EXPECT_EQ(top.value("id").toString(), mine.id);
    const QJsonObject video = top.value("media").toArray().first().toObject();
    EXPECT_EQ(video.value("type").toString(), QStringLiteral("video"));
    EXPECT_FALSE(video.value("thumb").toString().isEmpty()) << "a poster goes with it";
    QFile stored(QDir(server.dataDir()).filePath(QStringLiteral("media/") + QUrl(video.value("url").toString()).fileName()));
    QFile picked(clip);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << stored.fileName().toStdString();
    ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), picked.readAll());
}

TEST_F(MomentsFullStack, TheAlbumShelvesTheSquareCollectionsAndOpensOne)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    ui::square::installSquarePages();
    // A square note of alice's filed in a new collection.
    const api::HttpResponse posted = bizAs(chatAlice, "POST", "/moments",
                                           QJsonObject{{"text", "Tide pools"}, {"title", "Harbour"},
                                                       {"visibility", QJsonObject{{"mode", "square"}}},
                                                       {"collection", QJsonObject{{"name", "Harbours"}}}});
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QJsonArray colls = QJsonDocument::fromJson(bizAs(chatAlice, "GET", "/moments/notes/collections").body)
                                 .object().value("collections").toArray();
    ASSERT_EQ(colls.size(), 1);
    const QString collID = colls.first().toObject().value("id").toString();

    // Her album: the shelf under the cover holds the collection's card, and its row takes the shelf's height.
    auto pushing = ui::push(app->currentRootPage(),
                            ui::nav::pages().album(chatAlice, false));
    AlbumPage* album = waitTop<AlbumPage>();
    ASSERT_NE(album, nullptr);
    ASSERT_NE(album->shelf(), nullptr);
    const int row = album->model()->rowOfKind(AlbumModel::ShelfRow);
    ASSERT_EQ(row, 1);
    QPushButton* card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        card = album->shelf()->findChild<QPushButton*>(QStringLiteral("coll-card-") + collID);
        return card && card->isVisible() && album->view()->visualRect(album->model()->index(row)).height() > 100;
    }, 20000));
    EXPECT_EQ(album->model()->kindAt(row + 1), AlbumModel::DayRow) << "the diary follows the shelf";

    // A tap on the card opens the collection.
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_NE(waitTop<ui::feed::CollectionPage>(), nullptr);
}

TEST_F(MomentsFullStack, TheTabTakesALikeAndACommentAndAFriendsCommentLightsThePillUntilTheInbox)
{
    const api::HttpResponse posted = bizAs(chatBob, "POST", "/moments", QJsonObject{{"text", QStringLiteral("Lake at dawn")}});
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QString bobsPost = QJsonDocument::fromJson(posted.body).object().value("id").toString();
    ASSERT_FALSE(bobsPost.isEmpty());
    signInThroughThePage();
    if (HasFatalFailure())
        return;

    // The application's home frame, its moments tab selected through the frame
    // (no bar offers it) with the moments header actions.
    ui::home::HomeServices services = ui::home::HomeServices::fromIm();
    services.momentsShown = &moments.tabShown;
    services.momentsActions = &momentsHeaderActions;
    services.untilFirstFrame = {};
    auto* frame = new ui::home::HomePage(chatAlice, std::move(services));
    auto pushing = ui::push(app->currentRootPage(), frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == frame; }, 10000));
    frame->setTab(kesh::home::kMoments);
    EXPECT_TRUE(moments.tabShown.value());
    MomentsTab* tab = frame->findChild<MomentsTab*>();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->isVisible() && tab->model()->rowOf(bobsPost) >= 0; }, 20000))
        << "bob's moment is in the feed";

    // "··" opens the popup, its like button likes it; the comment button opens the bar.
    QListView* view = tab->view();
    const auto tapTile = [&](const QString& id, auto where) {
        const QModelIndex row = tab->model()->index(tab->model()->rowOf(id));
        view->scrollTo(row);
        const TileLayout l = tab->delegate()->tileAt(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).topLeft() + where(l).center().toPoint());
    };
    tapTile(bobsPost, [](const TileLayout& l) { return l.dots; });
    ASSERT_EQ(tab->host()->openMenu.value(), bobsPost);
    tapTile(bobsPost, [](const TileLayout& l) { return l.likeButton; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model()->postAt(tab->model()->rowOf(bobsPost))->likedBy(chatAlice); }, 5000));
    tapTile(bobsPost, [](const TileLayout& l) { return l.dots; });
    tapTile(bobsPost, [](const TileLayout& l) { return l.commentButton; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->commentBar()->isVisible(); }, 5000));
    QPlainTextEdit* field = tab->commentBar()->input()->field();
    QTest::keyClicks(field, QStringLiteral("so calm"));
    QTest::keyClick(field, Qt::Key_Return);

    // Bob's inbox holds both, from alice.
    const auto bobsInbox = [&] {
        return QJsonDocument::fromJson(bizAs(chatBob, "GET", "/moments/inbox").body).object().value("notes").toArray();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return bobsInbox().size() == 2; }, 20000)) << "a like and a comment";
    QStringList kinds;
    for (const QJsonValue& n : bobsInbox()) {
        EXPECT_EQ(n.toObject().value("actor").toString(), chatAlice);
        EXPECT_EQ(n.toObject().value("postID").toString(), bobsPost);
        kinds << n.toObject().value("kind").toString();
    }
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("like"), QStringLiteral("reply")}));
    const QJsonArray comments = QJsonDocument::fromJson(bizAs(chatBob, "GET", "/moments/" + bobsPost).body)
                                    .object().value("comments").toArray();
    ASSERT_EQ(comments.size(), 1);
    EXPECT_EQ(comments.first().toObject().value("text").toString(), QStringLiteral("so calm"));

    // The frame's compose button, pictures: her moment tops the feed.
    auto* composeButton = frame->findChild<ComposeButton*>();
    ASSERT_NE(composeButton, nullptr);
    ASSERT_TRUE(composeButton->isVisible()) << "shown while the moments tab is current";
    QTest::mouseClick(composeButton, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(postPickedFromTheStartSheet(QStringLiteral("Harbour lights"), frame));
    const int firstPost = momentsFeedRowOf(tab->model(), FeedModel::PostRow);
    ASSERT_GT(firstPost, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model()->postAt(firstPost)->author == chatAlice; }, 10000));
    const api::MomentPost mine = *tab->model()->postAt(firstPost);
    EXPECT_EQ(mine.text, QStringLiteral("Harbour lights"));
    ASSERT_EQ(mine.media.size(), 1);
    // Bob's feed has it first, its picture the bytes she picked.
    const QJsonObject top = QJsonDocument::fromJson(bizAs(chatBob, "GET", "/moments/feed").body)
                                .object().value("posts").toArray().first().toObject();
    EXPECT_EQ(top.value("id").toString(), mine.id);
    QFile stored(QDir(server.dataDir()).filePath(QStringLiteral("media/") +
                                                 QUrl(top.value("media").toArray().first().toObject().value("url").toString()).fileName()));
    QFile picked(picturePath);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << stored.fileName().toStdString();
    ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), picked.readAll());

    // Bob comments on it: the pill shows one new message.
    ASSERT_EQ(bizAs(chatBob, "POST", "/moments/" + mine.id + "/comments", QJsonObject{{"text", QStringLiteral("where is this?")}}).status, 200);
    const QModelIndex pillRow = tab->model()->index(momentsFeedRowOf(tab->model(), FeedModel::PillRow));
    ASSERT_TRUE(QTest::qWaitFor([&] { return moments.unread.value() == 1 && view->visualRect(pillRow).height() > 0; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return moments.latestActor.value() == chatBob; }, 10000)) << "his face on the pill";

    // A tap on the pill opens the inbox with his comment; the pill goes.
    view->scrollTo(pillRow);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(pillRow).center());
    MomentsInboxPage* inbox = waitTop<MomentsInboxPage>();
    ASSERT_NE(inbox, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inbox->loading() && !inbox->notes().isEmpty(); }, 20000));
    EXPECT_EQ(inbox->notes().first().actor, chatBob);
    EXPECT_EQ(inbox->notes().first().text, QStringLiteral("where is this?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return moments.unread.value() == 0; }, 20000));
    ASSERT_TRUE(app->rootNavigator()->pop());
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() == frame && view->visualRect(pillRow).height() == 0; }, 10000))
        << "the pill is gone";
}

} // namespace
} // namespace kesh::test
