/*
 * Puts the story screens on show one after another in the given brightness and hands each finished
 * widget, with a name, to a callback. A small sample feed goes into the shared store first, and
 * its pictures and groups then serve the ring row, the filter canvases, the viewer shots and the
 * chat cards. Each block builds its own widgets, saves them and deletes them before the next
 * begins. The feed and the driver's test dependencies are shared state, set before the first block
 * and reset after the last.
 */
#include "tests/ui_stories/gallery_stories.h"

#include "src/stories/stories_driver.h"
#include "src/stories/story_filter.h"
#include "src/stories/story_store.h"
#include "src/theme/build_theme.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/square/square_side.h"
#include "src/ui/stories/stories_header.h"
#include "src/ui/stories/stories_row.h"
#include "src/ui/stories/story_editor_page.h"
#include "src/ui/stories/story_frame.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "tests/ui_stories/story_samples.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace kesh::test {

namespace {

using namespace kesh::ui;
using namespace kesh::ui::stories;

// The widget has no parent, so the caller must delete it or hand it to something that does.
QWidget* window(Brightness b, int w, int h)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    setBrightness(win, b);
    win->resize(w, h);
    return win;
}

// Values go in as given, with no clamping. Without a colour, as for the emoji overlays, the field
// gets a null string.
api::StoryOverlay overlay(const QString& kind, const QString& text, double x, double y, double scale, double rot,
                          const QString& color = {})
{
    api::StoryOverlay o;
    o.kind = kind;
    o.text = text;
    o.x = x;
    o.y = y;
    o.scale = scale;
    o.rot = rot;
    o.color = color;
    return o;
}

// The flag sets both ends of the chat and the row's own flag together, so they cannot disagree:
// mine = true gives sendID "me", recvID "u1" and r.mine true.
message::MessageRow storyRow(const QString& id, bool mine, const QString& data, qint64 sentAt)
{
    message::MessageRow r;
    r.message.clientMsgID = id;
    r.message.sendID = mine ? QStringLiteral("me") : QStringLiteral("u1");
    r.message.recvID = mine ? QStringLiteral("u1") : QStringLiteral("me");
    // The stack tests wait for this same content type when a story reply arrives, with its JSON in
    // customElem.data.
    r.message.contentType = 110;
    r.message.status = 2;
    r.message.sendTime = sentAt;
    r.message.customElem.emplace().data = data;
    r.mine = mine;
    return r;
}

} // namespace

// The callback gets a live widget that is changed or deleted soon after the call, so it must take
// its picture before returning and keep no pointer.
void storiesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    qputenv("KESH_SERVER", "127.0.0.1:8787");
    // The factory ignores the store and returns default Deps. It stays in force until the last
    // statement of this function.
    kesh::stories::StoriesDriver::setDepsForTesting([](kesh::stories::StoryStore&) { return kesh::stories::StoriesDriver::Deps{}; });
    // Later blocks turn these URLs into paths in the download cache and read the pictures from
    // there.
    const QString warm = samplePictureUrl(QStringLiteral("g-warm"), QColor(255, 150, 90), QColor(130, 40, 160));
    const QString sea = samplePictureUrl(QStringLiteral("g-sea"), QColor(40, 170, 220), QColor(10, 40, 90));
    const QString leaf = samplePictureUrl(QStringLiteral("g-leaf"), QColor(90, 200, 120), QColor(240, 230, 120));

    api::StoryFeed feed;
    // The first story of the first group carries the filter and both overlays, because the viewer
    // shots take friends.at(0) and start at indexes 0, 0.
    api::Story a1 = sampleStory(QStringLiteral("a1"), QStringLiteral("u1"), warm, 3 * 3600 * 1000);
    a1.filter = QStringLiteral("warm");
    a1.overlays = {overlay(QStringLiteral("text"), QStringLiteral("Good morning"), 0.5, 0.35, 1.2, -0.12, QStringLiteral("#ffe08a")),
                   overlay(QStringLiteral("emoji"), QStringLiteral("☀️"), 0.75, 0.18, 1.4, 0.2)};
    api::Story a2 = sampleStory(QStringLiteral("a2"), QStringLiteral("u1"), sea, 50 * 60 * 1000);
    feed.friends = {sampleGroup(QStringLiteral("u1"), {a1, a2}),
                    sampleGroup(QStringLiteral("u2"), {sampleStory(QStringLiteral("b1"), QStringLiteral("u2"), leaf, 20 * 60 * 1000)}),
                    sampleGroup(QStringLiteral("u3"), {sampleStory(QStringLiteral("c1"), QStringLiteral("u3"), sea, 7200000, true)}),
                    sampleGroup(QStringLiteral("u4"), {sampleStory(QStringLiteral("d1"), QStringLiteral("u4"), warm, 9000000, true)})};
    feed.mine = {sampleStory(QStringLiteral("m1"), QString(), leaf, 600000)};
    showFeed(feed);
    // Runs what the new feed has queued before the first widget is built.
    QCoreApplication::processEvents();

    // The ring row (as the moments tab shows it) and the header in a title bar.
    {
        QWidget* win = window(b, 420, 140);
        auto* col = new QVBoxLayout(win);
        col->addWidget(new StoriesRow(true, win));
        auto* bar = new QHBoxLayout;
        bar->addWidget(new StoriesHeader(win));
        bar->addStretch();
        col->addLayout(bar);
        col->addStretch();
        win->show();
        save(win, QStringLiteral("stories-row-header"));
        delete win;
    }
    // The canvas in each filter.
    {
        QWidget* win = window(b, 760, 300);
        auto* grid = new QGridLayout(win);
        // The empty name comes first, so the grid starts with an unfiltered canvas captioned
        // "none" and has one column more than there are filters.
        QStringList names{QString()};
        names << kesh::stories::storyFilterNames();
        for (int i = 0; i < names.size(); ++i) {
            auto* frame = new StoryFrame(win);
            // The 360 x 640 picture in small: 100 * 640 / 360 is 177.8, rounded up to 178.
            frame->setFixedSize(100, 178);
            frame->setFilter(names.at(i));
            frame->setOverlays({overlay(QStringLiteral("text"), names.at(i).isEmpty() ? QStringLiteral("none") : names.at(i), 0.5,
                                        0.8, 1.6, 0)});
            QImage img(360, 640, QImage::Format_RGB32);
            // Loading replaces the whole image, its size included, so setMedia is told the 360 x
            // 640 separately.
            img.load(media::cachedPathIn(media::downloadCacheDir(), warm, QStringLiteral("image")));
            frame->setMedia(img, QSizeF(360, 640));
            grid->addWidget(frame, 0, i);
        }
        win->show();
        save(win, QStringLiteral("story-filters"));
        delete win;
    }
    // The viewer: a friend's story with overlays, narrow and wide, a failed
    // one, and a square story (no reply bar).
    struct Shot {
        const char* name;
        QList<api::StoryGroup> groups;
        int width;
        // Entries that leave this out get false; only the last shot sets it.
        bool square = false;
    };
    // Hosts under the reserved .example domain do not resolve, so this picture cannot be fetched
    // and the viewer has a failure to show.
    api::Story failed = sampleStory(QStringLiteral("f1"), QStringLiteral("u2"), QStringLiteral("https://elsewhere.example/x.jpg"), 60000);
    const Shot shots[] = {{"story-viewer", {feed.friends.at(0)}, 420},
                          {"story-viewer-wide", {feed.friends.at(0)}, 1100},
                          {"story-viewer-failed", {sampleGroup(QStringLiteral("u2"), {failed})}, 420},
                          {"story-viewer-square", {feed.friends.at(0)}, 420, true}};
    for (const Shot& s : shots) {
        QWidget* first = window(b, s.width, 760);
        auto* nav = new Navigator(first);
        // The navigator is the widget being saved, so it needs the size itself; sizing the first
        // page is not enough.
        nav->resize(s.width, 760);
        nav->show();
        std::optional<SquareSource> square;
        if (s.square) {
            square = SquareSource{{}, {}, [](const QString&) { return true; }};
            kesh::ui::square::installStorySide(); // the column beside square stories
        }
        auto* page = new StoryViewerPage(s.groups, 0, 0, square);
        // The result of the wait below is dropped: a page that is not ready within 3 seconds is
        // saved as it stands.
        nav->push(page);
        (void)QTest::qWaitFor([page] { return page->ready(); }, 3000);
        // Paused before it is moved, so the progress stays put while the picture is taken. The
        // product comes first because 2 / 5 alone is 0 in integers; a 5000 ms story stops at 2000.
        page->clock()->pause();
        page->clock()->setCurrentTime(page->clock()->duration() * 2 / 5);
        save(nav, QString::fromLatin1(s.name));
        delete nav;
        // The hook is global, so it is emptied once the page is gone and the square column cannot
        // reach a later shot.
        storySideHook() = {};
    }
    // The editor on a picked picture: "warm", a text and a sticker, then the
    // text dialog over it.
    {
        // Declared first and so destroyed last: the picked file is there for as long as the editor
        // is.
        QTemporaryDir dir;
        const QString picked = dir.filePath(QStringLiteral("picked.png"));
        QImage picture(720, 1280, QImage::Format_RGB32);
        QPainter paint(&picture);
        QLinearGradient g(0, 0, 720, 1280);
        g.setColorAt(0, QColor(90, 170, 230));
        g.setColorAt(1, QColor(30, 60, 120));
        // A new QImage has undefined pixels; the gradient covers its whole area.
        paint.fillRect(picture.rect(), g);
        // The painter has to let go of the image before it is written to the file.
        paint.end();
        picture.save(picked);
        QWidget* first = window(b, 420, 800);
        auto* nav = new Navigator(first);
        nav->resize(420, 800);
        nav->show();
        auto* page = new StoryEditorPage(picked, false);
        nav->push(page);
        (void)QTest::qWaitFor([page] { return page->mediaSize().has_value(); }, 3000);
        save(nav, QStringLiteral("story-editor-empty"));
        page->setFilter(2);
        api::StoryOverlay text = overlay(QStringLiteral("text"), QStringLiteral("Sunday sky"), 0.5, 0.3, 1.2, -0.1, QStringLiteral("#FFCC00"));
        api::StoryOverlay sticker = overlay(QStringLiteral("emoji"), QStringLiteral("☀️"), 0.7, 0.6, 1.5, 0);
        // The text is added before the sticker, which makes it overlay 0, the one editText(0)
        // opens below.
        page->addOverlay(text);
        page->addOverlay(sticker);
        QCoreApplication::processEvents();
        save(nav, QStringLiteral("story-editor"));
        page->editText(0);
        QCoreApplication::processEvents();
        // If the dialog did not open, this shot is left out and the rest go on.
        if (auto* dlg = nav->findChild<ModalDialog*>(QStringLiteral("story-text"))) {
            save(dlg, QStringLiteral("story-editor-text"));
            dlg->reject();
        }
        QCoreApplication::processEvents();
        delete nav;
    }
    // Chat cards: a reaction, a text reply, a share, a video, a gone story.
    {
        QWidget* win = window(b, 460, 620);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* view = new message::TimelineView(win);
        auto* model = new message::TimelineModel(view);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QString thumb = warm;
        // Times count back from a single reading of the clock. The last row is 86,400,001 ms old,
        // one millisecond past 24 hours, and names a story that is not in the sample feed, while
        // a1, a2 and b1 are.
        model->setRows({
            storyRow(QStringLiteral("c1"), true,
                     QStringLiteral(R"({"type":"storyreply","story":"a1","thumb":"%1","kind":"img","emoji":"🔥"})").arg(thumb), now - 60000),
            storyRow(QStringLiteral("c2"), false,
                     QStringLiteral(R"({"type":"storyreply","story":"a2","thumb":"%1","kind":"img","text":"Where is this? Looks lovely"})").arg(sea),
                     now - 50000),
            storyRow(QStringLiteral("c3"), false,
                     QStringLiteral(R"({"type":"storyshare","story":"b1","owner":"u2","thumb":"%1","kind":"video"})").arg(leaf), now - 40000),
            storyRow(QStringLiteral("c4"), true,
                     QStringLiteral(R"({"type":"storyreply","story":"old","thumb":"%1","kind":"img","text":"old one"})").arg(thumb),
                     now - 86'400'001),
        });
        view->setTimeline(model);
        // Works on a copy of the delegate's environment and sets it back, so fields not touched
        // here keep their values. The selfID must match the "me" that storyRow writes.
        message::LayoutEnv env = view->messageDelegate()->env();
        env.selfID = QStringLiteral("me");
        env.pixmap = [](const QString& url) {
            QPixmap px;
            // Read straight from the cache on the calling thread; a file that is not there leaves
            // the pixmap null.
            px.load(media::cachedPathIn(media::downloadCacheDir(), url, QStringLiteral("image")));
            return px;
        };
        view->messageDelegate()->setEnv(env);
        lay->addWidget(view);
        win->show();
        save(win, QStringLiteral("story-chat-cards"));
        delete win;
    }
    // The feed is emptied and its events run while the test dependencies are still in place; only
    // then are those taken away.
    showFeed(api::StoryFeed{});
    QCoreApplication::processEvents();
    kesh::stories::StoriesDriver::setDepsForTesting({});
}

} // namespace kesh::test
