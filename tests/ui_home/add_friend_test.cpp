/*
 * Drives the add-friend page with scripted look-ups and checks which service each query reaches,
 * in which order, and what the page then holds. The services share one Server record and log each
 * call before answering, so an expected call list also proves that nothing else was asked. A
 * resolve can also be held back or made to fail, which covers overlapping searches and errors.
 * Tests set the field and await search(), so the page has settled before it is read.
 */
#include <QLineEdit>

#include "src/i18n/i18n.h"
#include "src/ui/home/add_friend_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::home;

namespace {

// Which look-up each query reached, and what the server knows.
struct Server {
    QStringList calls;
    // Keys are stored without a leading @, as the page strips it before resolving: "@bob" arrives
    // as "bob".
    QHash<QString, QString> users;  // reference -> user id
    QStringList channels;
    std::optional<OneShot<std::optional<api::PublicUser>>> hold;  // holds the next resolve
};

std::optional<api::PublicUser> userOf(const Server& s, const QString& ref)
{
    if (!s.users.contains(ref))
        return std::nullopt;
    api::PublicUser u;
    u.userID = s.users.value(ref);
    u.nickname = ref;
    return u;
}

// The record and the query are taken by value so that the coroutine owns them for as long as it
// runs.
QCoro::Task<std::optional<api::PublicUser>> lookupIn(std::shared_ptr<Server> s, QString q)
{
    s->calls.append("lookup " + q);
    co_return userOf(*s, q);
}

QCoro::Task<std::optional<api::PublicUser>> resolveIn(std::shared_ptr<Server> s, QString ref)
{
    s->calls.append("resolve " + ref);
    if (s->hold) {
        auto shot = *s->hold;
        // Cleared before waiting, so only this resolve is held and the next one answers at once.
        s->hold.reset();
        auto waiting = shot.wait();
        co_return co_await std::move(waiting);
    }
    // Thrown inside a coroutine, so the error reaches the page when it awaits the task, not when
    // it makes the call.
    if (ref == "boom")
        throw std::runtime_error("offline");
    co_return userOf(*s, ref);
}

QCoro::Task<std::optional<api::ChannelCard>> channelIn(std::shared_ptr<Server> s, QString name)
{
    s->calls.append("channel " + name);
    if (!s->channels.contains(name))
        co_return std::nullopt;
    api::ChannelCard c;
    c.name = name;
    c.username = name;
    co_return c;
}

class AddFriendTest : public test::UiTest {
protected:
    std::shared_ptr<Server> server = std::make_shared<Server>();
    AddFriendPage* page = nullptr;
    void SetUp() override
    {
        UiTest::SetUp();
        AddFriendPage::Services s;
        auto sv = server;
        s.lookup = [sv](QString q) { return lookupIn(sv, std::move(q)); };
        s.resolve = [sv](QString r) { return resolveIn(sv, std::move(r)); };
        s.channelByName = [sv](QString n) { return channelIn(sv, std::move(n)); };
        s.me = [] { return QStringLiteral("me"); };
        page = new AddFriendPage(s, window);
        server->users = {{"ann@example.com", "ann"}, {"bob", "bob"}, {"10086", "u10086"}, {"me@example.com", "me"}};
        server->channels = {"news_room", "12345"};
    }
    void searchFor(const QString& q)
    {
        page->field()->setText(q);
        test::await(page->search());
    }
};

TEST_F(AddFriendTest, RoutesEachQueryToItsLookup)
{
    // Mail addresses and phone numbers go to lookup alone. Other queries are resolved first, and a
    // channel is tried only when no user was found: "10086" stops at its user, "12345" goes on to
    // the channel, and "4321" ends after the resolve with its own message.
    const struct {
        const char* query;
        QStringList calls;
        const char* user;
        bool channel;
        const char* notFound;
    } cases[] = {
        {"ann@example.com", {"lookup ann@example.com"}, "ann", false, ""},
        {"+86 138-0013-8000", {"lookup +86 138-0013-8000"}, "", false, "shareLink.notFound"},
        {"me@example.com", {"lookup me@example.com"}, "", false, "shareLink.notFound"},
        {"@bob", {"resolve bob"}, "bob", false, ""},
        {"10086", {"resolve 10086"}, "u10086", false, ""},
        {"4321", {"resolve 4321"}, "", false, "newChat.notFoundId"},
        {"12345", {"resolve 12345", "channel 12345"}, "", true, ""},
        {"@news_room", {"resolve news_room", "channel news_room"}, "", true, ""},
    };
    for (const auto& c : cases) {
        server->calls.clear();
        searchFor(QString::fromUtf8(c.query));
        EXPECT_EQ(server->calls, c.calls) << c.query;
        EXPECT_EQ(page->user() ? page->user()->userID : QString(), QString::fromUtf8(c.user)) << c.query;
        EXPECT_EQ(page->channel().has_value(), c.channel) << c.query;
        // An empty key means that no message is expected, so it is not passed to the translator.
        const QString nf = *c.notFound ? t(QString::fromUtf8(c.notFound)) : QString();
        EXPECT_EQ(page->notFoundText(), nf) << c.query;
    }
}

TEST_F(AddFriendTest, EmptyQueryAndFailuresAreToasts)
{
    // Leaves bob as the result, which the failing search further down must not wipe out.
    searchFor("bob");
    searchFor("   ");
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->text(), t("newChat.enterQuery"));
    searchFor("boom");
    EXPECT_EQ(currentToast()->text(), t("newChat.lookupFailed", {{"err", errText(std::runtime_error("offline"))}}));
    ASSERT_TRUE(page->user().has_value());  // the previous result stays
    EXPECT_EQ(page->user()->userID, "bob");
}

TEST_F(AddFriendTest, NewestSearchWins)
{
    OneShot<std::optional<api::PublicUser>> slow;
    server->hold = slow;
    page->field()->setText("slowpoke");
    // The task starts running at the call and stops at the held answer, so this search is still
    // open when bob is looked up.
    auto first = page->search();  // waits on the held answer
    searchFor("bob");
    ASSERT_EQ(page->user()->userID, "bob");
    api::PublicUser stale;
    stale.userID = "stale";
    // The older search gets its answer last. It is awaited before the checks, so a late overwrite
    // of bob would be seen.
    slow.complete(stale);
    test::await(std::move(first));
    EXPECT_EQ(page->user()->userID, "bob");
    EXPECT_FALSE(page->searching());
}

} // namespace
