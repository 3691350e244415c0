// The moments views on their own: the media grid, text folding, the feed
// model's row signals, the menu badge and the friend picker.
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/ui/moments/compose_rules.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/moments_host.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/friend_picker.h"
#include "src/ui/moments/media_grid.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/moments/post_tile.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::ui::moments;
using kesh::api::MomentMedia;
using kesh::api::MomentPost;

namespace {

// Zero width and height stand for an unknown size: the grid then uses its own proportions for a
// lone picture, and momentBody leaves out the w and h keys.
MomentMedia picture(qint64 w = 0, qint64 h = 0)
{
    MomentMedia m;
    m.url = QStringLiteral("https://x/p.jpg");
    m.w = w;
    m.h = h;
    return m;
}

// Counts above one use cells a third of the side, less two 4 px gaps: (300 - 8) / 3 = 97.33. Two
// pictures fill one row, so the height is a single cell, though the width stays the full 300. Four
// make a square of 2 * 97.33 + 4 = 198.67.
TEST(MediaGridLayout, CellsFollowTheCountAndTheShape)
{
    struct Case {
        int count;
        // The cases with several pictures pass zeros, as their cells are square whatever the
        // pictures measure.
        qreal w, h; // of a lone picture
        int cells;
        QSizeF size;
    } cases[] = {
        {1, 3000, 1000, 1, {210, 70}},     // 3:1 at the long side (300 * 0.7)
        {1, 100, 1000, 1, {70, 210}},      // clamped to 1:3
        {1, 0, 0, 1, {157.5, 157.5}},      // no size: three quarters of the side
        {2, 0, 0, 2, {300, 97.3333}},
        {4, 0, 0, 4, {198.6667, 198.6667}}, // two rows of two
        {9, 0, 0, 9, {300, 300}},
        {10, 0, 0, 9, {300, 300}},          // the tenth is not shown
    };
    for (const Case& c : cases) {
        QList<MomentMedia> media;
        for (int i = 0; i < c.count; ++i)
            media << picture(qint64(c.w), qint64(c.h));
        // The side stops growing at 300: an available width of 400 gives the same 97.33 px cells
        // as the 300 used for the four pictures below. A lone picture's long side is 210, and
        // three quarters of that is the 157.5 expected without a size.
        const GridLayout l = mediaGridLayout(media, 400);
        EXPECT_EQ(l.cells.size(), c.cells) << c.count;
        EXPECT_NEAR(l.size.width(), c.size.width(), 0.01) << c.count;
        EXPECT_NEAR(l.size.height(), c.size.height(), 0.01) << c.count;
    }
    // Four: the third cell starts the second row.
    const GridLayout four = mediaGridLayout({picture(), picture(), picture(), picture()}, 300);
    EXPECT_EQ(four.cells[2].rect.topLeft(), QPointF(0, (300 - 8) / 3.0 + 4));
    // A narrow tile keeps the lone picture at its 120 px floor.
    EXPECT_NEAR(mediaGridLayout({picture()}, 100).size.width(), 90, 0.01);
}

TEST(FoldText, SixLinesShowWholeSevenFold)
{
    // A fixed font at a set pixel size keeps the wrapping from depending on the desktop's default
    // font size.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(15);
    const QString six = QStringLiteral("1\n2\n3\n4\n5\n6");
    EXPECT_FALSE(foldsAt(six, f, 300));
    EXPECT_TRUE(foldsAt(six + QStringLiteral("\n7"), f, 300));
    // A long line wraps into lines of its own.
    EXPECT_TRUE(foldsAt(QString(2000, QLatin1Char('x')), f, 300));
}

// Zero gives an empty string, 99 is the last count written out, and everything from 100 is capped.
TEST(MomentsMenuButton, BadgeText)
{
    EXPECT_EQ(MomentsMenuButton::badgeText(0), QString());
    EXPECT_EQ(MomentsMenuButton::badgeText(99), QStringLiteral("99"));
    EXPECT_EQ(MomentsMenuButton::badgeText(100), QStringLiteral("99+"));
}

// The id and the time are what the tests vary: the id ties a changed copy to its row, and the time
// decides where a newly arrived post is placed.
MomentPost samplePost(const QString& id, qint64 atMs)
{
    MomentPost p;
    p.id = id;
    p.author = QStringLiteral("ben");
    p.createdAt = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    return p;
}

// An empty page for whatever cursor is asked, so the lists in these tests hold only what seed() or
// a store change puts there.
QCoro::Task<im::PostPage> noPage(std::optional<QString>) { co_return im::PostPage{}; }

TEST(FeedModel, ChangesBecomeRowSignalsNotResets)
{
    // Locals are destroyed in reverse order, so the model goes before the list it reads, and the
    // list before the store it listens to.
    im::Moments store;
    im::PostList list(noPage, [](const MomentPost&) { return true; }, &store);
    // The head rows are given by the caller, while the model adds the footer itself. That makes
    // three rows even with no posts.
    FeedModel model(&list, {FeedModel::CoverRow, FeedModel::PillRow});
    EXPECT_EQ(model.rowCount(), 3); // cover, pill, footer
    // Two head rows, three posts and the footer make six, so posts start at row 2 and the footer
    // moves from row 2 to row 5.
    list.seed({std::nullopt, {samplePost("a", 3), samplePost("b", 2), samplePost("c", 1)}});
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.kindAt(2), FeedModel::PostRow);
    EXPECT_EQ(model.kindAt(5), FeedModel::FooterRow);

    // The spies are attached after the first seed, so they count only the changes that follow.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy updated(&model, &QAbstractItemModel::dataChanged);

    // An id the list does not hold yet is a new post. Its time of 9 is later than the 3 of "a", so
    // it lands on the first post row, 2. Argument 1 of rowsInserted is the first inserted row.
    store.changed("new", samplePost("new", 9)); // inserted at the top
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    MomentPost liked = samplePost("b", 2);
    liked.likes << kesh::api::MomentLike{QStringLiteral("amy")};
    const int before = model.index(model.rowOf("b")).data(FeedModel::VersionRole).toInt();
    // Drops what earlier steps emitted, so that the check below can only be met by the like.
    updated.clear();
    store.changed("b", liked);
    EXPECT_GT(model.index(model.rowOf("b")).data(FeedModel::VersionRole).toInt(), before);
    EXPECT_TRUE(std::any_of(updated.begin(), updated.end(), [&](const QList<QVariant>& args) {
        return args[0].toModelIndex().row() == model.rowOf("b");
    }));
    // A change without a post means the post is gone, and its row is removed.
    store.changed("a", std::nullopt);
    EXPECT_EQ(removed.count(), 1);
    // The list now holds new, b, c. Seeding the same three ids in another order must move rows
    // rather than reset the model. The seeded order is kept as given: "c" comes first although it
    // is the oldest.
    list.seed({std::nullopt, {samplePost("c", 1), samplePost("new", 9), samplePost("b", 2)}});
    EXPECT_GE(moved.count(), 1);
    QStringList order;
    for (int r = 2; r < model.footerRow(); ++r)
        order << model.postAt(r)->id;
    EXPECT_EQ(order, (QStringList{"c", "new", "b"}));
    EXPECT_EQ(resets.count(), 0);
}

// Widths and new copies replace a post's layout: the cache never grows past
// the listed posts (it used to keep every width and copy, then drop them all
// at once, and the next frame laid out the whole feed again).
TEST(FeedDelegate, KeepsOneLayoutPerPostAcrossWidthsAndCopies)
{
    im::Moments store;
    im::PostList list(noPage, [](const MomentPost&) { return true; }, &store);
    QListView view;
    auto* model = new FeedModel(&list, {FeedModel::CoverRow}, &view);
    MomentsHost host;
    auto* delegate = new FeedDelegate(&view, &host, FeedChrome{}, &view);
    view.setItemDelegate(delegate);
    view.setModel(model);
    QList<MomentPost> posts;
    for (int i = 0; i < 30; ++i)
        posts << samplePost(QStringLiteral("p%1").arg(i), 100 - i);
    list.seed({std::nullopt, posts});
    // A hundred widths, 300 to 1092, over thirty posts: a cache keyed by width would hold 3000
    // layouts by the end.
    for (int w = 300; w < 1100; w += 8) {
        // The viewport is resized directly, because the view is not shown and the tiles are laid
        // out to the viewport's width.
        view.viewport()->resize(w, 600);
        for (int row = 0; row < model->rowCount(); ++row)
            delegate->tileAt(model->index(row));
    }
    // Two rounds over the thirty posts. For k below 30 a post gets one like, and from 30 on two,
    // so each pass brings a copy that differs from the one laid out before.
    for (int k = 0; k < 60; ++k) {
        MomentPost liked = posts.at(k % 30);
        for (int n = 0; n <= k / 30; ++n)
            liked.likes << kesh::api::MomentLike{QStringLiteral("u%1").arg(n)};
        store.changed(liked.id, liked);
        delegate->tileAt(model->index(model->rowOf(liked.id)));
    }
    EXPECT_LE(delegate->layoutsKept(), 30);
    // What is kept is the latest: the present width and copy.
    const TileLayout kept = delegate->tileAt(model->index(model->rowOf(QStringLiteral("p0"))));
    EXPECT_TRUE(kept.likes.has_value());
    // The last layout of p0 was made at 1092 px. At 500 it must be laid out again, so that the
    // action row ends inside the viewport.
    view.viewport()->resize(500, 600);
    EXPECT_LT(delegate->tileAt(model->index(model->rowOf(QStringLiteral("p0")))).actionRow.right(), 500);
}

openim::FriendInfo friendOf(const QString& id, const QString& name)
{
    openim::FriendInfo f;
    f.userID = id;
    f.nickname = name;
    return f;
}

// Any offset past zero gives an empty page, so a caller that pages on finds the end instead of the
// same two friends again.
QCoro::Task<QList<openim::FriendInfo>> twoFriends(int offset, int)
{
    if (offset > 0)
        co_return {};
    co_return {friendOf("amy", "Amy"), friendOf("ben", "Ben Lee")};
}

TEST(FriendPicker, FiltersTicksAndKeepsPreselectedStrangers)
{
    Observable<QString> user{QStringLiteral("me")};
    im::Moments store;
    im::MomentsSeams seams;
    seams.userID = [&user]() -> std::optional<QString> { return user.value(); };
    seams.userChanged = &user;
    seams.ready = [] { return true; };
    seams.friendPage = twoFriends;
    store.start(seams);
    // The spy has to exist before loadFriends(), since the tick may come during the call.
    // QSignalSpy::wait() only sees later signals, hence the count is tested first.
    QSignalSpy tick(&store.peopleTick, &ObservableSignal::changed);
    store.loadFriends();
    ASSERT_TRUE(tick.count() > 0 || tick.wait(3000));
    // The dialog takes no store as an argument, so the shared environment must point at this one
    // before the dialog is built.
    momentsEnv().store = &store;

    QWidget window;
    window.resize(600, 800);
    window.show();
    // "stranger" is ticked beforehand but is not among the loaded friends: he gets no row, yet he
    // counts on the confirm button and stays in the result.
    auto* dlg = new FriendPickerDialog(&window, QStringLiteral("Who"), {QStringLiteral("stranger")});
    EXPECT_EQ(dlg->shownIDs(), (QStringList{"amy", "ben"}));
    EXPECT_EQ(dlg->confirmButton()->text().contains(QLatin1Char('1')), true);
    // The search ignores outer spaces and case, and matches inside the name: "LEE" finds "Ben
    // Lee".
    dlg->searchField()->setText(QStringLiteral("  LEE "));
    EXPECT_EQ(dlg->shownIDs(), QStringList{"ben"});
    // Rows are counted in the filtered list, so row 0 is ben here. With the filter cleared he is
    // row 1 again, and his tick has outlasted both searches.
    dlg->toggleRow(0);
    EXPECT_EQ(dlg->ticked(), (QStringList{"stranger", "ben"}));
    dlg->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(dlg->showsEmptyText());
    dlg->searchField()->clear();
    EXPECT_FALSE(dlg->showsEmptyText());
    dlg->toggleRow(1); // unticks ben
    EXPECT_EQ(dlg->ticked(), QStringList{"stranger"});
    // The dialog is deleted by hand while the store is still set. Left to its parent window, it
    // would go only after the pointer below was cleared.
    delete dlg;
    // The store is a local of this test, and the environment outlives it, so the pointer must not
    // stay behind.
    momentsEnv().store = nullptr;
}

} // namespace

namespace {

// Pictures are cut to the room left under nine: five pasted onto seven add two. Running out of
// room raises no flag. videoSolo is set when a video cannot be taken, or when pictures meet a
// video already in the form.
TEST(ComposeRules, PasteMatrix)
{
    struct Case {
        const char* what;
        // The first two count what is pasted, items what the form already holds. A video in the
        // form counts as one item, with hasVideo set as well.
        int pictures, videos, items;
        bool hasVideo;
        int add;
        bool video, solo;
    };
    const Case cases[] = {
        {"pictures into an empty form", 3, 0, 0, false, 3, false, false},
        {"pictures up to nine", 5, 0, 7, false, 2, false, false},
        {"nine pictures already: nothing, silently", 2, 0, 9, false, 0, false, false},
        {"pictures beside the video", 2, 0, 1, true, 0, false, true},
        {"one video into an empty form", 0, 1, 0, false, 0, true, false},
        {"one video beside pictures", 0, 1, 2, false, 0, false, true},
        {"one video beside the video", 0, 1, 1, true, 0, false, true},
        {"several videos", 0, 2, 0, false, 0, false, true},
        {"pictures and videos: the pictures", 2, 1, 0, false, 2, false, true},
        {"pictures and videos beside the video", 2, 1, 1, true, 0, false, true},
    };
    for (const Case& c : cases) {
        const PastePlan plan = planComposePaste(c.pictures, c.videos, c.items, c.hasVideo);
        EXPECT_EQ(plan.pictures, c.add) << c.what;
        EXPECT_EQ(plan.video, c.video) << c.what;
        EXPECT_EQ(plan.videoSolo, c.solo) << c.what;
    }
}

// Case does not matter, and only the file name is looked at: the ".mp4" in a folder's name does
// not make "/a.mp4/d" a video. Whatever is not a known video goes to the pictures, even without an
// extension. Both lists keep the given order and spelling.
TEST(ComposeRules, PickedFilesSplitByTheirLastExtension)
{
    const PickedSplit split = splitPicked({"/a/b.MOV", "/a/c.jpg", "/a.mp4/d", "/a/e.webm", "/a/f.M4V", "/a/g.gz"});
    EXPECT_EQ(split.videos, (QStringList{"/a/b.MOV", "/a/e.webm", "/a/f.M4V"}));
    EXPECT_EQ(split.pictures, (QStringList{"/a/c.jpg", "/a.mp4/d", "/a/g.gz"}));
}

// Media can stand in for text, but blank text alone cannot. The length limit is inclusive: 2000
// characters pass, 2001 do not.
TEST(ComposeRules, PostingNeedsContentNoUploadAndSomeoneToShowTo)
{
    const kesh::api::MomentVisibility open;
    // "include" with both lists empty reaches no one, so it blocks posting. "exclude" with a tag
    // still leaves an audience.
    const kesh::api::MomentVisibility nobody{QStringLiteral("include"), {}, {}};
    const kesh::api::MomentVisibility tagged{QStringLiteral("exclude"), {QStringLiteral("t1")}, {}};
    struct Case {
        bool busy;
        int media;
        QString text;
        bool uploading;
        kesh::api::MomentVisibility vis;
        bool ok;
    } cases[] = {
        {false, 0, QStringLiteral("hi"), false, open, true},
        {false, 0, QStringLiteral("   "), false, open, false},
        {false, 1, QStringLiteral("   "), false, open, true},
        {false, 1, QString(), true, open, false},
        {true, 0, QStringLiteral("hi"), false, open, false},
        {false, 0, QString(2000, QLatin1Char('x')), false, open, true},
        {false, 0, QString(2001, QLatin1Char('x')), false, open, false},
        {false, 0, QStringLiteral("hi"), false, nobody, false},
        {false, 0, QStringLiteral("hi"), false, tagged, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canPost(c.busy, c.media, c.text, c.uploading, c.vis), c.ok) << c.text.left(10).toStdString() << c.vis.mode.toStdString();
}

// The bodies are compared as bytes, so a change in the order of the keys fails here even if the
// JSON means the same.
TEST(ComposeRules, TheBodyKeepsItsKeyOrderAndLeavesOutWhatDoesNotApply)
{
    MomentMedia video;
    video.type = QStringLiteral("video");
    video.url = QStringLiteral("https://s/v.mp4");
    video.thumb = QStringLiteral("https://s/v.jpg");
    video.w = 1280;
    video.h = 720;
    video.dur = 12;
    EXPECT_EQ(momentBody(QStringLiteral("  hi  "), {video}, {QStringLiteral("include"), {QStringLiteral("t1")}, {}},
                         {QStringLiteral("ben")}),
              QByteArray(R"({"text":"hi","media":[{"type":"video","url":"https://s/v.mp4","thumb":"https://s/v.jpg",)"
                         R"("w":1280,"h":720,"dur":12}],"visibility":{"mode":"include","tags":["t1"]},"mentions":["ben"]})"));
    // Private: no mentions; public: the chosen lists stay home; no text, no key.
    EXPECT_EQ(momentBody(QStringLiteral(" "), {picture()}, {QStringLiteral("private"), {}, {QStringLiteral("x")}},
                         {QStringLiteral("ben")}),
              QByteArray(R"({"media":[{"type":"img","url":"https://x/p.jpg"}],"visibility":{"mode":"private"}})"));
}

// Outer spaces and leading hash signs, the full-width one included, are stripped before the
// checks. So "#sea" is found to repeat "sea", and "##" counts as empty. The limit is twenty code
// points.
TEST(ComposeRules, TypedTopicsBecomeCleanChipsOnce)
{
    struct Case {
        const char* typed;
        TopicAdd result;
        QStringList after;
    } cases[] = {
        {"  ", TopicAdd::empty, {"sea"}},
        {"##", TopicAdd::empty, {"sea"}},
        {" #＃#harbour ", TopicAdd::added, {"sea", "harbour"}},
        {"#sea", TopicAdd::repeated, {"sea"}},
        {"abcdefghijklmnopqrst", TopicAdd::added, {"sea", "abcdefghijklmnopqrst"}},
        {"abcdefghijklmnopqrstu", TopicAdd::tooLong, {"sea"}},
        // Twenty emoji are twenty code points but forty UTF-16 units.
        {"🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊", TopicAdd::added, {"sea", "🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊🌊"}},
    };
    for (const Case& c : cases) {
        // The list is changed in place, so each case starts from a fresh one. A refused topic must
        // leave it as it was.
        QStringList topics{QStringLiteral("sea")};
        EXPECT_EQ(addComposeTopic(topics, QString::fromUtf8(c.typed)), c.result) << c.typed;
        EXPECT_EQ(topics, c.after) << c.typed;
    }
}

TEST(ComposeRules, ANoteAddsItsFieldsAfterTheMomentsInOrder)
{
    ComposeNoteFields note;
    note.title = QStringLiteral("  Harbour  ");
    note.topics = {QStringLiteral("sea")};
    // Only the id, the start and the two volumes are sent; the track's title "Waves" does not
    // reach the body.
    note.music = kesh::api::NoteMusic{QStringLiteral("t1"), QStringLiteral("Waves"), 1500, 30, 80};
    // A collection with an id is sent by that id alone, and its name is left out. The name is sent
    // only when there is no id, as in the second note.
    note.collection = ComposeCollection{QStringLiteral("c9"), QStringLiteral("Trips")};
    // The text's own "#" words follow the chips, without repeats.
    EXPECT_EQ(momentBody(QStringLiteral("Boats #sea #boats"), {picture()}, {QStringLiteral("square"), {}, {}}, {}, &note),
              QByteArray(R"({"text":"Boats #sea #boats","media":[{"type":"img","url":"https://x/p.jpg"}],)"
                         R"("visibility":{"mode":"square"},"title":"Harbour","topics":["sea","boats"],)"
                         R"("music":{"id":"t1","start":1500,"vol":30,"mvol":80},"collection":{"id":"c9"}})"));
    // Untitled, no music, a new collection by name; the topics are always sent.
    ComposeNoteFields plain;
    plain.collection = ComposeCollection{std::nullopt, QStringLiteral("New trips")};
    // With no media and no mentions, those keys are missing altogether, unlike the empty topics
    // list.
    EXPECT_EQ(momentBody(QStringLiteral("Hi"), {}, {QStringLiteral("public"), {}, {}}, {}, &plain),
              QByteArray(R"({"text":"Hi","visibility":{"mode":"public"},"topics":[],"collection":{"name":"New trips"}})"));
}

} // namespace
