/*
 * Checks the chat list's model and its text helpers without any window. The model is given whole
 * lists and must turn the difference between two of them into row moves, inserts and removals, so
 * that views keep their selection. Signal spies count those steps, and Qt's model tester aborts on
 * a model that breaks the item model rules. The remaining tests cover repainting a single row,
 * dropping unusable records, filtering by name and capping badges.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "src/im/home/chat_list.h"

using namespace kesh::home;

namespace {

openim::ConversationInfo conv(const QString& id, const QString& name = {}, qint64 unread = 0)
{
    openim::ConversationInfo c;
    c.conversationID = id;
    c.conversationType = 1;
    // A null name leaves showName unset, which differs from an empty name; the filter test relies
    // on such a nameless record.
    if (!name.isNull())
        c.showName = name;
    c.unreadCount = unread;
    return c;
}

Conversations list(const QStringList& ids)
{
    Conversations out;
    for (const auto& id : ids)
        out.append(conv(id, id.toUpper()));
    return out;
}

QStringList idsOf(const ChatListModel& m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out.append(m.index(i).data(ChatListModel::IdRole).toString());
    return out;
}

struct FollowCase {
    const char* name;
    QStringList before, after;
    int moves, inserts, removes;
};

class ChatListFollows : public testing::TestWithParam<FollowCase> {};

TEST_P(ChatListFollows, ByIdentifierWithoutReset)
{
    const FollowCase& c = GetParam();
    ChatListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setConversations(list(c.before));

    // The spies are attached after the first fill, so they count only the steps of the second one.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Follows the first row through the change. When the list starts empty this index is invalid
    // and its identifier empty, so the last branch below applies.
    const QPersistentModelIndex tracked = model.index(0);
    const QString trackedID = tracked.data(ChatListModel::IdRole).toString();

    model.setConversations(list(c.after));
    EXPECT_EQ(idsOf(model), c.after);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moved.count(), c.moves);
    EXPECT_EQ(inserted.count(), c.inserts);
    EXPECT_EQ(removed.count(), c.removes);
    // A persistent index (selection, hover) still names the same conversation.
    if (c.after.contains(trackedID))
        EXPECT_EQ(tracked.data(ChatListModel::IdRole).toString(), trackedID);
    else
        EXPECT_FALSE(tracked.isValid());
}

// Neighbouring rows leave in one removal, so dropping b and c from a b c d counts 1, while
// dropping a and c counts 2. Inserts are counted per row: two from empty. Reversing a b c takes
// two moves, c to the front and then b before a. In the mixed case b and d leave apart, x and y
// come in, and c moves above a.
INSTANTIATE_TEST_SUITE_P(
    Table, ChatListFollows,
    testing::Values(FollowCase{"same", {"a", "b", "c"}, {"a", "b", "c"}, 0, 0, 0},
                    FollowCase{"to_top", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, 1, 0, 0},
                    FollowCase{"new_on_top", {"a", "b"}, {"n", "a", "b"}, 0, 1, 0},
                    FollowCase{"removed_run", {"a", "b", "c", "d"}, {"a", "d"}, 0, 0, 1},
                    FollowCase{"removed_apart", {"a", "b", "c", "d"}, {"b", "d"}, 0, 0, 2},
                    FollowCase{"reversed", {"a", "b", "c"}, {"c", "b", "a"}, 2, 0, 0},
                    FollowCase{"mixed", {"a", "b", "c", "d"}, {"x", "c", "a", "y"}, 1, 2, 2},
                    FollowCase{"emptied", {"a", "b"}, {}, 0, 0, 1},
                    FollowCase{"from_empty", {}, {"a", "b"}, 0, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatList, ChangedRecordRepaintsOnlyItsRowAndBumpsVersion)
{
    ChatListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Conversations l = list({"a", "b", "c"});
    model.setConversations(l);
    // The row's version must grow when its record changes, so anything kept under the old number
    // can be told to be out of date.
    const quint64 before = model.versionAt(1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    l[1].unreadCount = 4;
    model.setConversations(l);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_GT(model.versionAt(1), before);
    EXPECT_EQ(model.index(1).data(ChatListModel::UnreadRole).toLongLong(), 4);

    // Touching announces a repaint of the row though its record is unchanged; an unknown
    // identifier announces nothing.
    model.touch("c");
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 2);
    model.touch("missing");
    EXPECT_EQ(changed.count(), 2);
}

TEST(ChatList, RepeatedAndBlankIdentifiersKeepOneRow)
{
    ChatListModel model;
    // The first record of an identifier wins, so row 0 keeps the name "A" and not "again". The
    // blank one gets no row, which puts b at row 1.
    model.setConversations(Conversations{conv("a", "A"), conv("", "blank"), conv("a", "again"), conv("b", "B")});
    EXPECT_EQ(idsOf(model), (QStringList{"a", "b"}));
    EXPECT_EQ(model.index(0).data().toString(), "A");
    EXPECT_EQ(model.rowOf("b"), 1);
}

TEST(ChatList, FilterMatchesTrimmedLowerCaseNameOnly)
{
    // The third record has no name, so it is found only by a blank query. The query "1" finds
    // nothing although it is an identifier, since only names are searched.
    const Conversations all{conv("1", "Ann Lee"), conv("2", "bob"), conv("3")};
    const struct {
        QString query;
        QStringList ids;
    } cases[] = {
        {"", {"1", "2", "3"}}, {"   ", {"1", "2", "3"}}, {" ANN ", {"1"}}, {"b", {"2"}}, {"1", {}}, {"e", {"1"}},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const auto& x : filterChats(all, c.query))
            got.append(*x.conversationID);
        EXPECT_EQ(got, c.ids) << c.query.toStdString();
    }
}

TEST(ChatList, BadgeCaps)
{
    // The two badges cap at different points: 100 reads "100" on a tile but "99+" on the tab, and
    // a tile turns to "999+" from 1000. Zero and negative counts give no text.
    const struct {
        qint64 n;
        const char* tile;
        const char* tab;
    } cases[] = {{0, "", ""}, {-3, "", ""}, {1, "1", "1"}, {99, "99", "99"}, {100, "100", "99+"},
                 {150, "150", "99+"}, {999, "999", "99+"}, {1000, "999+", "99+"}};
    for (const auto& c : cases) {
        EXPECT_EQ(unreadBadgeText(c.n), c.tile) << c.n;
        EXPECT_EQ(tabBadgeText(c.n), c.tab) << c.n;
    }
}

} // namespace
