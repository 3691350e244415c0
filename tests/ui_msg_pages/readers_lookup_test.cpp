/*
 * Checks how the readers sheet gets its names. The lookup is built from two coroutines, one that
 * waits until the service is ready and one that fetches group members, and must run them in that
 * order. The result maps each identifier to a name and a picture address.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "src/ui/message/readers_lookup.h"
#include "src/util/one_shot.h"

using kesh::OneShot;
using namespace kesh::ui::message;

namespace {

openim::GroupMembersInfo groupMember(std::optional<QString> id, std::optional<QString> nick, QString face = {})
{
    openim::GroupMembersInfo m;
    m.userID = id;
    m.nickname = nick;
    m.faceURL = face;
    return m;
}

TEST(ReadersLookupTest, NamesComeFromTheMembersOnceReady)
{
    OneShot<bool> ready;
    QList<std::pair<QString, QStringList>> asked;
    const ReadersSheet::MemberLookup lookup = readersMemberLookup(
        [ready]() -> QCoro::Task<> {
            // The closure holds a copy of ready, but copies share their state, so complete() on
            // the outer one resumes this wait.
            auto waiting = ready.wait();
            co_await std::move(waiting);
        },
        [&asked](QString group, QStringList ids) -> QCoro::Task<QList<openim::GroupMembersInfo>> {
            asked.append({group, ids});
            co_return QList<openim::GroupMembersInfo>{
                groupMember(QStringLiteral("u1"), QStringLiteral("Ann"), QStringLiteral("https://h/a.png")),
                groupMember(QStringLiteral("u2"), std::nullopt),   // no nickname: the identifier
                groupMember(QStringLiteral("u3"), QString()),      // empty nickname: the identifier
                groupMember(std::nullopt, QStringLiteral("Ghost")) // no identifier: left out
            };
        });
    std::optional<QHash<QString, std::pair<QString, QString>>> names;
    QCoro::connect(lookup(QStringLiteral("g1"), {QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}), qApp,
                   [&names](QHash<QString, std::pair<QString, QString>> n) { names = n; });
    // Running pending events gives a request sent too early the chance to show up in asked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(asked.isEmpty()); // nothing asked before the service is ready
    ready.complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&names] { return names.has_value(); }, 5000));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().first, QStringLiteral("g1"));
    EXPECT_EQ(asked.first().second.size(), 3);
    // The missing nickname of u2 and the empty one of u3 both become the identifier. Ghost has no
    // identifier to serve as a key, so three of the four members remain.
    const QHash<QString, std::pair<QString, QString>> expected{
        {QStringLiteral("u1"), {QStringLiteral("Ann"), QStringLiteral("https://h/a.png")}},
        {QStringLiteral("u2"), {QStringLiteral("u2"), QString()}},
        {QStringLiteral("u3"), {QStringLiteral("u3"), QString()}},
    };
    EXPECT_EQ(*names, expected);
}

} // namespace
