/*
 * Exercises the rules for @-mentions in a chat and the sheet that picks whom to mention. The first
 * two tests run plain functions over tables of facts, texts and caret positions. The others open
 * the sheet over an in-memory group whose coroutines answer from a list or throw. As loading is
 * asynchronous, they wait for the sheet's load counter or the group's search log before they read
 * the rows.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "src/i18n/i18n.h"
#include "src/ui/pick/mention_sheet.h"
#include "src/util/one_shot.h"

using namespace kesh;
using namespace kesh::ui::pick;

namespace {

// Each case copies facts that pass and alters at most one field, so a wrong result points at that
// field alone.
TEST(Mentions, CanMentionTable)
{
    // The initializers are positional: reordering the fields of MentionFacts would silently change
    // what every case below means.
    const MentionFacts ok{true, false, "bob", "me", false, 2, true, false};
    struct Case {
        const char* what;
        std::function<void(MentionFacts&)> change;
        bool expected;
    };
    const QList<Case> cases{
        {"another member's sent message in a group", [](MentionFacts&) {}, true},
        {"one-to-one chat", [](MentionFacts& f) { f.groupChat = false; }, false},
        {"channel", [](MentionFacts& f) { f.channel = true; }, false},
        {"my own message", [](MentionFacts& f) { f.senderID = "me"; }, false},
        {"shown as the channel", [](MentionFacts& f) { f.shownAsChannel = true; }, false},
        {"no sender", [](MentionFacts& f) { f.senderID.clear(); }, false},
        {"still sending", [](MentionFacts& f) { f.status = 1; }, false},
        {"failed", [](MentionFacts& f) { f.status = 3; }, false},
        {"composer disabled", [](MentionFacts& f) { f.composerEnabled = false; }, false},
        {"editing a message", [](MentionFacts& f) { f.editing = true; }, false},
    };
    for (const Case& c : cases) {
        MentionFacts f = ok;
        c.change(f);
        EXPECT_EQ(canMention(f), c.expected) << c.what;
    }
    // Only these four roles are pinned: 20 is refused and 60 accepted, so a cut-off anywhere
    // between them would pass.
    EXPECT_FALSE(mayMentionEveryone(0));
    EXPECT_FALSE(mayMentionEveryone(20));
    EXPECT_TRUE(mayMentionEveryone(60));
    EXPECT_TRUE(mayMentionEveryone(100));
}

// typedAt compares the text before and after a change. It holds when exactly one character was
// added and the one before the caret is "@": for "hi @x" with caret 4 that is index 3.
TEST(Mentions, TypedAtAndInsertion)
{
    struct Typed {
        QString before, after;
        int caret;
        bool expected;
    };
    const QList<Typed> typed{
        {"hi ", "hi @", 4, true},
        {"", "@", 1, true},
        {"hi ", "hi @@", 5, false},        // pasted: two characters at once
        {"hi x", "hi @x", 4, true},        // typed in the middle
        {"hi @", "hi @a", 5, false},       // the character before the caret is not "@"
        {"hi @a", "hi @", 4, false},       // deleting
    };
    for (const Typed& c : typed)
        EXPECT_EQ(typedAt(c.before, c.after, c.caret), c.expected) << c.after.toStdString();

    // The name and one blank go in at the caret, which ends up behind the blank: 4 + 5 + 1 = 10.
    const MentionInsert end = insertMention(QStringLiteral("hi @"), 4, QStringLiteral("Alice"));
    EXPECT_EQ(end.text, QStringLiteral("hi @Alice "));
    EXPECT_EQ(end.caret, 10);
    // The blank that already followed the caret is kept, hence two blanks before "there"; the
    // caret is 4 + 3 + 1 = 8.
    const MentionInsert middle = insertMention(QStringLiteral("hi @ there"), 4, QStringLiteral("Bob"));
    EXPECT_EQ(middle.text, QStringLiteral("hi @Bob  there"));
    EXPECT_EQ(middle.caret, 8);
    // A caret of -1 counts as the end of the text, here 3, so the result is 3 + 2 + 1 = 6.
    const MentionInsert noCaret = insertMention(QStringLiteral("x @"), -1, QStringLiteral("Al"));
    EXPECT_EQ(noCaret.text, QStringLiteral("x @Al "));
    EXPECT_EQ(noCaret.caret, 6);
}

openim::GroupMembersInfo member(const QString& id, const QString& nick)
{
    openim::GroupMembersInfo m;
    m.userID = id;
    m.nickname = nick;
    return m;
}

// The sources capture this, so the group must outlive every sheet that uses them. The list
// includes "me" so that tests can see the sheet leave that entry out.
struct FakeGroup {
    QList<openim::GroupMembersInfo> members{member("me", "Me"), member("alice", "Alice"), member("bob", "Bob")};
    QStringList searches;
    bool fail = false;

    MentionSources sources()
    {
        MentionSources s;
        s.selfID = QStringLiteral("me");
        s.members = [this](QString) -> QCoro::Task<QList<openim::GroupMembersInfo>> {
            // Thrown inside a coroutine, the error is stored in the task and surfaces where the
            // sheet awaits it, not at the call.
            if (fail)
                throw std::runtime_error("offline");
            QList<openim::GroupMembersInfo> copy = members; // co_return of a member would move it away
            co_return copy;
        };
        s.search = [this](QString, QString keyword) -> QCoro::Task<QList<openim::GroupMembersInfo>> {
            // Logged before the failure check, so a failed search can be waited for too.
            searches << keyword;
            if (fail)
                throw std::runtime_error("offline");
            QList<openim::GroupMembersInfo> out;
            for (const auto& m : members)
                if (m.nickname->contains(keyword, Qt::CaseInsensitive))
                    out << m;
            co_return out;
        };
        return s;
    }
};

TEST(MentionSheetTest, EveryoneRowOnlyForAdministratorsWithAnEmptyQuery)
{
    QWidget screen;
    screen.resize(600, 700);
    screen.show();
    FakeGroup group;
    const QString everyone = t(QStringLiteral("app.chat.chatPage.everyone"));
    for (const bool admin : {false, true}) {
        auto* sheet = new MentionSheet(&screen, QStringLiteral("g1"), admin, group.sources());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->loads() == 1; }, 2000));
        const QStringList members{"Alice", "Bob"}; // the signed-in user is never listed
        EXPECT_EQ(sheet->shownNames(), admin ? QStringList{everyone} + members : members);
        // Trimmed to "e", this matches both "Me" and "Alice", so the fake returns the signed-in
        // user and the sheet has to drop it.
        sheet->searchField()->setText(QStringLiteral(" e "));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->loads() == 2; }, 2000));
        EXPECT_EQ(group.searches.last(), QStringLiteral("e"));
        EXPECT_EQ(sheet->shownNames(), QStringList{"Alice"}) << "no everyone row while searching, and never me ";
        // The group is destroyed before the screen, so the sheet must not be left for the screen
        // to delete.
        delete sheet;
    }
}

TEST(MentionSheetTest, PickingGivesThePairAndDismissingGivesNothing)
{
    QWidget screen;
    screen.resize(600, 700);
    screen.show();
    FakeGroup group;
    for (const int row : {0, 1, -1}) {
        // The outer optional tells whether the pick has finished, the inner one whether anybody
        // was chosen.
        std::optional<std::optional<MentionPick>> result;
        QCoro::connect(pickMentionMember(&screen, QStringLiteral("g1"), true, group.sources()), &screen,
                       [&result](std::optional<MentionPick> p) { result = std::move(p); });
        // Found without waiting: the pick must create its sheet before it first suspends.
        auto* sheet = screen.findChild<MentionSheet*>(QStringLiteral("mention-sheet"));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->loads() == 1; }, 2000));
        if (row < 0) {
            sheet->reject();
        } else {
            QListView* list = sheet->list();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
        if (row == 0)
            EXPECT_EQ(*result, (MentionPick{"AtAllTag", t(QStringLiteral("app.chat.chatPage.everyone"))}));
        else if (row == 1)
            EXPECT_EQ(*result, (MentionPick{"alice", "Alice"}));
        else
            EXPECT_FALSE(result->has_value());
        // Carries out a pending deleteLater now; otherwise findChild in the next round could
        // return the closed sheet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(MentionSheetTest, AFailedLoadKeepsTheListAndTheNextQueryRetries)
{
    QWidget screen;
    screen.show();
    FakeGroup group;
    auto* sheet = new MentionSheet(&screen, QStringLiteral("g1"), false, group.sources());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->loads() == 1; }, 2000));
    group.fail = true;
    sheet->searchField()->setText(QStringLiteral("bo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return group.searches.size() == 1; }, 2000));
    // The search has been called by now, but its failure may still have to reach the sheet through
    // the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->shownNames(), (QStringList{"Alice", "Bob"}));
    group.fail = false;
    sheet->searchField()->setText(QStringLiteral("bob"));
    // The count goes from 1 to 2 across two searches, so the failed one was not counted as a load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->loads() == 2; }, 2000));
    EXPECT_EQ(sheet->shownNames(), QStringList{"Bob"});
    delete sheet;
}

} // namespace
