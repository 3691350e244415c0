/*
 * Tests the sheet listing who has read a message, with both of its data sources replaced by
 * coroutines that wait until the test settles them. The sheet gets loadReaders and lookupMembers
 * as plain functions, so they reach the current fixture through global pointers. This lets a test
 * look at the sheet while loading, after the readers arrive, and again after the names arrive.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/message/readers_sheet.h"
#include "src/util/one_shot.h"

using namespace kesh;
using namespace kesh::ui::message;

namespace {

// The answers the sheet waits for, settled by each test.
OneShot<api::Readers>* g_answer = nullptr;
// Maps a user ID to a pair whose first part is the name to show.
OneShot<QHash<QString, std::pair<QString, QString>>>* g_members = nullptr;
QStringList g_lookedUp;

QCoro::Task<api::Readers> loadReaders(QString, qint64)
{
    // g_answer is read when a load starts, so a test must put a new OneShot in place before it
    // calls open().
    auto wait = g_answer->wait();
    co_return co_await std::move(wait);
}

QCoro::Task<QHash<QString, std::pair<QString, QString>>> lookupMembers(QString, QStringList ids)
{
    // Recorded before waiting, so a test can see the request while the names are still pending.
    g_lookedUp = ids;
    auto wait = g_members->wait();
    co_return co_await std::move(wait);
}

api::Reader reader(const QString& id, const QString& nick = {}) { return api::Reader{id, nick, {}}; }

class ReadersSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_answer = &answer;
        g_members = &members;
        g_lookedUp.clear();
        window.show();
    }
    void TearDown() override
    {
        // Ends waits a test left open, and the posted events then run what that queued, while the
        // OneShots still exist.
        answer.fail(std::make_exception_ptr(std::runtime_error("over")));
        members.fail(std::make_exception_ptr(std::runtime_error("over")));
        QCoreApplication::sendPostedEvents();
    }
    // Returns with the load already started; the caller deletes the sheet.
    ReadersSheet* open(const QString& conversationID, std::optional<QString> groupID)
    {
        auto* sheet = new ReadersSheet(&window, conversationID, groupID, 7, loadReaders, lookupMembers);
        sheet->load();
        return sheet;
    }
    QWidget window;
    OneShot<api::Readers> answer;
    OneShot<QHash<QString, std::pair<QString, QString>>> members;
};

} // namespace

TEST_F(ReadersSheetTest, OneToOneStates)
{
    struct Case {
        api::Readers readers;
        QString want;
    };
    const Case cases[] = {
        {api::Readers{{}, {reader("peer")}, {}}, t(QStringLiteral("components.readersSheet.peerUnread"))},
        {api::Readers{{reader("peer")}, {}, {}}, t(QStringLiteral("components.readersSheet.readNoTime"))},
    };
    for (const auto& c : cases) {
        // The previous case settled this OneShot, so each case needs a new one to see the loading
        // state.
        answer = OneShot<api::Readers>();
        g_answer = &answer;
        auto* sheet = open(QStringLiteral("si_a_b"), std::nullopt);
        EXPECT_TRUE(sheet->texts().contains(t(QStringLiteral("common.loading"))));
        answer.complete(c.readers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->texts().contains(c.want); }, 2000)) << c.want.toStdString();
        EXPECT_TRUE(g_lookedUp.isEmpty());
        delete sheet;
    }
}

TEST_F(ReadersSheetTest, GroupNamesFromTheMemberLookup)
{
    auto* sheet = open(QStringLiteral("sg_g1"), QStringLiteral("g1"));
    // u2 brings its own nickname, so u1 alone is looked up. Until that answer comes, the sheet
    // shows the bare ID "u1".
    answer.complete(api::Readers{{reader("u1"), reader("u2", QStringLiteral("Bo"))}, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_lookedUp == QStringList{QStringLiteral("u1")}; }, 2000));
    const QStringList before = sheet->texts();
    EXPECT_TRUE(before.contains(QStringLiteral("u1")));
    EXPECT_TRUE(before.contains(QStringLiteral("Bo")));
    EXPECT_TRUE(before.contains(t(QStringLiteral("components.readersSheet.allRead"))));
    EXPECT_TRUE(before.contains(t(QStringLiteral("components.readersSheet.unreadCount"), {{QStringLiteral("n"), 0}})));
    members.complete({{QStringLiteral("u1"), {QStringLiteral("Ann"), QString()}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->texts().contains(QStringLiteral("Ann")); }, 2000));
    EXPECT_FALSE(sheet->texts().contains(QStringLiteral("u1")));
    delete sheet;
}

TEST_F(ReadersSheetTest, FailureShowsItsTextAndClosingEarlyIsQuiet)
{
    auto* sheet = open(QStringLiteral("sg_g1"), QStringLiteral("g1"));
    answer.fail(std::make_exception_ptr(std::runtime_error("boom")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->texts().contains(t(QStringLiteral("common.loading"))); }, 2000));
    EXPECT_EQ(sheet->texts().size(), 2); // title and the error
    delete sheet;

    answer = OneShot<api::Readers>();
    g_answer = &answer;
    auto* early = open(QStringLiteral("sg_g1"), QStringLiteral("g1"));
    // Deleted while the load is still waiting: the late answer must not touch the sheet or start a
    // member lookup.
    delete early;
    answer.complete(api::Readers{{reader("u1")}, {}, {}});
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(g_lookedUp.isEmpty());
}
