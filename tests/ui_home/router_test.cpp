/*
 * Checks which page, toast, callback or browser call a link leads to. The fixture replaces the
 * process-wide router services, launcher and share origins with small fakes, and TearDown puts
 * them back. Its open helper starts openShareLink from the root page, lets the event loop settle,
 * reads the name of the pushed page and pops it again. The tests then compare that name and the
 * returned flag with tables of links.
 */
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/links/link_router.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "src/ui/widgets/toast.h"
#include "src/util/share_link.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::links;

namespace {

// Keeps the addresses instead of starting a browser, and reports success so that callers take the
// link as opened.
struct Launched : UrlLauncher {
    QStringList urls;
    bool open(const QString& url) override
    {
        urls.append(url);
        return true;
    }
};

QCoro::Task<> readyNow() { co_return; }

// The name picks the outcome: "nobody" is not found, "broken" fails, "myself" gives the id that
// the fixture uses for the signed-in user, and any other name such as "alice" becomes the user
// "id_alice". The exception is kept in the task and thrown again where the task is awaited.
QCoro::Task<std::optional<api::PublicUser>> lookUp(QString ref)
{
    if (ref == QStringLiteral("nobody"))
        co_return std::nullopt;
    if (ref == QStringLiteral("broken"))
        throw std::runtime_error("server down");
    api::PublicUser u;
    u.userID = ref == QStringLiteral("myself") ? QStringLiteral("me") : QStringLiteral("id_") + ref;
    u.username = ref;
    co_return u;
}

// Knows one bot, whose id is what lookUp makes of "helperbot". Any other id gives an empty name,
// meaning no bot.
QCoro::Task<QString> botNamed(QString userID)
{
    co_return userID == QStringLiteral("id_helperbot") ? QStringLiteral("helperbot") : QString();
}

// Counts the question as well as answering it, so a test can tell "declined" from "never asked".
QCoro::Task<bool> answer(std::shared_ptr<int> asked, bool yes)
{
    ++*asked;
    co_return yes;
}

// The router over a root navigator in the narrow layout, pages recorded by name.
class RouterTest : public test::UiTest {
protected:
    Navigator* root = nullptr;
    std::shared_ptr<Launched> launched = std::make_shared<Launched>();
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    bool allowLogin = false;

    void SetUp() override
    {
        UiTest::SetUp();
        setShareOriginsForTesting(QString("https://srv.test"), QString("https://web.test"));
        setUrlLauncher(launched);
        auto& s = routerServices();
        s.untilReady = &readyNow;
        s.me = [] { return QStringLiteral("me"); };
        s.resolveUser = &lookUp;
        s.botUsername = &botNamed;
        auto a = asked;
        // allowLogin is read at the moment of asking, so a test can change its mind between two
        // links. The lambda holds this, one more reason why TearDown must reset the services.
        s.askOutsideLogin = [a, this](QWidget*) { return answer(a, allowLogin); };
        // The navigator starts with one page, so a depth above 1 means that a link pushed
        // something.
        root = new Navigator(new QWidget, window);
        auto* lay = new QVBoxLayout(window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(root);
        window->resize(600, 700);
        show();
        setWideLayout(false);
    }
    void TearDown() override
    {
        // The services outlive the fixture, and some of their lambdas point into it or into a
        // test's locals.
        routerServices() = RouterServices::defaults();
        setUrlLauncher(nullptr);
        setShareOriginsForTesting(std::nullopt, std::nullopt);
        UiTest::TearDown();
    }
    // Opens text without waiting for the pushed page; the top page's name or "".
    std::pair<bool, QString> open(const QString& text, LinkSource source = LinkSource::inApp)
    {
        const int before = root->depth();
        // Filled through a pointer when the opening ends. In the narrow layout that can be as late
        // as the pop below, so the task isn't awaited here; waiting for it before the pop would
        // block.
        std::optional<bool> result;
        [](QWidget* ctx, QString t, LinkSource s, std::optional<bool>* out) -> QCoro::Task<> {
            auto opening = openShareLink(ctx, std::move(t), s);
            *out = co_await std::move(opening);
        }(root->page(0), text, source, &result);
        settle();
        const bool pushed = root->depth() > before;
        // Read before the pop, which takes the page off the stack.
        const QString name = pushed ? root->topPage()->property("pageName").toString() : QString();
        if (pushed)
            root->pop();
        settle();
        // An opening that has still not ended counts as true.
        return {result.value_or(true), name};
    }
};

TEST_F(RouterTest, LinkTable)
{
    // The flag says whether the link belongs to the app, not whether a page opened: "nobody" and
    // "myself" are true with no page. Small differences decide: a bot id of 4 characters is
    // accepted and one of 3 is not, a note id needs 24 hex digits and not 23, and another port
    // makes another origin.
    const struct {
        const char* link;
        bool ours;
        const char* page;
    } cases[] = {
        {"https://web.test/group-invites", true, "groupInvites"},
        {"https://web.test/my-bots", true, "myBots"},
        {"https://web.test/my-bots/new", true, "botCreate"},
        {"https://web.test/my-bots/abcd", true, "botSettings"},
        {"https://web.test/my-bots/abc", false, ""},
        {"https://web.test/bot-square", true, "botSquare"},
        {"https://srv.test/note/0123456789abcdef01234567", true, "noteEditor"},
        {"https://srv.test/note/0123456789abcdef0123456", false, ""},
        {"https://web.test/c/news_room", true, "channelPreview"},
        {"https://web.test/join/AbCdEfGh", true, "joinGroup"},
        {"https://web.test/u/alice", true, "userProfile"},
        {"https://web.test/u/helperbot?startgroup=go1", true, "botAddToChat"},
        {"https://web.test/u/helperbot", true, "userProfile"},
        {"https://web.test/u/nobody", true, ""},
        {"https://web.test/u/myself", true, ""},
        {"https://other.test/u/alice", false, ""},
        {"https://web.test:8443/u/alice", false, ""},
        {"not a link", false, ""},
    };
    for (const auto& c : cases) {
        const auto [ours, page] = open(QString::fromUtf8(c.link));
        EXPECT_EQ(ours, c.ours) << c.link;
        EXPECT_EQ(page, QString::fromUtf8(c.page)) << c.link;
    }
}

TEST_F(RouterTest, AnInviteLinkJoinsByItsTokenWhereJoiningIsWired)
{
    QStringList tokens;
    // Setting this service changes where a join link goes: in the table above, where the fixture
    // leaves it alone, the same link opens the joinGroup page.
    routerServices().joinByToken = [&tokens](QWidget*, QString token) {
        tokens << token;
        return readyNow();
    };
    const auto [ours, page] = open(QStringLiteral("https://web.test/join/AbCdEfGh"));
    EXPECT_TRUE(ours);
    EXPECT_TRUE(page.isEmpty()); // no page: the join flow runs instead
    EXPECT_EQ(tokens, QStringList{"AbCdEfGh"});
}

TEST_F(RouterTest, UserLookupOutcomesAreToasts)
{
    const struct {
        const char* link;
        QString toast;
    } cases[] = {
        {"https://web.test/u/nobody", t("shareLink.notFound")},
        {"https://web.test/u/myself", t("app.me.links.selfCard")},
    };
    for (const auto& c : cases) {
        open(QString::fromUtf8(c.link));
        ASSERT_NE(currentToast(), nullptr) << c.link;
        EXPECT_EQ(currentToast()->text(), c.toast) << c.link;
    }
    // The lookup throws, and the router has to turn that into a toast. The expected text is built
    // from an equal exception through the same errText.
    open("https://web.test/u/broken");
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->text(), t("shareLink.openFailed", {{"err", errText(std::runtime_error("server down"))}}));
}

TEST_F(RouterTest, SignInLinkFromOutsideAsksFirst)
{
    const QString link = "https://web.test/ql/" + QString(48, QLatin1Char('a'));
    // From the scanner: the confirmation opens at once.
    EXPECT_EQ(open(link).second, "qrConfirm");
    EXPECT_EQ(*asked, 0);
    // From outside: asked; declined opens nothing.
    allowLogin = false;
    // A declined link still returns true: it was recognised, and nobody else should try to open
    // it.
    EXPECT_EQ(open(link, LinkSource::outside), (std::pair<bool, QString>{true, ""}));
    EXPECT_EQ(*asked, 1);
    allowLogin = true;
    EXPECT_EQ(open(link, LinkSource::outside).second, "qrConfirm");
    // The counter isn't reset, so 2 means exactly one more question for the accepted link.
    EXPECT_EQ(*asked, 2);
}

TEST_F(RouterTest, MessageLinksOpenInsideOrInTheBrowser)
{
    // Being a link of the app isn't enough here: the profile and join links, which the router
    // opens as pages above, go to the browser when they come from a message.
    const struct {
        const char* link;
        bool browser;
    } cases[] = {
        {"https://web.test/c/news_room", false},
        {"https://web.test/u/alice", true},
        {"https://web.test/u/helperbot?startgroup=go1", false},
        {"https://web.test/join/AbCdEfGh", true},
        {"https://example.org/page", true},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the count of 0 or 1 below belongs to this link.
        launched->urls.clear();
        // Pages pushed in the narrow layout wait for their result: not awaited.
        [](QWidget* ctx, QString l) -> QCoro::Task<> {
            auto opening = openMessageLink(ctx, std::move(l));
            co_await std::move(opening);
        }(root->page(0), QString::fromUtf8(c.link));
        settle();
        EXPECT_EQ(root->depth() > 1, !c.browser) << c.link;
        EXPECT_EQ(launched->urls.size(), c.browser ? 1 : 0) << c.link;
        // Popping back to the root ends the openings that wait for a page result and gives the
        // next case a depth of 1 to start from.
        while (root->canPop())
            root->pop();
        settle();
    }
}

} // namespace
