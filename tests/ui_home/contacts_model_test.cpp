// The contacts model follows friend changes row by row: a change touches only
// its rows and the letter sections stay right.
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "src/im/home/contacts.h"
#include "src/ui/home/contacts_tab.h"

using kesh::ui::home::ContactsModel;

namespace {

openim::FriendInfo contactsModelFriend(const QString& id, const QString& name, const QString& face = {})
{
    openim::FriendInfo f;
    f.userID = id;
    f.nickname = name;
    if (!face.isEmpty())
        f.faceURL = face;
    return f;
}

// Rows as "kind:id:text" lines, without the five fixed entries.
QStringList contactsModelRows(const ContactsModel& m)
{
    QStringList out;
    for (int i = 5; i < m.rowCount(); ++i) {
        const QModelIndex ix = m.index(i);
        out << QStringLiteral("%1:%2:%3")
                   .arg(ix.data(ContactsModel::KindRole).toInt())
                   .arg(ix.data(ContactsModel::IdRole).toString(), ix.data(Qt::DisplayRole).toString());
    }
    return out;
}

struct ContactsChange {
    const char* name;
    QList<openim::FriendInfo> next;
    int inserted;  // rows inserted, removed and changed by the change
    int removed;
    int changed;
};

TEST(ContactsModelUpdates, SingleChangesTouchOnlyTheirRows)
{
    const QList<openim::FriendInfo> start = {
        contactsModelFriend("a1", "Anna"), contactsModelFriend("a2", "Alex"), contactsModelFriend("b1", "Ben"),
        contactsModelFriend("c1", "Carl"), contactsModelFriend("z1", "Zoe"), contactsModelFriend("a4", "Ava"),
    };
    auto with = [&](std::function<void(QList<openim::FriendInfo>&)> edit) {
        QList<openim::FriendInfo> l = start;
        edit(l);
        return l;
    };
    const ContactsChange changes[] = {
        {"a friend under an existing letter", with([](auto& l) { l << contactsModelFriend("a3", "Amy"); }), 1, 0, 0},
        {"a friend under a new letter", with([](auto& l) { l << contactsModelFriend("m1", "Mia"); }), 2, 0, 0},
        {"the only friend of a letter goes", with([](auto& l) { l.removeAt(2); }), 0, 2, 0},
        {"one of two friends of a letter goes", with([](auto& l) { l.removeAt(0); }), 0, 1, 0},
        {"a new picture", with([](auto& l) { l[4].faceURL = QStringLiteral("f.png"); }), 0, 0, 1},
        {"a rename that keeps its place", with([](auto& l) { l[3].remark = QStringLiteral("Cleo"); }), 0, 0, 1},
        // Ava becomes Aaron, ahead of Alex and Anna: her row leaves and comes back above.
        {"a rename within its letter", with([](auto& l) { l[5].remark = QStringLiteral("Aaron"); }), 1, 1, 0},
        // Ben becomes Yves: the B section goes, a Y section comes.
        {"a rename to another letter", with([](auto& l) { l[2].remark = QStringLiteral("Yves"); }), 2, 2, 0},
        {"no change", start, 0, 0, 0},
    };
    for (const ContactsChange& k : changes) {
        SCOPED_TRACE(k.name);
        ContactsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setFriends(kesh::home::sortFriends(start), true);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setFriends(kesh::home::sortFriends(k.next), true);

        EXPECT_EQ(resets.count(), 0);
        auto rowsIn = [](const QSignalSpy& spy) {
            int n = 0;
            for (const auto& args : spy)
                n += args.at(2).toInt() - args.at(1).toInt() + 1;
            return n;
        };
        auto changedRows = [](const QSignalSpy& spy) {
            int n = 0;
            for (const auto& args : spy)
                n += args.at(1).toModelIndex().row() - args.at(0).toModelIndex().row() + 1;
            return n;
        };
        EXPECT_EQ(rowsIn(inserts), k.inserted);
        EXPECT_EQ(rowsIn(removals), k.removed);
        EXPECT_EQ(changedRows(changed), k.changed);
        // The rows read as a fresh model built from the new list.
        ContactsModel fresh;
        fresh.setFriends(kesh::home::sortFriends(k.next), true);
        EXPECT_EQ(contactsModelRows(model), contactsModelRows(fresh));
    }
}

// From nothing loaded to friends and back to none: the empty row comes and
// goes without a reset after the first fill.
TEST(ContactsModelUpdates, EmptyRowAndFullTurnover)
{
    ContactsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setFriends({}, true);
    const QList<QList<openim::FriendInfo>> steps = {
        {contactsModelFriend("b1", "Ben")},
        {contactsModelFriend("z1", "Zoe"), contactsModelFriend("a1", "Anna"), contactsModelFriend("c1", "Carl")},
        {contactsModelFriend("c1", "Aaron"), contactsModelFriend("a1", "Zed")},  // swapped places
        {},
    };
    const int resetsAfterFill = resets.count();
    for (const auto& step : steps) {
        model.setFriends(kesh::home::sortFriends(step), true);
        ContactsModel fresh;
        fresh.setFriends(kesh::home::sortFriends(step), true);
        EXPECT_EQ(contactsModelRows(model), contactsModelRows(fresh));
    }
    EXPECT_EQ(resets.count(), resetsAfterFill);
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.index(5).data(ContactsModel::KindRole).toInt(), int(ContactsModel::Empty));
}

} // namespace
