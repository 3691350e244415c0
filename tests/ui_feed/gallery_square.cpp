/*
 * Fills a small world of sample notes, pictures and profiles, then builds one widget after
 * another, themes and shows it, hands it to the save callback under a fixed name and deletes it.
 * The widgets read shared state, namely the moments environment, the profile table, the image
 * cache's file source and the music singleton, so that state is set up before the first widget.
 * The store, the temporary folder and the lists are locals that the sections borrow, and they must
 * outlive every widget. The last section turns the picture notes into JSON for the pages that load
 * from a server, and the environment and file source are reset only after that.
 */
#include "tests/ui_feed/gallery_square.h"
#include "tests/ui_feed/gallery_square_pages.h"

#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "src/api/server_address.h"
#include "src/api/square/square_records.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/media/cached_url_image.h"
#include "src/theme/build_theme.h"
#include "src/ui/feed/note_detail_page.h"
#include "src/ui/feed/music_picker_page.h"
#include "src/ui/feed/note_fall.h"
#include "src/square/feed_music.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/square_side.h"

namespace kesh::test {

namespace {

using kesh::api::MomentMedia;
using kesh::api::MomentPost;

// Paints a diagonal gradient from a to b with a pale rounded outline in the middle, and returns
// the path of the PNG. A 900x1200 picture gets an outline 450 wide and 400 high starting at (225,
// 400), so the shape and crop of a cover can be judged by eye.
QString squareSamplePicture(const QString& dir, const QString& name, QSize size, QColor a, QColor b)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 150), 8));
    p.drawRoundedRect(QRect(QPoint(size.width() / 4, size.height() / 3), QSize(size.width() / 2, size.height() / 3)), 30, 30);
    // The painter is finished before the image is written, so no drawing is still open on it.
    p.end();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    img.save(path);
    return path;
}

// Both arguments are taken by value, so the coroutine owns them for as long as it runs. An address
// that is not in the map gives an empty string.
QCoro::Task<QString> squareLocalFile(QHash<QString, QString> files, QString url) { co_return files.value(url); }
// Answers every request for a page with an empty one, so the lists show just what they were seeded
// with.
QCoro::Task<kesh::im::PostPage> squareNoPage(std::optional<QString>) { co_return kesh::im::PostPage{}; }
// The last field is the length in seconds, so 184 reads as 3:04. The lengths and categories differ
// to give the picker varied rows.
QCoro::Task<QList<kesh::api::Track>> squareGalleryTracks()
{
    co_return QList<kesh::api::Track>{{"t1", "Blue Hour", "relax", {}, 184}, {"t2", "Sunny Steps", "happy", {}, 12},
                                      {"t3", "Open Road", "travel", {}, 95}, {"t4", "Long Field", "ambient", {}, 125}};
}

} // namespace

void squareGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    QTemporaryDir dir;
    const QString origin = kesh::api::origin();
    QHash<QString, QString> files;
    // Paints a file, notes its path under a made-up address on the server's origin, and returns
    // the media item for it. A video uses the same address as its thumb, while an image leaves the
    // thumb empty.
    const auto picture = [&](const QString& name, QSize size, QColor c1, QColor c2, bool video = false) {
        const QString url = origin + QStringLiteral("/media/sq-") + name + QStringLiteral(".png");
        files.insert(url, squareSamplePicture(dir.path(), name, size, c1, c2));
        MomentMedia m;
        m.type = video ? QStringLiteral("video") : QStringLiteral("img");
        m.url = url;
        m.thumb = video ? url : QString();
        m.w = size.width();
        m.h = size.height();
        return m;
    };
    kesh::media::CachedUrlImage::setFileSource([files](QString url) { return squareLocalFile(files, std::move(url)); });

    kesh::im::Moments store;
    kesh::ui::moments::MomentsEnv& env = kesh::ui::moments::momentsEnv();
    // The environment holds a plain pointer to this local store, which is why it is emptied again
    // before the function returns.
    env.store = &store;
    env.me = [] { return std::optional<QString>(QStringLiteral("amy")); };
    for (const auto& [id, name] : {std::pair{"ben", "Ben 鲍勃"}, std::pair{"cai", "Cai 小蔡"}, std::pair{"dan", "Dan"}})
        kesh::api::squareProfiles().insert(QLatin1String(id), {QString(), QString::fromUtf8(name)});

    const auto note = [](const QString& id, const QString& author, const QString& title, const QString& text, int likes) {
        MomentPost p;
        p.id = id;
        p.author = author;
        p.title = title;
        p.text = text;
        p.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        p.visibility = kesh::api::MomentVisibility{QStringLiteral("square"), {}, {}};
        // The first like is from amy, the user the environment reports as "me", so a note with any
        // likes is one she liked. With 12 likes the users are amy and u1 to u11; with 0 there are
        // none.
        for (int i = 0; i < likes; ++i)
            p.likes.append({i == 0 ? QStringLiteral("amy") : QStringLiteral("u%1").arg(i)});
        return p;
    };
    QList<MomentPost> posts;
    posts << note("n1", "ben", "海边的早晨", "Morning at the harbour #sea #sunrise", 12);
    // Media and music are set on posts.last(), so these lines must directly follow the note they
    // belong to.
    posts.last().media = {picture("sea", {900, 1200}, QColor(0x2E, 0x86, 0xC1), QColor(0xA9, 0xCC, 0xE3))};
    posts << note("n2", "cai", QString(), "今天读完了一本书，推荐给大家。\nFinished a book today — a quiet, kind story about a lighthouse keeper.", 3);
    posts << note("n3", "dan", "City lights", QString(), 128);
    posts.last().media = {picture("city", {1280, 720}, QColor(0x1B, 0x26, 0x31), QColor(0xF3, 0x9C, 0x12), true)};
    posts << note("n4", "ben", "Slow jazz evening", "With a track playing along", 0);
    posts.last().media = {picture("jazz", {800, 800}, QColor(0x6C, 0x34, 0x83), QColor(0xE8, 0xDA, 0xEF))};
    // After the id and title come the start in milliseconds, then vol and mvol.
    posts.last().music = kesh::api::NoteMusic{QStringLiteral("t1"), QStringLiteral("Blue Hour"), 0, 100, 80};
    posts << note("n5", "cai", "Garden", "#plants", 7);
    posts.last().media = {picture("garden", {1000, 1400}, QColor(0x14, 0x8F, 0x77), QColor(0xD4, 0xEF, 0xDF))};
    posts << note("n6", "dan", QString(), "Short one", 1);
    posts.last().comments = {{QStringLiteral("c1"), QStringLiteral("ben"), QStringLiteral("Nice!"), QString(), QDateTime::currentDateTimeUtc()}};

    kesh::im::PostList list(&squareNoPage, {}, &store);
    list.seed({std::nullopt, posts});
    {
        auto* fall = new kesh::ui::feed::NoteFall(&list, nullptr, QStringLiteral("empty"));
        applyTheme(fall, buildTheme(b));
        fall->resize(420, 820);
        fall->show();
        // The covers arrive from the image cache; the shot is taken either way.
        const QString first = posts.first().media.first().url;
        if (!QTest::qWaitFor([&] { return !kesh::ui::moments::MomentPictures::I().picture(first, {10, 10}).isNull(); }, 3000))
            qWarning("square gallery: covers not loaded");
        QTest::qWait(100);
        save(fall, QStringLiteral("square-fall"));
        delete fall;
    }
    {
        // A second list over the same store, seeded with no posts, brings up the empty state.
        kesh::im::PostList empty(&squareNoPage, {}, &store);
        empty.seed({std::nullopt, {}});
        auto* fall = new kesh::ui::feed::NoteFall(&empty, nullptr, QStringLiteral("Nothing here yet"));
        applyTheme(fall, buildTheme(b));
        fall->resize(420, 400);
        fall->show();
        save(fall, QStringLiteral("square-fall-empty"));
        delete fall;
    }
    {
        auto* page = new kesh::ui::feed::NoteDetailPage(posts.first().id, posts.first(), std::nullopt);
        applyTheme(page, buildTheme(b));
        page->resize(420, 820);
        page->show();
        QTest::qWait(100);
        save(page, QStringLiteral("square-note"));
        delete page;
    }
    {
        kesh::square::FeedMusic::Seams seams;
        seams.fetchTracks = &squareGalleryTracks;
        kesh::square::FeedMusic::I().setSeams(std::move(seams));
        // The start of 42000 is 0:42, well inside a track of 184 seconds. The final true offers
        // the picker for a note that has its own sound.
        auto* page = new kesh::ui::feed::MusicPickerPage(kesh::api::NoteMusic{"t1", "Blue Hour", 42000, 40, 80}, true);
        applyTheme(page, buildTheme(b));
        page->resize(420, 820);
        page->show();
        if (!QTest::qWaitFor([&] { return !page->loading(); }, 2000))
            qWarning("square gallery: music catalogue not loaded");
        QTest::qWait(50);
        save(page, QStringLiteral("square-music-picker"));
        delete page;
        // The music object is shared by the whole process, so the sample catalogue is taken out
        // again before other sections use it.
        kesh::square::FeedMusic::I().reset();
        kesh::square::FeedMusic::I().setSeams(kesh::square::FeedMusic::platformSeams());
    }
    {
        // The actions beside a square story, over a dark picture.
        auto* backdrop = new QWidget;
        backdrop->setAutoFillBackground(true);
        QPalette pal = backdrop->palette();
        pal.setColor(QPalette::Window, QColor(0x2C, 0x3E, 0x50));
        backdrop->setPalette(pal);
        backdrop->resize(200, 460);
        kesh::ui::square::SquareSide::Inputs in;
        in.story.id = QStringLiteral("s1");
        in.story.owner = QStringLiteral("ben");
        in.story.likes = 1280;
        in.story.comments = 14;
        in.liked = true;
        auto* side = new kesh::ui::square::SquareSide(in, backdrop);
        side->adjustSize();
        // Sits 12 pixels from the right edge and 16 from the bottom. The size must be settled
        // first: a side 60 wide lands at x = 128.
        side->move(200 - side->width() - 12, 460 - side->height() - 16);
        applyTheme(backdrop, buildTheme(b));
        backdrop->show();
        QTest::qWait(50);
        save(backdrop, QStringLiteral("square-story-side"));
        delete backdrop;
    }
    {
        QJsonArray media;
        // Only notes whose first item is an image pass. The video n3 and the text notes n2 and n6
        // drop out, which leaves the sea, jazz and garden pictures in that order.
        for (const MomentPost& p : std::as_const(posts))
            if (!p.media.isEmpty() && p.media.first().type == QLatin1String("img"))
                media.append(p.media.first().toJson());
        squarePagesGallery(b, media, save);
    }
    // Drops the pointer to the local store and the "me" callback before both lose their meaning.
    env = {};
    kesh::media::CachedUrlImage::setFileSource({});
}

} // namespace kesh::test
