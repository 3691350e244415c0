// The composer's square side against the in-process server: a square note's
// visibility follows the user's square status, its sheet refuses the square
// when it is off, and its title and topics reach the server; a moment starts
// on the square when the user last chose it there.
#include "tests/ui_moments/moments_server_fixture.h"

#include "server/square/square_module.h"
#include "src/api/square/square_client.h"
#include "src/square/square_me.h"
#include "src/ui/moments/compose_note_rows.h"
#include "src/ui/moments/visibility_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"

#include <QLineEdit>
#include <QRadioButton>

namespace kesh::test {

namespace {

// Opens the composer in a navigator of its own, works it through its real widgets and checks the
// result on the page, in the preferences and on the server. Each test first sets amy's square
// status on the server, then opens a page, and the client learns the status later through the
// shared squareMe() value. For that reason most checks wait on a condition instead of reading at
// once. squareMe() and the "square.last.moment" preference outlive a test and sway the next
// composer's starting mode, so TearDown clears both.
class ComposeNoteServer : public MomentsServer {
protected:
    void TearDown() override
    {
        kesh::square::squareMe().set(std::nullopt);
        Preferences::I().remove(QStringLiteral("square.last.moment"));
        MomentsServer::TearDown();
    }

    // Changes amy's record on the server only. The client's squareMe() keeps what it had, so a
    // test that must see a new status clears it first.
    void setSquare(bool enabled, bool banned = false)
    {
        devserver::square::setSquareStatus(fixture.server(), QStringLiteral("amy"), enabled, banned);
    }
    // A composer in a navigator of its own, as the application pushes it.
    ComposePage* openComposer(bool note)
    {
        auto* page = new ComposePage(ComposeStart::text, {}, nullptr, note);
        // Assigning nav destroys the navigator of an earlier call, so a page pointer from that
        // call must not be used after this.
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(460, 800);
        nav->show();
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        return page;
    }
    // Picks a row of the note's visibility sheet.
    void chooseInSheet(ComposePage* page, const QString& value)
    {
        QTest::mouseClick(page->visibilityRow(), Qt::LeftButton);
        ui::ModalDialog* sheet = nullptr;
        // The predicate assigns sheet as it tests it, so once the wait succeeds the pointer is
        // set. ASSERT_TRUE needs a function returning void, which is why this helper returns
        // nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = nav->findChild<ui::ModalDialog*>(QStringLiteral("note-visibility"))); }, 5000));
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("note-vis-") + value), Qt::LeftButton);
        // Waits for the sheet to go, so that a later lookup by the same object name cannot find
        // this one while it is closing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !nav->findChild<ui::ModalDialog*>(QStringLiteral("note-visibility")); }, 5000));
    }

    std::unique_ptr<ui::Navigator> nav;
};

TEST_F(ComposeNoteServer, ANoteFallsBackToFriendsWhileTheSquareIsOffAndTheSheetKeepsItThere)
{
    setSquare(false);
    ComposePage* page = openComposer(true);
    EXPECT_EQ(page->findChild<ui::PageHeader*>()->title(), t(QStringLiteral("feed.publish.note")));
    EXPECT_EQ(page->visibility().mode, QStringLiteral("square")) << "a note starts on the square";
    // The status arrives after the page is up, so the mode moves from "square" to "public" without
    // a click. "public" is the mode that the row labels as friends, as the next check shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->visibility().mode == QStringLiteral("public"); }, 10000));
    EXPECT_TRUE(page->visibilityRow()->text().endsWith(t(QStringLiteral("feed.vis.friends"))));

    chooseInSheet(page, QStringLiteral("square"));
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_EQ(ui::currentToast()->text(), t(QStringLiteral("square.off")));
    // The refused choice leaves the mode from before the sheet was opened, not an empty one.
    EXPECT_EQ(page->visibility().mode, QStringLiteral("public"));

    // "Chosen friends" opens the full picker on an empty include choice.
    QTest::mouseClick(page->visibilityRow(), Qt::LeftButton);
    ui::ModalDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = nav->findChild<ui::ModalDialog*>(QStringLiteral("note-visibility"))); }, 5000));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("note-vis-include")), Qt::LeftButton);
    VisibilityPage* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = qobject_cast<VisibilityPage*>(nav->topPage())); }, 5000));
    EXPECT_EQ(picker->value().mode, QStringLiteral("include"));
    EXPECT_FALSE(picker->doneButton()->isEnabled()) << "nobody chosen yet";
    // A null result means that the picker builds no square option at all, rather than showing a
    // disabled one.
    EXPECT_EQ(picker->findChild<QRadioButton*>(QStringLiteral("mode-square")), nullptr) << "the square is off";
    await(picker->pick(QStringLiteral("private")));
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    // Both halves are needed: the picker has to be off the stack and its value has to have reached
    // the composer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == page && page->visibility().mode == QStringLiteral("private"); }, 5000))
        << page->visibility().mode.toStdString();
}

TEST_F(ComposeNoteServer, ANotesTitleAndTopicsReachTheSquare)
{
    setSquare(true);
    ComposePage* page = openComposer(true);
    // A note shows "square" even before the status is known, so the mode check below proves
    // something only after this wait.
    ASSERT_TRUE(QTest::qWaitFor([] { return kesh::square::squareMe().value().has_value(); }, 10000));
    EXPECT_EQ(page->visibility().mode, QStringLiteral("square"));
    ComposeNoteRows* rows = page->noteRows();
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->musicRow()->isVisible()) << "no music picker in this build";
    EXPECT_FALSE(rows->collectionRow()->isVisible()) << "no collection sheet in this build";

    QTest::keyClicks(page->titleField(), QStringLiteral("Harbour at dawn, with boats"));
    // 27 characters are typed and the last seven, "h boats", are dropped by the field.
    EXPECT_EQ(page->titleField()->text(), QStringLiteral("Harbour at dawn, wit")) << "twenty characters";
    // The three entries give one topic: the ASCII mark is stripped from the first, the full-width
    // mark from the second, which then repeats "sea", and the blank one adds nothing.
    for (const char* typed : {"#sea", "＃sea", "  "}) {
        rows->topicField()->setText(QString::fromUtf8(typed)); // typed text beyond ASCII
        QTest::keyClick(rows->topicField(), Qt::Key_Return);
    }
    EXPECT_EQ(rows->topics(), QStringList{QStringLiteral("sea")});
    EXPECT_NE(rows->findChild<QPushButton*>(QStringLiteral("topic-sea")), nullptr);
    // The #boats in the text becomes a topic as well, although no chip is made for it; the
    // server's list is checked for it below.
    QTest::keyClicks(page->textField(), QStringLiteral("Boats at first light #boats"));
    ASSERT_TRUE(page->postButton()->isEnabled());

    Announced created(store, QString());
    // Listening starts before the click, so the announcement of the new post cannot be missed.
    store.postChanges.listen(&created.context, [&created](const std::pair<QString, std::optional<MomentPost>>& e) {
        created.copies << e.second;
    });
    QTest::mouseClick(page->postButton(), Qt::LeftButton);
    // The last copy must hold a value, not merely exist, because the next line dereferences the
    // optional.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !created.copies.isEmpty() && created.copies.last(); }, 10000));
    const MomentPost mine = *created.copies.last();
    // Cal, a stranger to amy, reads it from the square's discover list.
    const QJsonObject page1 = await(api(QStringLiteral("cal")).square().notesDiscover(QString()));
    QJsonObject found;
    for (const QJsonValue& v : page1.value("posts").toArray())
        if (v.toObject().value("id").toString() == mine.id)
            found = v.toObject();
    ASSERT_FALSE(found.isEmpty()) << QJsonDocument(page1).toJson().toStdString();
    EXPECT_EQ(found.value("title").toString(), QStringLiteral("Harbour at dawn, wit"));
    // The chip's topic comes first and the one found in the text follows.
    EXPECT_EQ(found.value("topics").toArray(), (QJsonArray{"sea", "boats"}));
    EXPECT_EQ(found.value("visibility").toObject().value("mode").toString(), QStringLiteral("square"));
}

TEST_F(ComposeNoteServer, AMomentStartsOnTheSquareOnlyWhenLastChosenThereAndTheSquareIsOpen)
{
    struct Case {
        const char* what;
        bool lastSquare;
        bool enabled;
        bool banned;
        const char* mode;
    } cases[] = {
        {"last on the square, square open", true, true, false, "square"},
        {"last on the square, banned", true, true, true, "public"},
        {"last elsewhere", false, true, false, "public"},
    };
    for (const Case& c : cases) {
        // Without this, the status left by the case before would satisfy the wait below at once,
        // and the mode would be checked against the wrong status.
        kesh::square::squareMe().set(std::nullopt);
        Preferences::I().setBool(QStringLiteral("square.last.moment"), c.lastSquare);
        setSquare(c.enabled, c.banned);
        ComposePage* page = openComposer(false);
        ASSERT_TRUE(QTest::qWaitFor([] { return kesh::square::squareMe().value().has_value(); }, 10000)) << c.what;
        EXPECT_EQ(page->visibility().mode, QString::fromLatin1(c.mode)) << c.what;
    }

    // Choosing friends in the picker remembers it: the next moment stays with friends.
    Preferences::I().setBool(QStringLiteral("square.last.moment"), true);
    // The last case left squareMe() with an open square, the same status as set here, so it need
    // not be cleared.
    setSquare(true);
    ComposePage* page = openComposer(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->visibility().mode == QStringLiteral("square"); }, 10000));
    QTest::mouseClick(page->visibilityRow(), Qt::LeftButton);
    VisibilityPage* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (picker = qobject_cast<VisibilityPage*>(nav->topPage())); }, 5000));
    QRadioButton* friends = picker->findChild<QRadioButton*>(QStringLiteral("mode-public"));
    ASSERT_NE(friends, nullptr);
    // click() works on the button directly, so it does not matter whether the radio is scrolled
    // into view.
    friends->click();
    ASSERT_EQ(picker->value().mode, QStringLiteral("public"));
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == page && page->visibility().mode == QStringLiteral("public"); }, 5000));
    // Nothing is posted in this test, so confirming the picker is enough to change the preference.
    EXPECT_EQ(Preferences::I().getBool(QStringLiteral("square.last.moment")), false);
}

} // namespace
} // namespace kesh::test
