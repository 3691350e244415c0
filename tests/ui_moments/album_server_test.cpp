// The album, the profile's moments block and the friend tags against the
// in-process development server, driven through their widgets.
#include "tests/ui_moments/moments_server_fixture.h"

#include "src/ui/moments/album_page.h"
#include "src/ui/moments/profile_moments.h"
#include "src/ui/moments/tags_pages.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"

#include <QLabel>
#include <QLineEdit>

namespace {

using namespace kesh::test;
using kesh::api::MomentTag;

// Drives the album, the profile's moments block and the tag pages with mouse clicks, then checks
// the widgets and, for written settings and tags, the server's own answer. The fixture starts the
// store, and open() puts a page into a navigator so that pages pushed by a click can be read from
// its top. Loads and writes finish later than the click that starts them, so the tests wait with
// qWaitFor or await before they read results. The signed-in user is amy; other users act through
// api(user) or postAs. Within a test the steps build on the posts, settings and tags left by
// earlier ones.
class AlbumServer : public MomentsServer {
protected:
    void SetUp() override
    {
        MomentsServer::SetUp();
        startStore();
    }
    void TearDown() override
    {
        // The navigator and its pages go first, while the window and the server of the base
        // fixture still exist. A test that never called open() leaves nav null, and deleting null
        // does nothing.
        delete nav;
        MomentsServer::TearDown();
    }
    // Opens a page in a navigator over the window, as the application pushes it.
    template <typename Page>
    Page* open(Page* page)
    {
        // Call this once per test: nav holds a single navigator, and TearDown deletes only that
        // one.
        nav = new ui::Navigator(page, &window);
        nav->resize(window.size());
        nav->show();
        return page;
    }
    // Needs a finished load and none running, so a page in the middle of a refresh does not count
    // as settled.
    static bool settled(const AlbumPage* page) { return page->list()->loaded() && !page->list()->loading(); }
    // The kinds of the album's rows in order.
    static QList<int> kinds(const AlbumPage* page)
    {
        QList<int> out;
        for (int row = 0; row < page->model()->rowCount(); ++row)
            out << page->model()->kindAt(row);
        return out;
    }
    // Clicks a point of a row of the album, in the row's coordinates.
    static void clickRow(AlbumPage* page, int row, QPointF at)
    {
        // visualRect answers in viewport coordinates. The click must therefore go to the viewport,
        // not to the view itself, for the row's offset to be right.
        const QRect r = page->view()->visualRect(page->model()->index(row));
        QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, r.topLeft() + at.toPoint());
    }
    MomentPost postWithPictures(const QString& user, const QString& text, int pictures)
    {
        QJsonArray media;
        // Each name is 31 letters and one hexadecimal digit, so picture 0 ends in "0" and picture
        // 10 in "a". Up to 16 pictures keep the length at 32.
        for (int i = 0; i < pictures; ++i)
            media.append(QJsonObject{{"type", "img"},
                                     {"url", storedMedia(fixture, QString(31, QLatin1Char('c')) + QString::number(i, 16), "png")},
                                     {"w", 64},
                                     {"h", 48}});
        // The post is read from the server's answer, so its ID and time are the ones the album
        // will show.
        return MomentPost::fromJson(await(api(user).moments().postMoment(QJsonObject{{"text", text}, {"media", media}})));
    }

    ui::Navigator* nav = nullptr;
};

using Kind = AlbumModel::Kind;

TEST_F(AlbumServer, OwnAlbumOffersTodayThenShowsPostsByDayAndTakesOwnNewPosts)
{
    auto* page = open(new AlbumPage(QStringLiteral("amy"), false));
    EXPECT_TRUE(page->own());
    EXPECT_EQ(page->header()->title(), kesh::t(QStringLiteral("app.moments.albumPage.mine")));
    // The place for today's post shows while the first page loads, and after.
    ASSERT_EQ(kinds(page), (QList<int>{Kind::CoverRow, Kind::DayRow, Kind::FooterRow}));
    // Row 0 is the cover, so the diary starts at row 1. This is read before any wait, while the
    // first page is still to come.
    EXPECT_TRUE(page->model()->diaryAt(1)->todayEntry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(page); }, 5000));
    ASSERT_EQ(kinds(page), (QList<int>{Kind::CoverRow, Kind::DayRow, Kind::FooterRow}));

    // Tapping the today entry asks how to start a post.
    clickRow(page, 1, QPointF(16 + 72 + 30, 30));
    ui::ModalDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window.findChild<ui::ModalDialog*>(QStringLiteral("compose-start"))) != nullptr; }, 3000));
    // Rejecting closes the sheet without starting a post, so the album stays empty for the next
    // step.
    sheet->reject();

    // amy's posts of today: one day row, no separate today entry.
    const MomentPost first = postWithPictures("amy", "two pictures", 2);
    const MomentPost second = postAs("amy", "words only");
    // Awaited so that the model holds both posts before its rows are read.
    await(page->list()->refresh());
    ASSERT_EQ(kinds(page), (QList<int>{Kind::CoverRow, Kind::DayRow, Kind::FooterRow}));
    // This points into the model's data. After the store announces new posts below, the row is
    // fetched again instead of reusing this pointer.
    const im::AlbumRow* today = page->model()->diaryAt(1);
    EXPECT_FALSE(today->todayEntry);
    ASSERT_EQ(today->posts.size(), 2);
    EXPECT_EQ(today->posts[0].id, second.id);
    EXPECT_EQ(today->posts[1].id, first.id);

    // The mosaic draws the server's pictures (its left half is the first one).
    {
        // Repeats the delegate's layout with the view's own width and font, so the rectangles
        // match what is on screen. Entry 1 is the older post, the one with pictures.
        const AlbumDayLayout l = layoutAlbumDay(*today, page->view()->viewport()->width(), page->view()->font());
        const QRect row = page->view()->visualRect(page->model()->index(1));
        const QPoint cell = row.topLeft() + l.entries[1].rect.topLeft().toPoint() + QPoint(10, 36);
        // Pictures arrive after the row is first drawn, so the view is grabbed again until the
        // pixel has the picture's colour. On a timeout the message names the colour found instead.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return page->view()->viewport()->grab().toImage().pixelColor(cell) == QColor(Qt::darkCyan);
        }, 5000)) << page->view()->viewport()->grab().toImage().pixelColor(cell).name().toStdString();
    }

    // A post announced by the store enters at the top when it is amy's, without a reset.
    QSignalSpy resets(page->model(), &QAbstractItemModel::modelReset);
    // One second newer than the newest post, so it belongs at the top. The copy for ben differs
    // from it only in ID and author, which leaves the author as the reason it is kept out.
    MomentPost fresh = second;
    fresh.id = QStringLiteral("fresh");
    fresh.createdAt = second.createdAt.addSecs(1);
    MomentPost bens = fresh;
    bens.id = QStringLiteral("bens");
    bens.author = QStringLiteral("ben");
    store.changed(bens.id, bens);
    store.changed(fresh.id, fresh);
    ASSERT_EQ(kinds(page), (QList<int>{Kind::CoverRow, Kind::DayRow, Kind::FooterRow}));
    EXPECT_EQ(page->model()->diaryAt(1)->posts.first().id, QStringLiteral("fresh"));
    // Two posts from before plus amy's new one; ben's would have made four.
    EXPECT_EQ(page->model()->diaryAt(1)->posts.size(), 3);
    EXPECT_EQ(resets.count(), 0);

    // Tapping a post opens its detail page with that post.
    const AlbumDayLayout l = layoutAlbumDay(*page->model()->diaryAt(1), page->view()->viewport()->width(), page->view()->font());
    ASSERT_EQ(l.entries.size(), 3);
    // The entries are now the announced post, the words and the pictures. Index 2 is therefore the
    // first post made, a real one the server can return to the detail page.
    clickRow(page, 1, l.entries[2].rect.center());
    MomentDetailPage* detail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (detail = qobject_cast<MomentDetailPage*>(nav->topPage())) != nullptr; }, 3000));
    // The page is pushed before its post has loaded, so finding the page and seeing its content
    // are two separate waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->showing() == QLatin1String("post"); }, 5000));
    EXPECT_EQ(detail->list()->posts().first().id, first.id);
}

TEST_F(AlbumServer, SomeoneElsesAlbumReadsTheCoverAndTellsStrangersOfTheTenLimit)
{
    const QString cover = storedMedia(fixture, QString(32, QLatin1Char('d')), QStringLiteral("png"));
    // The settings are read, changed in one field and sent back whole, so the other fields keep
    // their values.
    kesh::api::MomentSettings bens = await(api("ben").moments().momentSettings());
    bens.cover = cover;
    await(api("ben").moments().saveMomentSettings(bens));
    postAs("ben", "from ben");
    postAs("cal", "from cal");
    kesh::api::MomentSettings cals = await(api("cal").moments().momentSettings());
    cals.strangerTen = true; // strangers see cal's latest ten
    await(api("cal").moments().saveMomentSettings(cals));

    struct Case {
        const char* user;
        QList<int> rows; // once loaded
    } cases[] = {
        {"ben", {Kind::CoverRow, Kind::DayRow, Kind::FooterRow}},                  // a friend: no note
        {"cal", {Kind::CoverRow, Kind::DayRow, Kind::StrangerRow, Kind::FooterRow}}, // a stranger's complete album
    };
    for (const Case& c : cases) {
        // These pages are children of the window without a navigator, so each pass deletes its
        // own. If an ASSERT returns early, the window still owns the page.
        auto* page = new AlbumPage(QString::fromLatin1(c.user), false, &window);
        page->show();
        EXPECT_FALSE(page->own());
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(page); }, 5000)) << c.user;
        ASSERT_EQ(kinds(page), c.rows) << c.user;
        EXPECT_FALSE(page->model()->diaryAt(1)->todayEntry) << c.user;
        if (QLatin1String(c.user) == QLatin1String("ben")) {
            EXPECT_EQ(page->cover(), cover);
            EXPECT_EQ(page->header()->title(), QStringLiteral("Ben"));
        }
        delete page;
    }

    // An empty stranger's album: no note, no today entry, the album's own empty text.
    fixture.server().createUser("dan", "DAN");
    auto* page = new AlbumPage(QStringLiteral("dan"), false, &window);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(page); }, 5000));
    EXPECT_EQ(kinds(page), (QList<int>{Kind::CoverRow, Kind::FooterRow}));
    EXPECT_EQ(page->delegate()->chrome().emptyText, kesh::t(QStringLiteral("app.moments.albumPage.empty")));
    delete page;
}

TEST_F(AlbumServer, ProfileBlockShowsLatestPicturesOpensTheAlbumAndHidesThroughTheServer)
{
    postWithPictures("ben", "older", 3);
    postWithPictures("ben", "newer", 2);
    auto* block = open(new ProfileMoments(QStringLiteral("ben"), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block->row()->thumbs().isEmpty(); }, 5000));
    // Five pictures were posted, but the row stops at four.
    EXPECT_EQ(block->row()->thumbs().size(), 4); // the newest post's two, then two of the older
    EXPECT_EQ(block->row()->latestText(), QStringLiteral("newer"));
    ASSERT_NE(block->tagsRow(), nullptr);
    EXPECT_TRUE(block->tagsRow()->text().endsWith(kesh::t(QStringLiteral("userProfile.notSet"))));

    // Each switch writes through the server and moves only with its answer.
    for (QCheckBox* sw : {block->hideFromSwitch(), block->hideThemSwitch()}) {
        const bool from = sw == block->hideFromSwitch();
        QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(40, sw->height() / 2)); // on its label
        // No wait stands between the click and this check, so it sees the switch before the answer
        // has been handled.
        EXPECT_FALSE(sw->isChecked());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sw->isChecked(); }, 5000)) << toasts().join(" | ").toStdString();
        // A new request to the server, so this proves the write arrived and not just that the
        // widget changed.
        const kesh::api::MomentSettings server = await(api("amy").moments().momentSettings());
        EXPECT_EQ(from ? server.hideFrom : server.hideThem, QStringList{"ben"});
    }
    // Switches the first one off again while the second stays on, to show that one list is changed
    // without losing the other.
    QTest::mouseClick(block->hideFromSwitch(), Qt::LeftButton, {}, QPoint(40, block->hideFromSwitch()->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block->hideFromSwitch()->isChecked(); }, 5000));
    const kesh::api::MomentSettings server = await(api("amy").moments().momentSettings());
    EXPECT_TRUE(server.hideFrom.isEmpty());
    EXPECT_EQ(server.hideThem, QStringList{"ben"}); // the other list kept

    // The row opens ben's album.
    QTest::mouseClick(block->row(), Qt::LeftButton);
    AlbumPage* album = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (album = qobject_cast<AlbumPage*>(nav->topPage())) != nullptr; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(album); }, 5000));
    EXPECT_EQ(album->list()->posts().size(), 2);

    // On the own profile: no tags, no switches.
    ProfileMoments own(QStringLiteral("amy"), false);
    // These are null on the own profile, not merely hidden, so code using them has to check first.
    EXPECT_EQ(own.tagsRow(), nullptr);
    EXPECT_EQ(own.hideFromSwitch(), nullptr);
    // Switching on a name already present moves it behind the others instead of adding it twice.
    EXPECT_EQ(ProfileMoments::toggled({"ben", "cal"}, "ben", true), (QStringList{"cal", "ben"})); // once, at the end
}

TEST_F(AlbumServer, TagsAreMadeFilledRenamedAndDeletedOnTheServer)
{
    auto* tags = open(new TagsPage);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tags->findChild<QLabel*>(QStringLiteral("tags-intro"))->isVisible(); }, 3000));
    QTest::mouseClick(tags->newTagRow(), Qt::LeftButton);
    TagEditPage* edit = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (edit = qobject_cast<TagEditPage*>(nav->topPage())) != nullptr; }, 3000));
    EXPECT_EQ(edit->deleteRow(), nullptr);
    // A name of spaces alone is refused with a toast and the page stays open, so the next name
    // goes into the same field. That one is saved without its outer spaces.
    edit->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(toasts().contains(kesh::t(QStringLiteral("app.moments.settingsPage.nameRequired"))));
    edit->nameField()->setText(QStringLiteral(" Family "));
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == tags; }, 5000)); // saved and closed
    ASSERT_EQ(store.tags.value().size(), 1);
    // A copy, so its ID stays usable after the store replaces or empties the list.
    const MomentTag family = store.tags.value().first();
    EXPECT_EQ(family.name, QStringLiteral("Family"));
    ASSERT_NE(tags->rowOf(family.id), nullptr);
    EXPECT_FALSE(tags->findChild<QLabel*>(QStringLiteral("tags-intro"))->isVisible());

    // Names: another tag's exact name is taken, the own name and another case are not.
    const QList<MomentTag> two{family, MomentTag{QStringLiteral("t2"), QStringLiteral("Work"), {}}};
    EXPECT_TRUE(TagEditPage::nameRefusal(QStringLiteral("Work"), family.id, two).has_value());
    EXPECT_FALSE(TagEditPage::nameRefusal(QStringLiteral("Family"), family.id, two).has_value());
    EXPECT_FALSE(TagEditPage::nameRefusal(QStringLiteral("work"), family.id, two).has_value());
    EXPECT_TRUE(TagEditPage::nameRefusal(QStringLiteral("Work"), QString(), two).has_value()); // a new tag

    // chooseTags: confirming unchanged ticks sends nothing; a tick sends one list.
    int writes = 0;
    store.tags.listen(&window, [&writes](const auto&) { ++writes; });
    const auto answer = [&](bool tick) {
        // Started but not yet awaited: it finishes only once the dialog is answered, so awaiting
        // it here would never reach the click.
        auto choosing = chooseTags(tags, QStringLiteral("ben"));
        ui::ModalDialog* dlg = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (dlg = window.findChild<ui::ModalDialog*>(QStringLiteral("choose-tags"))) != nullptr; }, 3000));
        // EXPECT_TRUE records a failure but carries on, so a missing dialog has to end the helper
        // here.
        if (!dlg)
            return;
        if (tick)
            dlg->findChild<QCheckBox*>(QStringLiteral("tick-") + family.id)->setChecked(true);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("choose-tags-ok")), Qt::LeftButton);
        // Waits for the whole operation, so the caller can read the write count as soon as the
        // helper returns.
        await(std::move(choosing));
    };
    answer(false);
    EXPECT_EQ(writes, 0);
    answer(true);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(await(api("amy").moments().momentTags()).first().members, QStringList{"ben"});
    // Works out the list with the tick removed but does not store it: ben is still a member when
    // the tag's page opens below.
    EXPECT_EQ(tagsAfterTicks(store.tags.value(), "ben", {{family.id, false}}).value().first().members, QStringList{});

    // Deleting asks first, then the server's list is empty.
    QTest::mouseClick(tags->rowOf(family.id), Qt::LeftButton);
    // The pointer still holds the page that closed after saving. The wait overwrites it before
    // anything uses it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (edit = qobject_cast<TagEditPage*>(nav->topPage())) != nullptr; }, 3000));
    EXPECT_EQ(edit->members(), QStringList{"ben"});
    QTest::mouseClick(edit->deleteRow(), Qt::LeftButton);
    ui::ModalDialog* ask = nullptr;
    // The question is looked up by type alone, so it must also be visible before its buttons are
    // searched.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ask = window.findChild<ui::ModalDialog*>()) != nullptr && ask->isVisible(); }, 3000));
    QPushButton* yes = nullptr;
    // The button is recognised by its translated label, the same key the dialog shows, so the
    // loaded language does not matter.
    for (QPushButton* b : ask->findChildren<QPushButton*>())
        if (b->text() == kesh::t(QStringLiteral("common.delete")))
            yes = b;
    ASSERT_NE(yes, nullptr);
    QTest::mouseClick(yes, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == tags; }, 5000));
    // Checked on the server and in the store, as the deletion has to reach both.
    EXPECT_TRUE(await(api("amy").moments().momentTags()).isEmpty());
    EXPECT_TRUE(store.tags.value().isEmpty());
}

} // namespace
