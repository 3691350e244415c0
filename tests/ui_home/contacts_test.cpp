/*
 * Checks the contact list logic without widgets: which name a friend goes by, how friends are
 * ordered and how the list is fetched in pages. The loading tests give FriendList::load a callable
 * that returns a coroutine task. pageOf answers at once and records the offsets it was asked for,
 * while waitPage holds its answer until the test completes a one-shot, so the test decides which
 * load finishes first.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "src/im/home/contacts.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"

using namespace kesh;
using namespace kesh::home;

namespace {

openim::FriendInfo person(const QString& id, std::optional<QString> nickname, std::optional<QString> remark = {})
{
    openim::FriendInfo f;
    f.userID = id;
    f.nickname = nickname;
    f.remark = remark;
    return f;
}

TEST(Contacts, FriendNameRule)
{
    // An empty remark falls back to the nickname, but an empty nickname is kept as it is; the ID
    // steps in when the nickname is absent.
    const struct {
        openim::FriendInfo f;
        const char* name;
    } cases[] = {
        {person("u1", QString("Amy"), QString("Zed")), "Zed"},
        {person("u2", QString("Bo"), QString("")), "Bo"},
        {person("u3", QString("")), ""},
        {person("u4", std::nullopt), "u4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(friendName(c.f), QString::fromUtf8(c.name)) << c.f.userID->toStdString();
}

TEST(Contacts, SortsByLetterWithHashLast)
{
    const QList<openim::FriendInfo> in{person("1", QString("zoe")),   person("2", QString("9lives")),
                                       person("3", QString("Amy"), QString("Zed")), person("4", QString("bob")),
                                       person("5", QString("")),      person("6", QString("Anna")),
                                       person("7", QString("张三"))};
    QStringList names;
    for (const auto& f : sortFriends(in))
        names.append(friendName(f));
    // zoe and Zed share "Z": code units order them ("Zed" < "zoe"); 张 sorts under Z by its pinyin.
    ASSERT_EQ(names.size(), 7);
    EXPECT_EQ(names.mid(0, 2), (QStringList{"Anna", "bob"}));
    EXPECT_TRUE(names.mid(2, 3).contains("Zed") && names.mid(2, 3).contains("zoe") && names.mid(2, 3).contains("张三"));
    EXPECT_LT(names.indexOf("Zed"), names.indexOf("zoe"));
    EXPECT_EQ(names.mid(5), (QStringList{"", "9lives"}));
}

// Friends are numbered from 0, so the page is short, or empty, once offset + count passes total.
// The parameters are taken by value because a coroutine keeps its own copies across suspension.
QCoro::Task<QList<openim::FriendInfo>> pageOf(int total, std::shared_ptr<QList<qint64>> asked, qint64 offset,
                                              qint64 count)
{
    asked->append(offset);
    QList<openim::FriendInfo> out;
    for (qint64 i = offset; i < qMin<qint64>(total, offset + count); ++i)
        out.append(person(QString::number(i), QString("n%1").arg(i)));
    co_return out;
}

TEST(Contacts, LoadsPageByPage)
{
    const struct {
        int total;
        QList<qint64> offsets;
    } cases[] = {{0, {0}}, {499, {0}}, {500, {0, 500}}, {1001, {0, 500, 1000}}};
    // A full page cannot tell that it was the last: 499 friends end after one request, while 500
    // need a second one at offset 500 that comes back empty.
    for (const auto& c : cases) {
        FriendList list;
        auto asked = std::make_shared<QList<qint64>>();
        const int total = c.total;
        test::await(list.load([asked, total](qint64 o, qint64 n) { return pageOf(total, asked, o, n); }));
        EXPECT_EQ(*asked, c.offsets) << c.total;
        EXPECT_EQ(list.value().friends.size(), c.total);
        EXPECT_TRUE(list.value().loaded);
    }
}

QCoro::Task<QList<openim::FriendInfo>> waitPage(OneShot<QList<openim::FriendInfo>> shot, std::shared_ptr<int> done)
{
    auto waiting = shot.wait();
    auto got = co_await std::move(waiting);
    ++*done;
    co_return got;
}

TEST(Contacts, NewestLoadWins)
{
    FriendList list;
    OneShot<QList<openim::FriendInfo>> older, newer;
    auto done = std::make_shared<int>(0);
    // Neither load is awaited, so both are in flight at once, each parked in waitPage.
    list.load([older, done](qint64, qint64) { return waitPage(older, done); });
    list.load([newer, done](qint64, qint64) { return waitPage(newer, done); });
    newer.complete({person("new", QString("New"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done == 1; }, 5000));
    // The older answer arrives last and must not replace the newer list.
    older.complete({person("old", QString("Old"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done == 2; }, 5000));
    ASSERT_EQ(list.value().friends.size(), 1);
    EXPECT_EQ(*list.value().friends.first().userID, "new");
}

} // namespace
