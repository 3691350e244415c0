// The friend-request and block-list pages through their widgets over a
// scripted friendship manager.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/ui/contacts/people_lists.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

using ui::contacts::BlacklistPage;
using ui::contacts::FriendRequestsPage;
using ui::contacts::FriendshipCalls;

// Builds one request addressed to alice. A null time and an empty message leave their optional
// fields unset, so a test can show a request without either. The result follows what handle()
// writes: 0 is unanswered, 1 accepted, -1 refused. The nickname is the id in capitals, so a title
// check can tell the two apart.
openim::FriendApplicationInfo peopleRequest(const QString& from, std::optional<qint64> time, const QString& message, int result)
{
    openim::FriendApplicationInfo a;
    a.fromUserID = from;
    a.fromNickname = from.toUpper();
    a.toUserID = QStringLiteral("alice");
    a.createTime = time;
    if (!message.isEmpty())
        a.reqMsg = message;
    a.handleResult = result;
    return a;
}

// What the friendship manager holds and what the pages asked of it.
struct PeopleWorld {
    QList<openim::FriendApplicationInfo> requests;
    QList<openim::BlacklistInfo> blocked;
    // Makes both list calls throw, after the ask has been counted.
    bool loadFails = false;
    // Makes accept, refuse and unblock throw after they are logged but before anything changes in
    // the lists.
    bool actionFails = false;
    // Shared by the request and block lists, and failed asks count too.
    int listAsks = 0;
    int recounts = 0;
    // Starts at -1, so a badge never recounted differs from one recounted to zero.
    qint64 badge = -1;
    QStringList actions;

    // The callbacks hold a pointer to this world and read its flags when called, not when made. A
    // test can therefore change a flag under an open page, and the world must outlive that page.
    FriendshipCalls calls()
    {
        FriendshipCalls c;
        // Completes at once, so a page's first load has no sign-in to wait for.
        c.untilReady = []() -> QCoro::Task<> { co_return; };
        c.requests = [this]() -> QCoro::Task<QList<openim::FriendApplicationInfo>> {
            ++listAsks;
            if (loadFails)
                throw std::runtime_error("no network");
            // The page receives a snapshot; an answer recorded later by handle() reaches it only
            // through another ask.
            const auto copy = requests;
            co_return copy;
        };
        c.accept = [this](QString id) { return handle(QStringLiteral("accept ") + id, id, 1); };
        c.refuse = [this](QString id) { return handle(QStringLiteral("refuse ") + id, id, -1); };
        c.recount = [this]() -> QCoro::Task<> {
            ++recounts;
            // Counts afresh on each call instead of adjusting the old number, and takes an unset
            // result as unanswered. Results 0, 0, 1 and -1 give 2.
            badge = 0;
            for (const auto& a : requests)
                badge += a.handleResult.value_or(0) == 0 ? 1 : 0;
            co_return;
        };
        c.blacklist = [this]() -> QCoro::Task<QList<openim::BlacklistInfo>> {
            ++listAsks;
            if (loadFails)
                throw std::runtime_error("no network");
            const auto copy = blocked;
            co_return copy;
        };
        c.unblock = [this](QString id) -> QCoro::Task<> {
            actions << QStringLiteral("unblock ") + id;
            if (actionFails)
                throw std::runtime_error("refused by the server");
            // Reached only when the action succeeds, so a refused unblock leaves the entry for the
            // next list ask.
            blocked.removeIf([&](const openim::BlacklistInfo& b) { return b.userID == id; });
            co_return;
        };
        return c;
    }

private:
    // Shared by accept and refuse. The strings are taken by value so that the coroutine owns them,
    // and the log entry is written before a possible throw, which lets tests see refused attempts
    // as well.
    QCoro::Task<> handle(QString what, QString id, int result)
    {
        actions << what;
        if (actionFails)
            throw std::runtime_error("refused by the server");
        for (auto& a : requests)
            if (a.fromUserID == id)
                a.handleResult = result;
        co_return;
    }
};

class PeopleListsTest : public ::testing::Test {
protected:
    // Declared before the page, so it is destroyed after it; the page's callbacks point into it.
    PeopleWorld world;
    std::unique_ptr<QWidget> page;

    void TearDown() override { page.reset(); }

    // Shows a new page over the world and returns once its first load has ended, whether that load
    // succeeded or failed. The check is an EXPECT because a gtest ASSERT cannot be used in a
    // function that returns a value.
    template <typename Page> Page* open()
    {
        auto* p = new Page(world.calls());
        // Takes ownership and deletes the page opened before, so pointers to that page or its rows
        // are dead from here on.
        page.reset(p);
        p->resize(480, 800);
        p->show();
        EXPECT_TRUE(QTest::qWaitFor([p] { return p->loaded(); }, 5000));
        return p;
    }

    // Gives the ids of the visible rows, prefix stripped, from top to bottom. Child order need not
    // match the layout, so the rows are sorted by their position on the page.
    QStringList rowOrder(const QString& prefix) const
    {
        QStringList out;
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->objectName().startsWith(prefix) && w->isVisibleTo(page.get()))
                out << w->objectName().mid(prefix.size());
        // Positions are mapped to the page because y() alone is relative to each row's own parent.
        // Pending layout must be done by now, or the rows would compare by stale positions.
        std::sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
            return row(prefix + a)->mapTo(page.get(), QPoint()).y() < row(prefix + b)->mapTo(page.get(), QPoint()).y();
        });
        return out;
    }
    QWidget* row(const QString& name) const { return page->findChild<QWidget*>(name); }
    // A missing label and a hidden one both read as an empty string, meaning that no empty line is
    // on show.
    QString emptyText() const
    {
        auto* l = page->findChild<QLabel*>(QStringLiteral("empty"));
        return l && l->isVisibleTo(page.get()) ? l->text() : QString();
    }
};

TEST_F(PeopleListsTest, RequestsShowNewestFirstWithTheirMessageAndState)
{
    // Given out of order on purpose: times 300, none, 500, 100 must come out as erin, carol, fay,
    // and then dan, whose missing time sorts last.
    world.requests = {
        peopleRequest(QStringLiteral("carol"), 300, QStringLiteral("we met at the fair"), 0),
        peopleRequest(QStringLiteral("dan"), std::nullopt, QString(), 0),
        peopleRequest(QStringLiteral("erin"), 500, QString(), 1),
        peopleRequest(QStringLiteral("fay"), 100, QStringLiteral("hello"), -1),
    };
    open<FriendRequestsPage>();
    EXPECT_EQ(rowOrder(QStringLiteral("request-")),
              (QStringList{QStringLiteral("erin"), QStringLiteral("carol"), QStringLiteral("fay"), QStringLiteral("dan")}));
    struct Case {
        const char* from;
        const char* subtitle; // nullptr: none
        const char* handled;  // nullptr: the two buttons
    } cases[] = {
        {"carol", "we met at the fair", nullptr},
        {"dan", nullptr, nullptr},
        {"erin", nullptr, "friendRequests.added"},
        {"fay", "hello", "friendRequests.refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        QWidget* r = row(QStringLiteral("request-") + QLatin1String(c.from));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->findChild<QLabel*>(QStringLiteral("title"))->text(), QString::fromLatin1(c.from).toUpper());
        auto* sub = r->findChild<QLabel*>(QStringLiteral("subtitle"));
        // A null expectation and a row without the label both become an empty string, so one
        // comparison covers both kinds of row.
        EXPECT_EQ(sub ? sub->text() : QString(), c.subtitle ? QString::fromUtf8(c.subtitle) : QString());
        auto* handled = r->findChild<QLabel*>(QStringLiteral("handled"));
        EXPECT_EQ(handled ? handled->text() : QString(), c.handled ? t(QString::fromLatin1(c.handled)) : QString());
        // The buttons and the handled label exclude each other: an answered request offers no
        // second answer.
        EXPECT_EQ(r->findChild<QPushButton*>(QStringLiteral("agree")) != nullptr, c.handled == nullptr);
        EXPECT_EQ(r->findChild<QPushButton*>(QStringLiteral("refuse")) != nullptr, c.handled == nullptr);
    }
    // Opening the page recounted the badge.
    EXPECT_EQ(world.recounts, 1);
    // Carol and dan are unanswered; erin (1) and fay (-1) do not count.
    EXPECT_EQ(world.badge, 2);
}

TEST_F(PeopleListsTest, AnsweringARequestReloadsItsRowAndTheBadge)
{
    struct Case {
        const char* button;
        const char* action;
        const char* handled;
    } cases[] = {{"agree", "accept carol", "friendRequests.added"}, {"refuse", "refuse carol", "friendRequests.refused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Assigned in place, so the address held by the previous round's page stays valid until
        // open() replaces that page.
        world = PeopleWorld{};
        world.requests = {peopleRequest(QStringLiteral("carol"), 300, QString(), 0),
                          peopleRequest(QStringLiteral("dan"), 200, QString(), 0)};
        auto* p = open<FriendRequestsPage>();
        EXPECT_EQ(world.badge, 2);
        QTest::mouseClick(row(QStringLiteral("request-carol"))->findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
        // The busy check comes first, so the row is looked up only when no answer is in progress.
        // It is looked up by name at each poll because the reload may replace the widget.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p->busy() && row(QStringLiteral("request-carol"))->findChild<QLabel*>(QStringLiteral("handled")); }, 5000));
        EXPECT_EQ(world.actions, QStringList{QString::fromLatin1(c.action)});
        EXPECT_EQ(row(QStringLiteral("request-carol"))->findChild<QLabel*>(QStringLiteral("handled"))->text(), t(QString::fromLatin1(c.handled)));
        // One ask at opening and one after the answer; the badge falls from 2 to 1, as only dan is
        // left.
        EXPECT_EQ(world.listAsks, 2);
        EXPECT_EQ(world.badge, 1);
        EXPECT_NE(row(QStringLiteral("request-dan"))->findChild<QPushButton*>(QStringLiteral("agree")), nullptr);
    }
}

TEST_F(PeopleListsTest, FailuresKeepTheListAndStillRecountTheBadge)
{
    // A first load that fails shows the empty line and still recounts.
    world.loadFails = true;
    // The world does hold a request, so the empty line below comes from the failed load, not from
    // an empty list.
    world.requests = {peopleRequest(QStringLiteral("carol"), 300, QString(), 0)};
    {
        open<FriendRequestsPage>();
        EXPECT_EQ(emptyText(), t(QStringLiteral("app.contacts.friendRequestsPage.empty")));
        EXPECT_EQ(world.recounts, 1);
    }
    // A later failed load keeps the rows on screen.
    world.loadFails = false;
    auto* p = open<FriendRequestsPage>();
    ASSERT_NE(row(QStringLiteral("request-carol")), nullptr);
    world.loadFails = true;
    QCoro::waitFor(p->load());
    EXPECT_NE(row(QStringLiteral("request-carol")), nullptr);
    // One recount for each of the two openings and one for the failed reload.
    EXPECT_EQ(world.recounts, 3);
    // A refused answer is toasted, nothing is reloaded and the buttons work again.
    world.loadFails = false;
    world.actionFails = true;
    // Taken before the click, so that any reload after the refused answer would show as a
    // difference.
    const int asked = world.listAsks;
    QTest::mouseClick(row(QStringLiteral("request-carol"))->findChild<QPushButton*>(QStringLiteral("agree")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->busy(); }, 5000));
    EXPECT_EQ(world.listAsks, asked);
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_TRUE(ui::currentToast()->text().contains(QStringLiteral("refused by the server"))) << ui::currentToast()->text().toStdString();
    // Looked up again after the failure: the row must still offer its button, and enabled, so the
    // user can retry.
    auto* agree = row(QStringLiteral("request-carol"))->findChild<QPushButton*>(QStringLiteral("agree"));
    ASSERT_NE(agree, nullptr);
    EXPECT_TRUE(agree->isEnabled());
}

TEST_F(PeopleListsTest, UnblockingTheLastEntryShowsTheEmptyLineAndAFailureKeepsTheRow)
{
    for (const char* id : {"mallory", "oscar"}) {
        openim::BlacklistInfo b;
        b.userID = QString::fromLatin1(id);
        b.nickname = QString::fromLatin1(id).toUpper();
        world.blocked << b;
    }
    auto* p = open<BlacklistPage>();
    EXPECT_EQ(rowOrder(QStringLiteral("blocked-")), (QStringList{QStringLiteral("mallory"), QStringLiteral("oscar")}));
    EXPECT_EQ(emptyText(), QString());

    world.actionFails = true;
    QTest::mouseClick(row(QStringLiteral("blocked-oscar"))->findChild<QPushButton*>(QStringLiteral("remove")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->busy(); }, 5000));
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_TRUE(ui::currentToast()->text().contains(QStringLiteral("refused by the server")));
    // The refused removal must leave both rows, since the world still holds both entries.
    EXPECT_EQ(rowOrder(QStringLiteral("blocked-")).size(), 2);

    world.actionFails = false;
    // Oscar goes first, so mallory's removal is the one that empties the list and brings up the
    // empty line.
    for (const char* id : {"oscar", "mallory"}) {
        QTest::mouseClick(row(QStringLiteral("blocked-") + QLatin1String(id))->findChild<QPushButton*>(QStringLiteral("remove")),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p->busy(); }, 5000));
    }
    // Oscar appears twice: the first entry is the refused attempt, logged before the throw, and
    // the second is the one that succeeded.
    EXPECT_EQ(world.actions, (QStringList{QStringLiteral("unblock oscar"), QStringLiteral("unblock oscar"), QStringLiteral("unblock mallory")}));
    EXPECT_TRUE(rowOrder(QStringLiteral("blocked-")).isEmpty());
    EXPECT_EQ(emptyText(), t(QStringLiteral("blacklist.empty")));
}

} // namespace
} // namespace kesh::test
