/*
 * Builds the moments screens from sample data, one window at a time, and hands each to save() with
 * its picture name. Painted pictures lie in a temporary directory, and a map from made-up server
 * URLs to their paths feeds the image cache, so tiles draw them without a download. The scenes run
 * in order over one store and one shared MomentsEnv, and later scenes reuse the posts, pictures
 * and hooks set by earlier ones. At the end the environment and the file source are reset, because
 * they refer to locals of the function.
 */
#include "tests/ui_moments/gallery_moments.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "src/api/server_address.h"
#include "src/api/square/square_records.h"
#include "src/im/moments/moments.h"
#include "src/media/cached_url_image.h"
#include "src/theme/build_theme.h"
#include "src/ui/moments/album_page.h"
#include "src/ui/moments/compose_note_rows.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/profile_moments.h"
#include "src/ui/moments/tags_pages.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/friend_picker.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/moments/visibility_page.h"
#include "src/ui/widgets/modal.h"

namespace kesh::test {

using kesh::api::MomentComment;
using kesh::api::MomentLike;
using kesh::api::MomentMedia;
using kesh::api::MomentPost;
using namespace kesh::ui::moments;

namespace {

// Paints a diagonal gradient with a ring whose radius is a quarter of the height. At 1200 by 800
// the ring is centred on (600, 400) with radius 200; at 600 by 1400 its radius of 350 exceeds half
// the width, so the sides cut it off.
QString samplePicture(const QString& dir, const QString& name, QSize size, QColor a, QColor b)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 140), 6));
    p.drawEllipse(QPoint(size.width() / 2, size.height() / 2), size.height() / 4, size.height() / 4);
    // Painting has to end before the image is written out.
    p.end();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    img.save(path);
    return path;
}

// Both arguments are taken by value, so the coroutine owns what it reads and does not depend on
// the caller's objects. A URL that is not in the map gives a null string.
QCoro::Task<QString> localFile(QHash<QString, QString> files, QString url)
{
    co_return files.value(url);
}

// Times are counted back from now, so the posts keep their age whenever the gallery runs: 12
// minutes ago is 720 seconds off the current time.
MomentPost samplePost(const QString& id, const QString& author, const QString& text, int minutesAgo)
{
    MomentPost p;
    p.id = id;
    p.author = author;
    p.text = text;
    p.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return p;
}

// replyTo takes the id of the user being answered, not of a comment: c2 below passes "cai".
MomentComment comment(const QString& id, const QString& user, const QString& text, const QString& replyTo = {})
{
    MomentComment c;
    c.id = id;
    c.user = user;
    c.text = text;
    c.replyTo = replyTo;
    return c;
}

} // namespace

// save() runs while its widget is still alive, and the window is deleted soon after, so the
// callback must finish with the widget before it returns.
void momentsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // Declared first, so the picture files outlast everything below that may read them.
    QTemporaryDir dir;
    const QString origin = kesh::api::origin();
    QHash<QString, QString> files;
    // Writes the file, records its URL and returns media whose w and h match the real pixels, so a
    // layout made from them agrees with the picture.
    const auto picture = [&](const QString& name, QSize size, QColor c1, QColor c2) {
        const QString url = origin + QStringLiteral("/media/") + name + QStringLiteral(".png");
        files.insert(url, samplePicture(dir.path(), name, size, c1, c2));
        MomentMedia m;
        m.url = url;
        m.w = size.width();
        m.h = size.height();
        return m;
    };

    // Declared before the store because the seams keep a pointer to it; locals are destroyed in
    // reverse order, so it outlives the store.
    Observable<QString> user{QStringLiteral("amy")};
    kesh::im::Moments store;
    kesh::im::MomentsSeams seams;
    seams.userID = [&user]() -> std::optional<QString> { return user.value(); };
    seams.userChanged = &user;
    seams.selfInfo = [] {
        openim::UserInfo me;
        me.userID = QStringLiteral("amy");
        me.nickname = QStringLiteral("Amy 艾米");
        return std::optional<openim::UserInfo>(me);
    };
    store.start(seams);
    // A count above zero gives the new-messages pill something to show in the feed.
    store.unread.set(3);
    // A reference to the shared environment: each hook set on it below stays for the later scenes
    // until it is replaced or cleared.
    MomentsEnv& env = momentsEnv();
    env.store = &store;
    env.me = [] { return std::optional<QString>(QStringLiteral("amy")); };
    kesh::api::squareProfiles().insert(QStringLiteral("ben"), {QString(), QStringLiteral("Ben 鲍勃")});
    kesh::api::squareProfiles().insert(QStringLiteral("cai"), {QString(), QStringLiteral("Cai 小蔡")});
    kesh::api::squareProfiles().insert(QStringLiteral("dan"), {QString(), QStringLiteral("Dan")});

    MomentPost first = samplePost(QStringLiteral("p1"), QStringLiteral("ben"),
                                  QStringLiteral("周末去海边走了走，风很大，云很好看。\nA windy walk by the sea 🌊"), 12);
    // One landscape, two square and one portrait picture, so the grid has to fit different shapes.
    first.media = {picture(QStringLiteral("sea1"), {1200, 800}, QColor(0x2E, 0x86, 0xC1), QColor(0xA9, 0xCC, 0xE3)),
                   picture(QStringLiteral("sea2"), {800, 800}, QColor(0xF3, 0x9C, 0x12), QColor(0xF7, 0xDC, 0x6F)),
                   picture(QStringLiteral("sea3"), {800, 1200}, QColor(0x1A, 0x52, 0x76), QColor(0x5D, 0xAD, 0xE2)),
                   picture(QStringLiteral("sea4"), {900, 900}, QColor(0x14, 0x8F, 0x77), QColor(0xA3, 0xE4, 0xD7))};
    first.likes = {MomentLike{QStringLiteral("amy")}, MomentLike{QStringLiteral("cai")}, MomentLike{QStringLiteral("dan")}};
    first.comments = {comment(QStringLiteral("c1"), QStringLiteral("cai"), QStringLiteral("好美！")),
                      comment(QStringLiteral("c2"), QStringLiteral("ben"), QStringLiteral("下次一起去"), QStringLiteral("cai"))};
    MomentPost folded = samplePost(QStringLiteral("p2"), QStringLiteral("cai"), QString(), 90);
    for (int i = 1; i <= 9; ++i)
        folded.text += QStringLiteral("Line %1 of a long story that keeps going.\n").arg(i);
    // Each of the nine lines ends with a newline; trimming removes the last one, so the text does
    // not end in an empty tenth line.
    folded.text = folded.text.trimmed();
    MomentPost video = samplePost(QStringLiteral("p3"), QStringLiteral("amy"), QStringLiteral("My first video"), 60 * 26);
    // The clip is a painted still marked as a video. Its thumb is the same URL, so the poster
    // comes from the file map like any other picture.
    MomentMedia clip = picture(QStringLiteral("clip"), {1280, 720}, QColor(0x6C, 0x34, 0x83), QColor(0xD2, 0xB4, 0xDE));
    clip.type = QStringLiteral("video");
    clip.thumb = clip.url;
    clip.dur = 83;
    video.media = {clip};
    video.visibility = kesh::api::MomentVisibility{QStringLiteral("private"), {}, {}};
    video.mentions = {QStringLiteral("ben")};
    MomentPost single = samplePost(QStringLiteral("p4"), QStringLiteral("dan"), QString(), 60 * 24 * 40);
    single.media = {picture(QStringLiteral("tall"), {600, 1400}, QColor(0xC0, 0x39, 0x2B), QColor(0xF5, 0xB7, 0xB1))};

    // The lambda takes its own copy of the map, so each picture() call has to come before this
    // line; a picture added later would not be found by the cache.
    kesh::media::CachedUrlImage::setFileSource([files](QString url) { return localFile(files, std::move(url)); });
    struct Shot {
        const char* name;
        std::function<void(MomentsTab*)> arrange;
    } shots[] = {
        {"moments-feed", [&](MomentsTab* tab) { tab->list()->seed({QStringLiteral("next"), {first, folded, video}}); }},
        {"moments-feed-popup",
         [&](MomentsTab* tab) {
             // The popup and the comment bar are opened through the host's values instead of
             // clicks. Both refer to the first post, so it is seeded before them.
             tab->list()->seed({std::nullopt, {first, single}});
             tab->host()->openMenu.set(first.id);
             tab->host()->target.set(CommentTarget{first, first.comments.first()});
         }},
        {"moments-feed-empty", [&](MomentsTab* tab) { tab->list()->seed({std::nullopt, {}}); }},
    };
    for (const Shot& shot : shots) {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(460, 900);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* tab = new MomentsTab(win);
        lay->addWidget(tab);
        win->show();
        // Runs on a window already shown, so the seeded rows are laid out at their final width;
        // the wait after it gives the pictures time to appear.
        shot.arrange(tab);
        QTest::qWait(400);
        save(win, QLatin1String(shot.name));
        delete win;
    }
    // The failed first load with its retry.
    {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(460, 700);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        // Set before the tab is built, so that the tab's first load goes through this API and ends
        // in the failed state the shot is named for.
        env.biz = [] { return kesh::api::BizApi([] { return QString(); }, [] { return QString(); }); };
        auto* tab = new MomentsTab(win);
        lay->addWidget(tab);
        win->show();
        // No rows are seeded in this scene; the list is left to do its own first load.
        store.tabShown.set(true);
        if (!QTest::qWaitFor([tab] { return tab->list()->loaded() && !tab->list()->loading(); }, 8000))
            qWarning("moments gallery: the failed feed did not settle");
        QTest::qWait(100);
        save(win, QStringLiteral("moments-feed-failed"));
        // The store is shared, so the flag is put back before the later scenes.
        store.tabShown.set(false);
        delete win;
    }
    // The composer with two pictures, the visibility page and the friend picker.
    {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(460, 760);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        // Stands in for the upload: it returns an address made from the path without suspending,
        // so added pictures do not wait on a server. It has to be set before addPicture().
        env.upload = [](QString path) -> QCoro::Task<QString> { co_return QStringLiteral("https://x/") + path; };
        auto* page = new ComposePage(ComposeStart::text, {}, win);
        lay->addWidget(page);
        win->show();
        page->textField()->setPlainText(QStringLiteral("今天的晚霞 🌇"));
        page->addPicture(files.value(first.media[0].url));
        page->addPicture(files.value(first.media[1].url));
        // The second member holds tag ids and the third user ids, so this includes ben alone,
        // while the visibility page further down excludes the tag t2.
        page->setVisibility({QStringLiteral("include"), {}, {QStringLiteral("ben")}});
        QTest::qWait(200);
        save(win, QStringLiteral("moments-compose"));
        delete win;
    }
    // The composer's start sheet on a machine without a camera.
    {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(460, 760);
        win->show();
        // Set before the sheet is opened, since the sheet's choices depend on it.
        env.hasCamera = [] { return false; };
        startCompose(win);
        QTest::qWait(200);
        if (auto* sheet = win->findChild<kesh::ui::ModalDialog*>(QStringLiteral("compose-start"))) {
            save(sheet, QStringLiteral("moments-compose-start"));
            // Closing the sheet and then running the pending events lets startCompose() finish
            // while its parent window still exists.
            sheet->reject();
        }
        QCoreApplication::processEvents();
        env.hasCamera = {};
        delete win;
    }
    // The composer as a square note: title, topic chips, a picture.
    {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(460, 760);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        // The last argument makes this a note, which is what the title field and the topic rows
        // used below belong to.
        auto* page = new ComposePage(ComposeStart::text, {}, win, true);
        lay->addWidget(page);
        win->show();
        page->titleField()->setText(QStringLiteral("海边的早晨"));
        // addTopic() is called after each text because the field holds one topic at a time; three
        // rounds leave three chips.
        for (const char* topic : {"#大海", "#日出", "#travel"}) {
            page->noteRows()->topicField()->setText(QString::fromUtf8(topic));
            page->noteRows()->addTopic();
        }
        page->textField()->setPlainText(QStringLiteral("第一缕阳光 #清晨"));
        page->addPicture(files.value(first.media[0].url));
        QTest::qWait(200);
        save(win, QStringLiteral("moments-compose-note"));
        delete win;
    }
    {
        // Set before the page is built. The tags page and the tag edit page at the end read the
        // same list.
        store.tags.set({{QStringLiteral("t1"), QStringLiteral("Family"), {QStringLiteral("ben")}},
                        {QStringLiteral("t2"), QStringLiteral("Work"), {QStringLiteral("cai"), QStringLiteral("dan")}}});
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(460, 760);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* page = new VisibilityPage({QStringLiteral("exclude"), {QStringLiteral("t2")}, {}}, win);
        lay->addWidget(page);
        win->show();
        QTest::qWait(100);
        save(win, QStringLiteral("moments-visibility"));
        // The second shot reuses the page, so this change of mode and tag has to stay after the
        // first save.
        page->pick(QStringLiteral("include"));
        page->toggleTag(QStringLiteral("t2"));
        QTest::qWait(50);
        save(win, QStringLiteral("moments-visibility-needone"));
        delete win;
    }
    // The own album (today, yesterday, an older day, a year before) and a stranger's.
    {
        MomentPost words = samplePost(QStringLiteral("p5"), QStringLiteral("amy"),
                                      QStringLiteral("没有图片的一天，只有一句话。A day with words only."), 60 * 24 * 3);
        // 400 days is longer than any year, so this post always falls in an earlier calendar year
        // than today.
        MomentPost old = samplePost(QStringLiteral("p6"), QStringLiteral("amy"), QStringLiteral("Last year's harbour"),
                                    60 * 24 * 400);
        old.media = {first.media[0], first.media[1], first.media[2]};
        MomentPost mine = first;
        // The copy gets an id of its own, so the album's post does not share one with the feed's.
        mine.id = QStringLiteral("p7");
        mine.author = QStringLiteral("amy");
        mine.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
        MomentPost clipPost = video;
        // Ten minutes before the post above, which keeps the list newest first and normally puts
        // both under yesterday.
        clipPost.createdAt = mine.createdAt.addSecs(-600);
        env.biz = [] { return kesh::api::BizApi([] { return QString(); }, [] { return QString(); }); };
        for (const auto& [name, userID, posts] :
             {std::tuple{"moments-album", QStringLiteral("amy"), QList<MomentPost>{mine, clipPost, words, old}},
              std::tuple{"moments-album-stranger", QStringLiteral("dan"), QList<MomentPost>{single}}}) {
            auto* win = new QWidget;
            applyTheme(win, buildTheme(b));
            win->resize(460, 900);
            auto* lay = new QVBoxLayout(win);
            lay->setContentsMargins(0, 0, 0, 0);
            auto* page = new AlbumPage(userID, false, win);
            lay->addWidget(page);
            win->show();
            // The page's own load has to end before seeding, or its late result could replace the
            // sample posts. A timeout only warns, and the shot is still taken.
            if (!QTest::qWaitFor([page] { return page->list()->loaded() && !page->list()->loading(); }, 8000))
                qWarning("moments gallery: the album did not settle");
            page->list()->seed({std::nullopt, posts});
            QTest::qWait(1000);
            save(win, QLatin1String(name));
            delete win;
        }
    }
    // A friend's profile block, the tags page and a tag's page.
    {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(460, 300);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* block = new ProfileMoments(QStringLiteral("ben"), true, win);
        lay->addWidget(block);
        // The stretch takes the spare height, so the block keeps its natural size at the top of
        // the window.
        lay->addStretch(1);
        win->show();
        QTest::qWait(200);
        // Fills the row directly, after a pause in which the block's own loading can run.
        block->row()->show({first.media[0].url, first.media[1].url, first.media[2].url}, first.text);
        QTest::qWait(300);
        save(win, QStringLiteral("moments-profile-block"));
        delete win;
        for (const char* name : {"moments-tags", "moments-tag-edit"}) {
            auto* w = new QWidget;
            applyTheme(w, buildTheme(b));
            w->resize(460, 600);
            auto* l = new QVBoxLayout(w);
            l->setContentsMargins(0, 0, 0, 0);
            // The edit page gets the tag at index 1, "Work" with cai and dan; value() would give a
            // default tag if the list were shorter.
            if (QLatin1String(name) == QLatin1String("moments-tags"))
                l->addWidget(new TagsPage(w));
            else
                l->addWidget(new TagEditPage(store.tags.value().value(1), w));
            w->show();
            QTest::qWait(200);
            save(w, QLatin1String(name));
            delete w;
        }
    }
    // env.store points at the local store, so the environment is emptied before that goes out of
    // scope. The file source is dropped as well, since its paths lead into the temporary directory
    // that is removed on return.
    env = {};
    kesh::media::CachedUrlImage::setFileSource({});
}

} // namespace kesh::test
