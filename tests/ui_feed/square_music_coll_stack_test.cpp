// Music and collections of the square over the whole stack, signed in through
// the sign-in page. Bob posts a picture note under a catalogue track: alice
// opens it and its music plays from the downloaded track until she leaves,
// the chip mutes it; the story editor's music button opens the picker, whose
// choice comes back to the editor. Bob's collection opened from his note shows
// no owner's controls; alice reorders her own quickly several times and the
// server ends with the order she sees, removes a note, and manages the people
// she follows and hides.
#include "tests/ui_feed/square_stack_fixture.h"

#include "src/i18n/i18n.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/square/coll_order.h"
#include "src/ui/feed/collection_page.h"
#include "src/ui/feed/music_picker_page.h"
#include "src/ui/feed/people_pages.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/square/square_blocks_page.h"
#include "src/ui/stories/story_editor_page.h"
#include "src/ui/widgets/modal.h"

#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QToolButton>

namespace kesh::test {
namespace {

// Checks music and collection pages against the server they talk to. Each test signs alice in,
// wires the square, prepares data with direct requests through bizAs, then clicks through pages on
// squareNav and compares what they show with a fresh server answer. The helpers do the waiting:
// waitTop for a page to reach the top of the navigation, child for a named widget to become
// visible. Both record a failure and still return, so the tests check most of their results for
// null before use. Sign-in has to come before wireSquare and openSquare.
class SquareMusicCollStack : public SquareFullStack {
protected:
    QJsonObject trackOf(const QString& id)
    {
        const QJsonArray tracks = QJsonDocument::fromJson(bizAs(chatBob, "GET", "/music").body).object().value("tracks").toArray();
        for (const QJsonValue& t : tracks)
            if (t.toObject().value("id").toString() == id)
                return t.toObject();
        // Fatal assertions cannot be used in a function that returns a value, so a missing track
        // is recorded as a failure and an empty object goes back.
        ADD_FAILURE() << "no track " << id.toStdString();
        return {};
    }

    // A square note of user, filed in collection name; gives its id.
    QString postInto(const QString& user, const QString& title, const QString& name)
    {
        // The collection is given by name, not by id: the first post under a name creates it and
        // later ones by the same user join it. The title also serves as the text, and its length
        // picks the picture.
        const api::HttpResponse posted = bizAs(user, "POST", "/moments",
                                               {{"text", title},
                                                {"title", title},
                                                {"media", QJsonArray{picture(title.size())}},
                                                {"visibility", QJsonObject{{"mode", "square"}}},
                                                {"collection", QJsonObject{{"name", name}}}});
        EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
        return QJsonDocument::fromJson(posted.body).object().value("id").toString();
    }

    // Gives the note ids in the order the server holds them, past anything a page has cached or
    // not yet sent. The request is made as alice.
    QStringList serverItems(const QString& collId)
    {
        QStringList ids;
        const QJsonObject c = QJsonDocument::fromJson(bizAs(chatAlice, "GET", "/moments/notes/collections/" + collId).body).object();
        for (const QJsonValue& p : c.value("posts").toArray())
            ids << p.toObject().value("id").toString();
        return ids;
    }

    // Runs the event loop for up to 5 seconds until the top page is a T. The cast is repeated at
    // every poll, so after a timeout the result is null.
    template <typename T>
    T* waitTop()
    {
        T* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<T*>(squareNav->topPage())) != nullptr; }, 5000));
        return page;
    }

    // Waits for visibility and not just existence, since the result is usually clicked. The 20
    // seconds leave room for a server reply. After a timeout the result is null, or a widget that
    // exists but is still hidden.
    template <typename T>
    T* child(QWidget* in, const QString& name)
    {
        T* found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (found = in->findChild<T*>(name)) != nullptr && found->isVisible(); }, 20000))
            << name.toStdString();
        return found;
    }

    // Clicks a button of rows just rebuilt: their layout runs first, and
    // nothing else (no reply can arrive in between).
    void clickRebuilt(QWidget* page, const QString& name)
    {
        // Delivers the posted layout requests alone, to whichever widgets they are for. A full
        // turn of the event loop could also take in the reply to the first order, and the later
        // moves would no longer overlap it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // A direct lookup, because child() may run the event loop while it waits.
        auto* button = page->findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST_F(SquareMusicCollStack, NoteMusicPlaysUntilLeftAndThePickerServesTheStoryEditor)
{
    signInThroughThePage();
    // A fatal assertion inside the sign-in helper leaves that helper but not the test, so the test
    // has to stop itself.
    if (HasFatalFailure())
        return;
    wireSquare();
    // Kept for its url, which later shows whether the track has reached the download cache.
    const QJsonObject relax = trackOf("track-relax");
    const api::HttpResponse posted =
        bizAs(chatBob, "POST", "/moments",
              {{"text", "Evening tune"},
               {"title", "Evening tune"},
               {"media", QJsonArray{picture(3)}},
               {"visibility", QJsonObject{{"mode", "square"}}},
               {"music", QJsonObject{{"id", "track-relax"}, {"start", 2000}, {"vol", 100}, {"mvol", 70}}}});
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();

    auto* tab = openSquare();
    ui::feed::NoteFall* fall = tab->discoverFall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fall->cardRects().isEmpty(); }, 20000));
    QTest::mouseClick(fall->viewport(), Qt::LeftButton, {}, fall->cardRects().first().center());
    auto* page = waitTop<ui::feed::NoteDetailPage>();
    ASSERT_NE(page, nullptr);
    // One player serves both the note page and the picker. playingFor() tells them apart by name,
    // "note" here and "picker" further down.
    auto& music = kesh::square::FeedMusic::I();
    // The track is downloaded into the cache and plays for the note.
    ASSERT_TRUE(QTest::qWaitFor([&] { return music.playingFor() == std::optional<QString>("note"); }, 20000));
    // The cache is asked with the result of safeMediaUrl, so the catalogue's url goes through it
    // first. It gives an optional, checked before it is dereferenced.
    const auto safe = kesh::media::safeMediaUrl(relax.value("url").toString());
    ASSERT_TRUE(safe);
    EXPECT_TRUE(kesh::media::cachedFileOf(*safe).has_value());

    auto* chip = child<QPushButton>(page, "note-music");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->text().contains("Slow Tide"));
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_TRUE(music.muted());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The chip is looked up by name at every poll. If the page rebuilds it when the mute state
        // changes, the pointer from before the click no longer counts.
        auto* c = page->findChild<QPushButton*>("note-music");
        return c && c->text().contains(kesh::t(QStringLiteral("feed.music.unmute")));
    }, 5000));
    QTest::mouseClick(page->findChild<QPushButton*>("note-music"), Qt::LeftButton);
    EXPECT_FALSE(music.muted());

    // Leaving the note stops its music.
    squareNav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !music.owner().has_value(); }, 5000));
    EXPECT_FALSE(music.playingFor());

    // The story editor's music button opens the picker on the catalogue.
    QTemporaryDir pics;
    // The directory is removed with its object at the end of the test, so the picture stays on
    // disk while the editor works with it.
    const QString path = pics.filePath("story.png");
    QImage image(600, 800, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    ASSERT_TRUE(image.save(path));
    auto* editor = new ui::stories::StoryEditorPage(path, false);
    squareNav->push(editor);
    ASSERT_EQ(waitTop<ui::stories::StoryEditorPage>(), editor);
    auto* musicButton = child<QToolButton>(editor, "storyMusic");
    ASSERT_NE(musicButton, nullptr);
    QTest::mouseClick(musicButton, Qt::LeftButton);
    auto* picker = waitTop<ui::feed::MusicPickerPage>();
    ASSERT_NE(picker, nullptr);
    // The absence checks below mean something only once the catalogue is in; before that no
    // control would be found anyway.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->loading(); }, 20000));
    EXPECT_EQ(picker->findChild<QSlider*>("music-vol"), nullptr) << "a picture has no sound of its own";
    QTest::mouseClick(child<QPushButton>(picker, "music-cat-ambient"), Qt::LeftButton);
    // Looked up directly, since child() would wait its full time for something that should not be
    // there and then record a failure.
    EXPECT_EQ(picker->findChild<QRadioButton*>("music-track-relax"), nullptr) << "another category";
    auto* longTrack = child<QRadioButton>(picker, "music-track-ambient");
    ASSERT_NE(longTrack, nullptr);
    // A radio button reacts on its mark and label, not over its whole width. The middle of a wide
    // row could miss both, so the click goes near the left edge.
    QTest::mouseClick(longTrack, Qt::LeftButton, {}, QPoint(8, longTrack->height() / 2));
    auto* start = child<QSlider>(picker, "music-start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->maximum(), 115000); // 125 s less 10
    // Moving the slider to its end gives a value that cannot be mistaken for an untouched one when
    // the editor hands back its choice.
    start->setValue(start->maximum());
    QTest::mouseClick(child<QPushButton>(picker, "music-listen"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return music.playingFor() == std::optional<QString>("picker"); }, 20000));
    QTest::mouseClick(child<QPushButton>(picker, "music-done"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->music().has_value(); }, 5000));
    EXPECT_EQ(editor->music()->id, "track-ambient");
    EXPECT_EQ(editor->music()->start, 115000);
    // Neither volume was touched in the picker, so 100 and 80 are the values it starts with for a
    // picture.
    EXPECT_EQ(editor->music()->vol, 100);
    EXPECT_EQ(editor->music()->mvol, 80);
    EXPECT_FALSE(music.playingFor()) << "the preview stops with the picker";
}

TEST_F(SquareMusicCollStack, CollectionsAreBrowsedReorderedAndTrimmed)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    // Both notes go into the same collection, so it does not matter which of them is the first
    // card in discover.
    postInto(chatBob, "Day one", "Trip");
    postInto(chatBob, "Day two", "Trip");

    // Bob's collection from his note: numbered rows, no owner's controls.
    auto* tab = openSquare();
    ui::feed::NoteFall* fall = tab->discoverFall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fall->cardRects().size() >= 2; }, 20000));
    QTest::mouseClick(fall->viewport(), Qt::LeftButton, {}, fall->cardRects().first().center());
    auto* note = waitTop<ui::feed::NoteDetailPage>();
    ASSERT_NE(note, nullptr);
    auto* bar = child<QPushButton>(note, "note-coll");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->findChild<QLabel*>("note-coll-line"), nullptr);
    EXPECT_TRUE(bar->findChild<QLabel*>("note-coll-line")->text().contains("Trip"));
    QTest::mouseClick(bar, Qt::LeftButton);
    auto* bobs = waitTop<ui::feed::CollectionPage>();
    ASSERT_NE(bobs, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bobs->loading(); }, 20000));
    EXPECT_EQ(bobs->name(), "Trip");
    EXPECT_EQ(bobs->order().size(), 2);
    EXPECT_FALSE(bobs->mine());
    // The pattern covers the tool buttons of the rows, such as coll-up-, coll-down- and
    // coll-remove- with a note id. Delete is a QPushButton and needs its own check.
    EXPECT_TRUE(bobs->findChildren<QToolButton*>(QRegularExpression("^coll-")).isEmpty());
    EXPECT_EQ(bobs->findChild<QPushButton*>("coll-delete"), nullptr);
    // The first pop leaves the collection and the second leaves bob's note.
    squareNav->pop();
    squareNav->pop();

    // Alice's own collection of three.
    const QString a = postInto(chatAlice, "First", "Mine");
    const QString b = postInto(chatAlice, "Second", "Mine");
    const QString c = postInto(chatAlice, "Third", "Mine");
    const QJsonArray mine =
        QJsonDocument::fromJson(bizAs(chatAlice, "GET", "/moments/notes/collections").body).object().value("collections").toArray();
    ASSERT_EQ(mine.size(), 1);
    const QString collId = mine.first().toObject().value("id").toString();
    // Notes are filed in the order they were posted. The moves below start from this order, so a
    // difference here ends the test.
    ASSERT_EQ(serverItems(collId), (QStringList{a, b, c}));
    squareNav->push(ui::nav::pages().collection(collId));
    auto* page = waitTop<ui::feed::CollectionPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, 20000));
    ASSERT_TRUE(page->mine());
    // The first row cannot go up and the last cannot go down. These are a and c in the starting
    // order.
    EXPECT_FALSE(child<QToolButton>(page, "coll-up-" + a)->isEnabled());
    EXPECT_FALSE(child<QToolButton>(page, "coll-down-" + c)->isEnabled());

    // Three quick moves, shown at once, the later ones made while the first
    // request is on its way: the server ends with the order on screen.
    QTest::mouseClick(child<QToolButton>(page, "coll-down-" + a), Qt::LeftButton);
    // The page changes its order without waiting for the server: a trades places with b, and [a,
    // b, c] becomes [b, a, c].
    EXPECT_EQ(page->order(), (QStringList{b, a, c}));
    // Fatal, because the next two moves are meant to happen while this request is out. With the
    // reply already in, they would test nothing about waiting.
    ASSERT_TRUE(page->sender()->sending());
    clickRebuilt(page, "coll-down-" + a);
    EXPECT_EQ(page->order(), (QStringList{b, c, a}));
    // From [b, c, a], moving c up gives [c, b, a], an order that none of the earlier moves
    // produced. The server can match it only if the last move reached it.
    clickRebuilt(page, "coll-up-" + c);
    EXPECT_EQ(page->order(), (QStringList{c, b, a}));
    EXPECT_TRUE(page->sender()->waiting()) << "the later orders wait for the first";
    // The server is read after the sender has finished, as an earlier read could still find the
    // order of the first request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sender()->sending(); }, 20000));
    EXPECT_EQ(serverItems(collId), (QStringList{c, b, a}));
    EXPECT_EQ(page->sender()->accepted(), (QStringList{c, b, a}));

    // Removing a note asks first, then the row and the server's entry go.
    QTest::mouseClick(child<QToolButton>(page, "coll-remove-" + c), Qt::LeftButton);
    confirmDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->order() == QStringList({b, a}); }, 20000));
    // The two remaining notes keep their places relative to each other, so [c, b, a] without c is
    // [b, a].
    EXPECT_EQ(serverItems(collId), (QStringList{b, a}));
    EXPECT_TRUE(child<QLabel>(page, "coll-count")->text().contains("2"));
}

TEST_F(SquareMusicCollStack, TheShelfOpensACollectionThatIsRenamedPickedInTheSheetAndDeleted)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    postInto(chatAlice, "Dawn", "Mine");
    const QJsonArray mine =
        QJsonDocument::fromJson(bizAs(chatAlice, "GET", "/moments/notes/collections").body).object().value("collections").toArray();
    // Alice has exactly one collection, so the first entry is the one just created. Its id stays
    // the same through the rename and is used until the deletion.
    ASSERT_EQ(mine.size(), 1);
    const QString collId = mine.first().toObject().value("id").toString();
    auto* tab = openSquare();

    // The shelf's card opens the collection.
    auto* shelf = new ui::feed::CollectionShelf(chatAlice, tab);
    QPushButton* card = child<QPushButton>(shelf, "coll-card-" + collId);
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    auto* page = waitTop<ui::feed::CollectionPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, 20000));
    EXPECT_EQ(page->name(), "Mine");

    // Renamed through the prompt; the server keeps the new name.
    QTest::mouseClick(child<QPushButton>(page, "coll-rename"), Qt::LeftButton);
    // The prompt is searched for in the whole window, not under the collection page that opened
    // it.
    auto* field = child<QLineEdit>(squareNav->window(), "promptField");
    ASSERT_NE(field, nullptr);
    field->setText("Mornings");
    QTest::mouseClick(field->window()->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->name() == "Mornings"; }, 20000));
    // Asks the server anew at each call, by id, so the answer does not depend on the name the page
    // shows.
    const auto serverName = [&] {
        return QJsonDocument::fromJson(bizAs(chatAlice, "GET", "/moments/notes/collections/" + collId).body).object().value("name").toString();
    };
    EXPECT_EQ(serverName(), "Mornings");

    // The collection sheet offers it; done gives it, dismissing keeps the current choice.
    std::optional<std::optional<ui::feed::CollChoice>> picked;
    const auto pick = [&](std::optional<ui::feed::CollChoice> current) {
        // Clears the previous answer, which would otherwise end the next wait at once.
        picked.reset();
        // The values come in as parameters because a coroutine copies its parameters into its own
        // frame. Captures would live in the temporary lambda, which is gone once the coroutine
        // first suspends. The pointer must stay valid until the answer is written, so the test
        // waits for each one.
        [](QWidget* context, std::optional<ui::feed::CollChoice> cur, std::optional<std::optional<ui::feed::CollChoice>>* out)
            -> QCoro::Task<> {
            QCoro::Task<std::optional<ui::feed::CollChoice>> choosing = ui::feed::pickCollection(context, cur);
            *out = co_await std::move(choosing);
        }(page, current, &picked);
    };
    pick(std::nullopt);
    auto* radio = child<QRadioButton>(squareNav->window(), "coll-pick-" + collId);
    ASSERT_NE(radio, nullptr);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2)); // on its mark
    EXPECT_TRUE(radio->isChecked());
    QTest::mouseClick(child<QPushButton>(squareNav->window(), "coll-done"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 5000));
    // The choice carries the new name, so the sheet does not offer the collection under its old
    // one.
    EXPECT_EQ(*picked, (std::optional<ui::feed::CollChoice>(ui::feed::CollChoice{collId, "Mornings"})));
    // A choice with a name and no id matches no collection on the server. Getting it back after
    // the dismissal shows that the sheet returned what it was given.
    const ui::feed::CollChoice fresh{std::nullopt, "Evenings"};
    pick(fresh);
    auto* sheet = child<ui::ModalDialog>(squareNav->window(), "coll-sheet");
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 5000));
    EXPECT_EQ(*picked, std::optional<ui::feed::CollChoice>(fresh));

    // Deleted after the confirmation: the page closes and the server forgets it.
    QPointer<ui::feed::CollectionPage> shown(page);
    QTest::mouseClick(child<QPushButton>(page, "coll-delete"), Qt::LeftButton);
    confirmDialog();
    // Either sign of closing will do: the page is deleted, or it is no longer on top while it
    // still exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull() || squareNav->topPage() != shown; }, 20000));
    EXPECT_EQ(bizAs(chatAlice, "GET", "/moments/notes/collections/" + collId).status, 404);
}

TEST_F(SquareMusicCollStack, FollowingAndHiddenPeoplePages)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    // Both relations are set on the server before the pages open, so bob is already in each list
    // when it loads.
    ASSERT_EQ(bizAs(chatAlice, "POST", "/moments/notes/follow/" + chatBob).status, 200);
    ASSERT_EQ(bizAs(chatAlice, "POST", "/square/blocks", {{"user", chatBob}}).status, 200);
    auto* tab = openSquare();
    Q_UNUSED(tab);
    // Reads the relation from the server at each call, apart from the state the page keeps.
    const auto following = [&] {
        return QJsonDocument::fromJson(bizAs(chatAlice, "GET", "/moments/notes/follow/" + chatBob).body).object().value("following").toBool();
    };

    squareNav->push(kesh::ui::nav::pages().following());
    auto* page = waitTop<ui::feed::FollowingPage>();
    ASSERT_NE(page, nullptr);
    auto* toggle = child<QPushButton>(page, "following-toggle-" + chatBob);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), kesh::t(QStringLiteral("feed.following")));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The page notes whom it has unfollowed and keeps the row, so that the same button can follow
    // again. The wait comes before the server is asked, as the click returns before the request is
    // done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->unfollowed().contains(chatBob); }, 20000));
    EXPECT_FALSE(following());
    EXPECT_EQ(page->findChild<QPushButton*>("following-toggle-" + chatBob)->text(), kesh::t(QStringLiteral("feed.follow"))) << "still listed";
    QTest::mouseClick(page->findChild<QPushButton*>("following-toggle-" + chatBob), Qt::LeftButton);
    // Following again takes bob out of the unfollowed set, and the server is asked once that has
    // happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->unfollowed().isEmpty(); }, 20000));
    EXPECT_TRUE(following());
    squareNav->pop();

    squareNav->push(kesh::ui::nav::pages().squareBlocks());
    auto* blocks = waitTop<ui::square::SquareBlocksPage>();
    ASSERT_NE(blocks, nullptr);
    QTest::mouseClick(child<QPushButton>(blocks, "square-unblock-" + chatBob), Qt::LeftButton);
    // Unblocking the one hidden person leaves the list empty. Waiting for the label that says so
    // comes first, because an earlier request could still find bob.
    ASSERT_NE(child<QLabel>(blocks, "square-no-blocks"), nullptr);
    EXPECT_TRUE(QJsonDocument::fromJson(bizAs(chatAlice, "GET", "/square/blocks").body).object().value("blocks").toArray().isEmpty());
}

} // namespace
} // namespace kesh::test
