/*
 * Tests the conversation picker and the friend picker against sources that the fixture installs
 * for the whole process and removes again after each test. The chat filter is first checked as a
 * plain function over a table, then through the sheet with real clicks. The friend tests count
 * fetches to tell filtering in memory from loading again. Results arrive through coroutines, so
 * the tests poll the sheet or the result with a time limit.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "src/ui/pick/pickers.h"

using namespace kesh;
using namespace kesh::ui::pick;

namespace {

openim::ConversationInfo chat(const QString& id, std::optional<QString> user, std::optional<QString> group,
                              std::optional<QString> name)
{
    openim::ConversationInfo c;
    c.conversationID = id;
    c.userID = std::move(user);
    c.groupID = std::move(group);
    c.showName = std::move(name);
    return c;
}

// Empty arguments leave the optional unset instead of storing an empty string, so friendOf("f3",
// "") has nothing but an id.
openim::FriendInfo friendOf(const QString& id, const QString& nickname, const QString& remark = {})
{
    openim::FriendInfo f;
    f.userID = id;
    if (!nickname.isEmpty())
        f.nickname = nickname;
    if (!remark.isEmpty())
        f.remark = remark;
    return f;
}

QStringList ids(const QList<openim::ConversationInfo>& list)
{
    QStringList out;
    for (const auto& c : list)
        out << c.conversationID.value_or(QString());
    return out;
}

// Each entry stands for one case of the filter: neither user nor group, a plain user, a group, a
// user the fixture marks private, a group without a name, and a user whose group id is set but
// empty. Expected lists follow this order.
const QList<openim::ConversationInfo> kChats{
    chat("n_system", std::nullopt, std::nullopt, QStringLiteral("System notices")),
    chat("si_me_alice", QStringLiteral("alice"), std::nullopt, QStringLiteral("Alice Wong")),
    chat("sg_book", std::nullopt, QStringLiteral("book"), QStringLiteral("Book Club")),
    chat("si_me_partner", QStringLiteral("partner"), std::nullopt, QStringLiteral("Partner")),
    chat("sg_noname", std::nullopt, QStringLiteral("noname"), std::nullopt),
    chat("si_me_bob", QStringLiteral("bob"), QString(), QStringLiteral("bob the builder")),
};

class PickersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An unset userID compares unequal to the string, so groups and the notice chat do not
        // count as private.
        setPrivateChatTest([](const openim::ConversationInfo& c) { return c.userID == QStringLiteral("partner"); });
        PickerSources sources;
        sources.conversations = [] { return kChats; };
        sources.friends = [this]() -> QCoro::Task<QList<openim::FriendInfo>> {
            // Counted before the failure check, so failed fetches are included in the totals the
            // tests compare.
            ++fetches;
            if (failFetch)
                throw std::runtime_error("offline");
            QList<openim::FriendInfo> copy = friends; // a named copy: co_return of a member moves it away here
            co_return copy;
        };
        sources.untilReady = []() -> QCoro::Task<> { co_return; };
        setPickerSources(std::move(sources));
        screen.resize(800, 700);
        screen.show();
    }
    void TearDown() override
    {
        // Both hooks outlive the fixture, and the friends source captures this; left in place, it
        // would point to a destroyed object.
        setPrivateChatTest({});
        setPickerSources({});
    }

    QWidget screen;
    // One friend for each source of the shown name: the nickname, the remark placed over a
    // nickname, and the bare id.
    QList<openim::FriendInfo> friends{friendOf("f1", "Carol"), friendOf("f2", "dave", "Uncle Dave"), friendOf("f3", "")};
    int fetches = 0;
    bool failFetch = false;
};

TEST_F(PickersTest, PickableChatsTable)
{
    // value_or makes an unset group id and an empty one the same, which keeps the chat with bob
    // out of the groups.
    const auto groupsOnly = [](const openim::ConversationInfo& c) { return !c.groupID.value_or(QString()).isEmpty(); };
    struct Case {
        const char* what;
        QString query;
        ConversationTest only;
        QStringList expected;
    };
    // The query is matched against the shown name alone: "noname" occurs in the id and group id of
    // sg_noname, yet finds nothing. "partner" and "system" would match by name, so their empty
    // results come from the exclusions. An empty only sets no restriction.
    const QList<Case> cases{
        {"empty query: every user and group chat but the private ones", "", {}, {"si_me_alice", "sg_book", "sg_noname", "si_me_bob"}},
        {"only blanks shows everything", "   ", {}, {"si_me_alice", "sg_book", "sg_noname", "si_me_bob"}},
        {"case and surrounding blanks ignored", "  ALICE ", {}, {"si_me_alice"}},
        {"inner text matches", "B", {}, {"sg_book", "si_me_bob"}},
        {"a chat without a name matches only the empty query", "noname", {}, {}},
        {"a private chat is never offered", "partner", {}, {}},
        {"a notification chat is never offered", "system", {}, {}},
        {"only applies before the query", "", groupsOnly, {"sg_book", "sg_noname"}},
        {"only and query together", "club", groupsOnly, {"sg_book"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(pickableChats(kChats, c.query, c.only)), c.expected) << c.what;
}

TEST_F(PickersTest, ConversationSheetFiltersPicksAndDismisses)
{
    // The sheet gets the address of this observable, so it is declared outside the loop and
    // outlives both sheets.
    Observable<bool> showAuthor(true);
    for (const bool dismiss : {false, true}) {
        // Outer optional: the pick has ended. Inner optional: a chat was chosen.
        std::optional<std::optional<openim::ConversationInfo>> result;
        PickConversationOptions options;
        options.showAuthor = &showAuthor;
        QCoro::connect(pickConversation(&screen, options), &screen,
                       [&result](std::optional<openim::ConversationInfo> c) { result = std::move(c); });
        auto* sheet = screen.window()->findChild<PickerSheet*>(QStringLiteral("conversation-picker"));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->loading(); }, 2000));
        EXPECT_EQ(sheet->shownNames(), (QStringList{"Alice Wong", "Book Club", "", "bob the builder"}));

        // The switch row writes every toggle into the observable.
        auto* toggle = sheet->findChild<QAbstractButton*>(QStringLiteral("forward-show-author-switch"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(showAuthor.value(), false);
        // The second click also restores true, which the next round expects when it opens its own
        // sheet.
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(showAuthor.value(), true);

        sheet->searchField()->setText(QStringLiteral(" zzz "));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->showsEmptyText(); }, 2000));
        // The query is reported trimmed, while the search field was given blanks on both sides.
        EXPECT_EQ(sheet->query(), QStringLiteral("zzz"));
        sheet->searchField()->setText(QStringLiteral("book"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownNames() == QStringList{"Book Club"}; }, 2000));
        if (dismiss) {
            sheet->reject();
        } else {
            QListView* list = sheet->list();
            list->resize(400, 300);
            // Read after the resize, because a new list size can move or widen the row that is
            // clicked.
            const QRect row = list->visualRect(list->model()->index(0, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
        if (dismiss) {
            EXPECT_FALSE(result->has_value());
        } else {
            ASSERT_TRUE(result->has_value());
            EXPECT_EQ((*result)->conversationID, QStringLiteral("sg_book"));
        }
        // Deletes a closed sheet that awaits deleteLater, so the lookup by name in the next round
        // finds the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PickersTest, FriendSheetFiltersFetchesOnceAndRetriesAfterFailure)
{
    // Names: the remark, else the nickname, else the id; except drops friends.
    PickerSheet* sheet = friendPickerSheet(&screen, {}, {"f1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->loading(); }, 2000));
    EXPECT_EQ(sheet->shownNames(), (QStringList{"Uncle Dave", "f3"}));
    sheet->searchField()->setText(QStringLiteral("uncle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownNames() == QStringList{"Uncle Dave"}; }, 2000));
    // Opening the sheet made the one fetch; typing "uncle" only filtered what was already there.
    EXPECT_EQ(fetches, 1) << "the list is kept for the life of the sheet";
    delete sheet;

    // Every friend excepted: the empty text.
    sheet = friendPickerSheet(&screen, {}, {"f1", "f2", "f3"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->showsEmptyText(); }, 2000));
    delete sheet;

    // A failing fetch shows the empty text; the next query fetches again.
    failFetch = true;
    // Reset so that the final 2 covers this sheet alone: the failed fetch and the one caused by
    // the next query.
    fetches = 0;
    sheet = friendPickerSheet(&screen, {}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->showsEmptyText(); }, 2000));
    failFetch = false;
    sheet->searchField()->setText(QStringLiteral("carol"));
    // The retry must also apply the query that set it off: all three friends are fetched, one is
    // shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownNames() == QStringList{"Carol"}; }, 2000));
    EXPECT_EQ(fetches, 2);
    delete sheet;
}

TEST_F(PickersTest, PickFriendFromAPageThatIsGoneGivesNothing)
{
    std::optional<std::optional<openim::FriendInfo>> result;
    QWidget hidden; // never shown: the page is no longer shown when Im is ready
    // The result is tied to screen, not to the hidden page. The null answer must come before a
    // sheet is created or friends are fetched, which the last two checks confirm.
    QCoro::connect(pickFriend(&hidden), &screen, [&result](std::optional<openim::FriendInfo> f) { result = std::move(f); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 2000));
    EXPECT_FALSE(result->has_value());
    EXPECT_EQ(hidden.findChild<PickerSheet*>(), nullptr);
    EXPECT_EQ(fetches, 0);
}

} // namespace
