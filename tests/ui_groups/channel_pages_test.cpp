// The channel pages over scripted services, driven through their widgets: the
// information page's rows by role, the directory's paging, the new-channel
// checks and the preview's subscribe path.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "openim/client/openim_error.h"
#include "src/api/server_address.h"
#include "src/i18n/i18n.h"
#include "src/ui/groups/channel_post_card.h"
#include "src/ui/groups/channel_directory.h"
#include "src/ui/groups/channel_info_page.h"
#include "src/ui/groups/channel_preview_page.h"
#include "src/ui/groups/channel_rules_ui.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/new_channel_page.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/message_layout.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"
#include "src/util/share_link.h"
#include "src/ui/widgets/line_icons.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using namespace ui::groups;

// Gives an empty string when no toast is up, so a test comparing it with an expected text fails on
// the comparison instead of following a null pointer.
QString channelToast()
{
    ui::ToastBubble* t = ui::currentToast();
    return t ? t->text() : QString();
}

// Finishes at once. It stands in for the waits a page makes before it loads or opens a chat, so no
// test depends on a connection or a join.
QCoro::Task<> channelNothing()
{
    co_return;
}

TEST(ChannelUsernameTest, CleansThenChecksTheRule)
{
    // One "@" and the surrounding spaces are dropped before the check, so "@@daily_news" still
    // holds an "@" and is refused. The length bounds are tested from both sides: 4 characters
    // refused and 5 accepted, 32 accepted and 33 refused. The accented and the dashed names have a
    // fitting length, so it is their characters that fail.
    const struct {
        const char* input;
        const char* accepted; // empty: refused
    } cases[] = {
        {"daily_news", "daily_news"},
        {"  @daily_news ", "daily_news"},
        {"@@daily_news", ""},
        {"abcd", ""},
        {"abcde", "abcde"},
        {"a-bcde", ""},
        {"caf\xc3\xa9s_x", ""},
        {"A234567890123456789012345678901Z", "A234567890123456789012345678901Z"},
        {"A2345678901234567890123456789012Z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // QString compares null and empty strings as equal, so a refusal may be returned in either
        // form.
        EXPECT_EQ(validChannelUsername(QString::fromUtf8(c.input)), QString::fromUtf8(c.accepted));
    }
}

TEST(ChannelTileTest, IntroductionOrCountBelowSubscribedOrCountOnTheRight)
{
    api::ChannelCard card;
    card.id = "c1";
    card.name = "News";
    card.members = 7;
    // Built with the same translation call as the tile, so the check does not depend on the
    // language in use.
    const QString seven = kesh::t("channels.subscribers", {{"n", "7"}});
    PersonRow r = channelTileRow(card);
    EXPECT_EQ(r.subtitle, seven);
    // Without an introduction and a subscription the count stands in both places. The second half
    // sets both, and the count leaves the tile altogether.
    EXPECT_EQ(r.value, seven);
    card.intro = "Every morning";
    card.subscribed = true;
    r = channelTileRow(card);
    EXPECT_EQ(r.subtitle, "Every morning");
    EXPECT_EQ(r.value, kesh::t("channels.subscribed"));
}

// A channel as the information page's services see it.
struct ChannelWorld {
    // Unset, the group service answers that it has no such group.
    std::optional<openim::GroupInfo> group;
    api::ChannelInfo info;
    QList<api::ChannelInviteRequest> requests;
    bool infoFails = false;
    // Counts the calls, which shows whether the page asked at all; an empty answer alone would
    // look the same as no request.
    int requestFetches = 0;

    // The services capture this and read the fields when they are called, not when deps() runs. A
    // test may therefore change a field between two pages, but the world must stay alive as long
    // as a page can still call it.
    ChannelInfoDeps deps()
    {
        ChannelInfoDeps d;
        d.untilReady = channelNothing;
        d.group = [this](QString) -> QCoro::Task<std::optional<openim::GroupInfo>> { co_return group; };
        d.conversation = [](QString gid) -> QCoro::Task<openim::ConversationInfo> {
            openim::ConversationInfo c;
            c.conversationID = "sg_" + gid;
            // The page's notify switch is expected to be off for this value.
            c.recvMsgOpt = 2;
            co_return c;
        };
        d.info = [this](QString) -> QCoro::Task<api::ChannelInfo> {
            // Thrown inside the coroutine, so the page meets the error when it awaits the answer,
            // as it would with a failed request.
            if (infoFails)
                throw openim::OpenIMError(500, QStringLiteral("down"));
            co_return info;
        };
        d.requests = [this](QString) -> QCoro::Task<QList<api::ChannelInviteRequest>> {
            ++requestFetches;
            co_return requests;
        };
        // Blank widgets are enough for the pages behind the rows, as the tests check the rows
        // themselves and open none of these.
        d.sharedMedia = [](QString, QString) { return new QWidget; };
        d.members = [](QString, qint64) { return new QWidget; };
        d.admins = [](QString, qint64) { return new QWidget; };
        d.scheduled = [](QString) { return new QWidget; };
        // An empty list stands for a picker closed with nobody chosen.
        d.pickFriends = [](QWidget*, QStringList) -> QCoro::Task<QStringList> { co_return {}; };
        return d;
    }
};

// Gives each test its own shown navigator to push pages on. The fixture outlives the locals of a
// test body, so a page still on the stack when the body ends must not call services that point to
// those locals.
class ChannelPagesTest : public ::testing::Test {
protected:
    std::unique_ptr<ui::Navigator> nav;

    void SetUp() override
    {
        nav = std::make_unique<ui::Navigator>(new QWidget);
        // A real size and a shown window give the views a layout, which the tests need when they
        // turn row rectangles into click positions.
        nav->resize(420, 760);
        nav->show();
    }
    // Pushes the page and hands back the same pointer with its own type, so a test can build a
    // page and keep using it in one line.
    template <typename W>
    W* open(W* page)
    {
        // The result of the push is not awaited, so the test goes on at once. Callers that need
        // loaded data wait for the page's own state, such as loaded().
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        return page;
    }
    // The names of the rows the page shows, in order.
    static QStringList rowNames(QWidget* page)
    {
        // The order is that of the object tree, not of positions on screen, so the comparison
        // relies on the page creating its rows from top to bottom.
        QStringList names;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // Visibility is asked relative to the page, so a row hidden by itself or by a parent
            // inside the page is left out, whatever the state of the window.
            if ((qobject_cast<InfoRow*>(w) || qobject_cast<SwitchRow*>(w)) && w->isVisibleTo(page))
                names << w->objectName();
        }
        return names;
    }
};

TEST_F(ChannelPagesTest, InformationRowsFollowTheRoleAndTheLink)
{
    // The three lists are building blocks for the table below. The row order matters, as the
    // result is compared as a whole list.
    const QStringList everyone{"notify", "sharedMedia"};
    const QStringList manage{"schedule", "invite", "subscriberList", "signature", "comments"};
    const QStringList owner{"admins", "addBot", "public", "username"};
    // Role 0 has not joined and so gets no "leave"; 30 is a subscriber, 60 manages and 100 owns.
    // The introduction row appears to the first two only when there is text, but to the managing
    // roles even when it is empty, since they can edit it.
    const struct {
        qint64 role;
        bool isPublic;
        const char* intro;
        QStringList extra;   // besides notify and shared media
        bool editIcon;
    } cases[] = {
        {0, true, "", {"share", "copyLink", "report"}, false},
        {30, false, "", {"report", "leave"}, false},
        {30, true, "Hello", {"intro", "share", "copyLink", "report", "leave"}, false},
        {60, false, "", QStringList{"intro"} + manage + QStringList{"commentFold", "report", "leave"}, true},
        {100, true, "", QStringList{"intro", "share", "copyLink"} + QStringList{"schedule", "invite", "subscriberList"} + owner +
                           QStringList{"signature", "comments", "commentFold", "leave", "dissolve"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.role << (c.isPublic ? " public" : " private"));
        ChannelWorld w;
        openim::GroupInfo g;
        g.groupID = "c1";
        g.groupName = "Ridge news";
        g.introduction = QString::fromUtf8(c.intro);
        g.memberCount = 12;
        w.group = g;
        w.info.role = c.role;
        w.info.isPublic = c.isPublic;
        w.info.username = "ridge_news";
        w.info.comments = true;
        auto* page = open(new ChannelInfoPage("c1", w.deps()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
        // "intro" in extra marks only that the row exists; its place is before the common rows.
        // For role 30 with "Hello" the list becomes intro, notify, sharedMedia, share, copyLink,
        // report, leave.
        QStringList expected = c.extra;
        expected.removeAll("intro");
        QStringList want = c.extra.contains("intro") ? QStringList{"intro"} : QStringList{};
        want += everyone;
        want += expected;
        EXPECT_EQ(rowNames(page), want);
        // Without the right to edit, the button is not created at all, so its absence is checked
        // rather than its visibility.
        EXPECT_EQ(page->findChild<QToolButton*>("editName") != nullptr, c.editIcon);
        // Below role 100 the page must not even ask for the requests, and the owner's page asks
        // exactly once per load.
        EXPECT_EQ(w.requestFetches, c.role >= 100 ? 1 : 0);
        // A private channel has no copyLink row, so looking it up there would give a null pointer.
        if (c.isPublic) {
            EXPECT_EQ(page->findChild<InfoRow*>("copyLink")->subtitle(), channelLink("ridge_news"));
        }
        // Notifications are off with receive option 2.
        EXPECT_FALSE(page->findChild<SwitchRow*>("notify")->box()->isChecked());
        // Every row's leading icon is one of the drawn icons (shared media and the last row have one).
        int icons = 0;
        // Icon labels are named "icon-" followed by the name of the drawing; mid(5) cuts off those
        // five characters and leaves the name to look up.
        for (QLabel* icon : page->findChildren<QLabel*>()) {
            if (!icon->objectName().startsWith("icon-"))
                continue;
            ++icons;
            EXPECT_TRUE(ui::hasLineIcon(icon->objectName().mid(5))) << icon->objectName().toStdString();
            EXPECT_FALSE(icon->pixmap().isNull()) << icon->objectName().toStdString();
        }
        // Keeps the loop from passing without having checked anything, should the labels be
        // renamed.
        EXPECT_GE(icons, 2);
        // A row that opens a page ends in a drawn chevron, not a text sign.
        auto* media = page->findChild<InfoRow*>("sharedMedia");
        ASSERT_NE(media, nullptr);
        EXPECT_TRUE(media->hasChevron());
        EXPECT_TRUE(media->value().isEmpty());
        // The page is popped while w is still alive, because its services point into w, which ends
        // with this turn of the loop.
        nav->pop();
    }
}

TEST_F(ChannelPagesTest, OnlyTheOwnerSeesRequestsAndAFailedLoadShowsNotFound)
{
    ChannelWorld w;
    openim::GroupInfo g;
    g.groupID = "c1";
    g.groupName = "Ridge news";
    w.group = g;
    w.info.role = 100;
    // The first field gives the row its object name, request-r1, and the third, the invitee's
    // name, is empty on purpose.
    w.requests = {api::ChannelInviteRequest{"r1", "Ann", "", "u-cai"}};
    auto* page = open(new ChannelInfoPage("c1", w.deps()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    auto* request = page->findChild<InfoRow*>("request-r1");
    ASSERT_NE(request, nullptr);
    // An invitee without a name is named by its id.
    EXPECT_EQ(request->title(), kesh::t("channels.inviteRequestLine", {{"who", "Ann"}, {"name", "u-cai"}}));
    EXPECT_NE(request->findChild<QPushButton*>("approve"), nullptr);
    nav->pop();

    // Nothing loaded: not found, no rows.
    w.infoFails = true;
    page = open(new ChannelInfoPage("c1", w.deps()));
    // loaded() means that loading has ended, not that it succeeded; it turns true after a failure
    // too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    EXPECT_TRUE(page->findChild<QLabel*>("notFound") != nullptr);
    EXPECT_TRUE(rowNames(page).isEmpty());
}

// The number makes the id, name and username distinct and predictable: 4 gives "c4", "Channel 4"
// and "channel_4". The other fields keep their defaults.
api::ChannelCard cardNumbered(int i)
{
    api::ChannelCard c;
    c.id = QStringLiteral("c%1").arg(i);
    c.name = QStringLiteral("Channel %1").arg(i);
    c.username = QStringLiteral("channel_%1").arg(i);
    return c;
}

TEST_F(ChannelPagesTest, TheDirectoryPagesBy20AndANewSearchStartsOver)
{
    QList<std::pair<QString, qint64>> asked;
    // The sizes of the answers in call order: a full page, an empty one that ends the list, then
    // three hits for the search.
    QList<int> sizes{20, 0, 3};
    QList<api::ChannelCard> tapped;
    ChannelDirectoryDeps d;
    d.fetch = [&](QString q, qint64 offset) -> QCoro::Task<QList<api::ChannelCard>> {
        asked.append({q, offset});
        QList<api::ChannelCard> page;
        // takeFirst() must not be called on an empty list, so a fetch beyond the script gets an
        // empty page and shows up as an extra entry in asked.
        const int n = sizes.isEmpty() ? 0 : sizes.takeFirst();
        // Numbering goes on from the offset, so a second page would start with "c20" and never
        // repeat a card of the first.
        for (int i = 0; i < n; ++i)
            page.append(cardNumbered(int(offset) + i));
        co_return page;
    };
    d.open = [&](QWidget*, api::ChannelCard card) { tapped.append(card); };
    auto* dir = open(new ChannelDirectory(d));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dir->loading(); }, 5000));
    EXPECT_EQ(dir->cards().size(), 20);
    auto* more = dir->findChild<QPushButton*>("loadMore");
    // A full page of 20 may have more behind it, so the button stays until an answer shows the
    // end.
    ASSERT_TRUE(more->isVisibleTo(dir));
    more->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dir->loading(); }, 5000));
    EXPECT_EQ(dir->cards().size(), 20);
    EXPECT_TRUE(dir->atEnd());
    EXPECT_FALSE(more->isVisibleTo(dir));
    auto* search = dir->findChild<QLineEdit*>("search");
    QTest::keyClicks(search, "  ridge ");
    QTest::keyClick(search, Qt::Key_Return);
    // loading() may still be false from the previous fetch, so the count is awaited too. Three
    // cards, not 23, show that the search replaced the old list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dir->loading() && dir->cards().size() == 3; }, 5000));
    // The second offset equals the number of cards already held. The single "ridge" entry shows
    // that the text is trimmed and that typing alone sends no request.
    EXPECT_EQ(asked, (QList<std::pair<QString, qint64>>{{"", 0}, {"", 20}, {"ridge", 0}}));
    auto* list = dir->findChild<PersonListView*>("channels");
    ASSERT_EQ(list->rowsModel()->rowCount(), 3);
    // Row 1 is the second card of the search, whose offset is 0, hence "c1" below.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(tapped.first().id, "c1");
}

TEST_F(ChannelPagesTest, AFailedFirstLoadOffersRetryAndAnEmptyAnswerSaysNoneFound)
{
    int calls = 0;
    ChannelDirectoryDeps d;
    d.fetch = [&](QString, qint64) -> QCoro::Task<QList<api::ChannelCard>> {
        if (++calls == 1)
            throw openim::OpenIMError(500, QStringLiteral("down"));
        co_return {};
    };
    auto* dir = open(new ChannelDirectory(d));
    // The button exists from the start and is merely hidden, so it can be looked up before the
    // first load has failed.
    auto* retry = dir->findChild<QPushButton*>("retry");
    ASSERT_TRUE(QTest::qWaitFor([&] { return retry->isVisibleTo(dir); }, 5000));
    retry->click();
    // Waiting for the second call matters: loading() is already false after the failure, so on its
    // own it could pass before the retry began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2 && !dir->loading(); }, 5000));
    EXPECT_FALSE(retry->isVisibleTo(dir));
    EXPECT_TRUE(dir->findChild<QLabel*>("none")->isVisibleTo(dir));
}

// What the new-channel page asked of its services.
struct ChannelCreation {
    QStringList uploaded;
    QList<QStringList> created; // face, intro, name, public, username
    QStringList opened;
    bool uploadFails = false;

    NewChannelDeps deps()
    {
        NewChannelDeps d;
        d.upload = [this](QString path) -> QCoro::Task<QString> {
            // Recorded before the failure is thrown, so a failed upload still counts as tried.
            uploaded << path;
            if (uploadFails)
                throw openim::OpenIMError(500, QStringLiteral("full"));
            co_return QStringLiteral("https://files.test/face.jpg");
        };
        d.create = [this](QString face, QString intro, QString name, bool isPublic, QString username) -> QCoro::Task<QString> {
            // The flag is turned into text so that all five arguments fit one list and can be
            // compared in one step.
            created.append({face, intro, name, isPublic ? "public" : "private", username});
            // The size is taken after the append, so the first channel made is "c1".
            co_return QStringLiteral("c%1").arg(created.size());
        };
        d.pickPicture = [](QWidget*) -> QCoro::Task<QString> { co_return QStringLiteral("/tmp/picked.jpg"); };
        d.open.untilReady = channelNothing;
        d.open.waitJoined = [](QString) { return channelNothing(); };
        d.open.openChat = [this](QWidget*, QString id) -> QCoro::Task<> {
            opened << id;
            co_return;
        };
        return d;
    }
};

TEST_F(ChannelPagesTest, NewChannelChecksNameAndUsernameThenCreatesAndOpens)
{
    // The first three cases are stopped by the page's own checks: a name of spaces only, a
    // username of 4 characters and one with a dash. The others show what is sent, for example "
    // News " as "News" and "@daily_news" as "daily_news". The toast column holds translation keys,
    // not texts.
    const struct {
        const char* name;
        const char* intro;
        bool isPublic;
        const char* username;
        const char* toast; // empty: created
        QStringList sent;
    } cases[] = {
        {"  ", "", false, "", "channels.nameRequired", {}},
        {"News", "", true, "abcd", "channels.usernamePh", {}},
        {"News", "", true, "ab-cde", "channels.usernamePh", {}},
        {" News ", "  Daily  ", true, "@daily_news", "", {"", "Daily", "News", "public", "daily_news"}},
        // A private channel ignores what the username field holds.
        {"News", "   ", false, "ab", "", {"", "", "News", "private", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string("/") + c.username);
        ChannelCreation made;
        auto* page = open(new NewChannelPage(made.deps()));
        QTest::keyClicks(page->findChild<QLineEdit*>("channelName"), QString::fromUtf8(c.name));
        page->findChild<QPlainTextEdit*>("channelIntro")->setPlainText(QString::fromUtf8(c.intro));
        auto* pub = page->findChild<SwitchRow*>("public");
        auto* username = page->findChild<QLineEdit*>("channelUsername");
        // The field shows only for a public channel; what was typed stays when hidden.
        pub->box()->click();
        EXPECT_TRUE(username->isVisibleTo(page));
        QTest::keyClicks(username, QString::fromUtf8(c.username));
        if (!c.isPublic) {
            pub->box()->click();
            EXPECT_FALSE(username->isVisibleTo(page));
        }
        page->findChild<QPushButton*>("create")->click();
        // True when the text is not empty. A refusal happens within the click, so the toast is
        // read at once, while a creation has to be waited for.
        if (*c.toast) {
            EXPECT_EQ(channelToast(), kesh::t(QString::fromLatin1(c.toast)));
            EXPECT_TRUE(made.created.isEmpty());
        } else {
            // Opening the chat is the last step, so once it is recorded the creation has been
            // recorded as well.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !made.opened.isEmpty(); }, 5000));
            EXPECT_EQ(made.created, QList<QStringList>{c.sent});
            EXPECT_EQ(made.opened, QStringList{"c1"});
            // No picture was chosen, so nothing is uploaded and the face is sent empty.
            EXPECT_TRUE(made.uploaded.isEmpty());
        }
        nav->pop();
    }
}

TEST_F(ChannelPagesTest, APictureIsUploadedFirstAndAFailedUploadCreatesNothing)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        ChannelCreation made;
        made.uploadFails = fails;
        auto* page = open(new NewChannelPage(made.deps()));
        page->findChild<QToolButton*>("picture")->click();
        // The picker answers through a coroutine, so the path is awaited before the form is sent.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->picture() == "/tmp/picked.jpg"; }, 5000));
        QTest::keyClicks(page->findChild<QLineEdit*>("channelName"), "Pictures");
        page->findChild<QPushButton*>("create")->click();
        // Waits for the end of the attempt rather than for a chat, as the failing case never opens
        // one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->busy(); }, 5000));
        EXPECT_EQ(made.uploaded, QStringList{"/tmp/picked.jpg"});
        if (fails) {
            EXPECT_TRUE(made.created.isEmpty());
            // The expected text is built from an error equal to the one the scripted upload
            // throws, so both pass through the same wording.
            EXPECT_EQ(channelToast(), kesh::t("channels.createFailed", {{"err", ui::errText(openim::OpenIMError(500, QStringLiteral("full")))}}));
        } else {
            ASSERT_EQ(made.created.size(), 1);
            // The first field is the face: it must be the address the upload returned, not the
            // local path.
            EXPECT_EQ(made.created.first().first(), "https://files.test/face.jpg");
        }
        nav->pop();
    }
}

// What the preview asked of its services.
struct ChannelPreviewWorld {
    // Unset means that no channel has the name asked for.
    std::optional<api::ChannelCard> card;
    bool postsFail = false;
    std::optional<QList<QJsonObject>> postList; // unset: two text posts
    QStringList subscribed, opened;
    // Not owned. When set, a subscription stays unfinished until the test completes the gate; when
    // null, it finishes at once.
    OneShot<bool>* subscribeGate = nullptr;

    ChannelPreviewDeps deps()
    {
        ChannelPreviewDeps d;
        d.byName = [this](QString) -> QCoro::Task<std::optional<api::ChannelCard>> { co_return card; };
        d.posts = [this](QString) -> QCoro::Task<QList<QJsonObject>> {
            // The failure is checked first, so it wins over a scripted list.
            if (postsFail)
                throw openim::OpenIMError(500, QStringLiteral("down"));
            if (postList)
                co_return *postList;
            co_return QList<QJsonObject>{{{"clientMsgID", "m1"}, {"contentType", 101}, {"textElem", QJsonObject{{"content", "first"}}}},
                                         {{"clientMsgID", "m2"}, {"contentType", 101}, {"textElem", QJsonObject{{"content", "second"}}}}};
        };
        d.subscribe = [this](QString id) -> QCoro::Task<> {
            // Recorded before the wait, so the presses that got through can be counted while the
            // first is still held.
            subscribed << id;
            if (subscribeGate) {
                auto waiting = subscribeGate->wait();
                co_await std::move(waiting);
            }
        };
        d.open.untilReady = channelNothing;
        d.open.waitJoined = [](QString) { return channelNothing(); };
        d.open.openChat = [this](QWidget*, QString id) -> QCoro::Task<> {
            opened << id;
            co_return;
        };
        return d;
    }
};

TEST_F(ChannelPagesTest, ThePreviewSubscribesOnceThenOpensTheChat)
{
    ChannelPreviewWorld w;
    w.card = cardNumbered(4);
    w.card->intro = "Hills";
    OneShot<bool> gate;
    // Holds the first subscription open. Without it the request could be over before the second
    // press, and the busy state would go untested.
    w.subscribeGate = &gate;
    auto* page = open(new ChannelPreviewPage("channel_4", w.deps()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    // Newest first: the server's order reversed.
    QStringList shown;
    for (ChannelPostCard* post : page->findChildren<ChannelPostCard*>("postCard"))
        shown << post->findChild<QLabel*>("postText")->accessibleName();
    EXPECT_EQ(shown, (QStringList{"second", "first"}));
    EXPECT_NE(page->findChild<QLabel*>("recentPosts"), nullptr);
    auto* action = page->findChild<QPushButton*>("action");
    EXPECT_EQ(action->text(), kesh::t("channels.subscribe"));
    action->click();
    action->click(); // busy: the second press sends nothing
    EXPECT_EQ(w.subscribed, QStringList{"c4"});
    gate.complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.opened.isEmpty(); }, 5000));
    EXPECT_EQ(w.opened, QStringList{"c4"});
    EXPECT_EQ(w.subscribed.size(), 1);
}

// The viewport point at the centre of a card's picture or video.
QPoint channelCardMediaPoint(ChannelPostCard* card)
{
    // The body is a small timeline view holding the card's single post, so the point is worked out
    // from the same layout that the view draws.
    auto* view = card->findChild<ui::message::TimelineView*>("postBody");
    if (!view) {
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // point, so the failure is recorded and a null point handed back.
        ADD_FAILURE() << "the card draws no bubble";
        return {};
    }
    const QString id = card->post().clientMsgID.value_or(QString());
    const QRect rect = view->rowRect(id);
    // Laid out at the row's own width so the zones match what is drawn. Zones are relative to the
    // row, so its corner is added: a row at (0, 8) with a zone centred on (100, 75) gives (100,
    // 83).
    const auto layout = view->messageDelegate()->layoutFor(view->model()->index(0, 0), rect.width());
    for (const ui::message::Zone& z : layout->zones)
        if (z.kind == ui::message::ZoneKind::Content)
            return rect.topLeft() + z.rect.center().toPoint();
    ADD_FAILURE() << "no media zone in " << id.toStdString();
    return {};
}

TEST_F(ChannelPagesTest, ThePreviewOpensATappedPictureOrVideo)
{
    // Post media is shown only from the server's own host.
    struct ChannelServerSetting {
        // A member initialiser runs before the constructor's body, so this keeps the value from
        // before the change. The destructor puts it back even when an ASSERT leaves the test
        // early.
        QByteArray before = qgetenv("KESH_SERVER");
        ChannelServerSetting() { qputenv("KESH_SERVER", "127.0.0.1:8787"); }
        ~ChannelServerSetting()
        {
            // qgetenv returns an empty value for an unset variable, which is therefore removed
            // again instead of being set to nothing.
            if (before.isEmpty())
                qunsetenv("KESH_SERVER");
            else
                qputenv("KESH_SERVER", before);
        }
    } server;
    // Must come after the variable is set, so that the media addresses belong to the host the page
    // will accept.
    const QString media = api::origin() + "/media/";
    ChannelPreviewWorld w;
    w.card = cardNumbered(6);
    w.postList = QList<QJsonObject>{
        {{"clientMsgID", "v1"},
         {"contentType", 104},
         {"videoElem", QJsonObject{{"videoUrl", media + "clip.mp4"}, {"snapshotUrl", media + "clip.jpg"},
                                   {"snapshotWidth", 320}, {"snapshotHeight", 240}, {"duration", 5}}}},
        {{"clientMsgID", "p1"},
         {"contentType", 102},
         {"pictureElem", QJsonObject{{"sourcePicture", QJsonObject{{"url", media + "hill.png"}, {"width", 400}, {"height", 300}}}}}},
    };
    auto* page = open(new ChannelPreviewPage("channel_6", w.deps()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    const auto cards = page->findChildren<ChannelPostCard*>("postCard");
    ASSERT_EQ(cards.size(), 2);
    const struct {
        const char* id;
        bool video;
    } cases[] = {{"p1", false}, {"v1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ChannelPostCard* card = nullptr;
        // Cards are found by id, not by position, because the page shows the posts in reverse
        // order.
        for (ChannelPostCard* each : cards)
            if (each->post().clientMsgID == QString::fromLatin1(c.id))
                card = each;
        ASSERT_NE(card, nullptr);
        auto* view = card->findChild<ui::message::TimelineView*>("postBody");
        ASSERT_NE(view, nullptr);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, channelCardMediaPoint(card));
        ui::viewer::MediaViewer* shown = nullptr;
        // The viewer is searched for from the window, since it need not be a child of the page.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            shown = page->window()->findChild<ui::viewer::MediaViewer*>();
            return shown != nullptr;
        }, 5000));
        // Both checks together demand that the viewer is of the right kind and not of the other.
        EXPECT_EQ(qobject_cast<ui::viewer::VideoPage*>(shown) != nullptr, c.video);
        EXPECT_EQ(qobject_cast<ui::viewer::ImageViewerPage*>(shown) != nullptr, !c.video);
        // The pointer turns null once the viewer is deleted. Waiting for that keeps the next case
        // from finding the old viewer and taking it for its own.
        QPointer<ui::viewer::MediaViewer> closing(shown);
        ui::viewer::closeMediaViewer(shown);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 5000));
    }
}

TEST_F(ChannelPagesTest, PreviewEdges)
{
    // A failed post fetch shows the card without posts; a subscribed card opens without a request.
    ChannelPreviewWorld w;
    w.card = cardNumbered(5);
    w.card->subscribed = true;
    w.postsFail = true;
    auto* page = open(new ChannelPreviewPage("channel_5", w.deps()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    // The heading is not created at all without posts, and the failure does not keep the page from
    // finishing its load.
    EXPECT_EQ(page->findChild<QLabel*>("recentPosts"), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("channelName")->text(), "Channel 5");
    auto* action = page->findChild<QPushButton*>("action");
    EXPECT_EQ(action->text(), kesh::t("channels.open"));
    action->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.opened.isEmpty(); }, 5000));
    // The chat has opened by now, so a subscription sent on the way would already be recorded.
    EXPECT_TRUE(w.subscribed.isEmpty());
    nav->pop();

    // An unknown name: "not found" and no button.
    ChannelPreviewWorld none;
    page = open(new ChannelPreviewPage("nobody_here", none.deps()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->loaded(); }, 5000));
    EXPECT_NE(page->findChild<QLabel*>("notFound"), nullptr);
    // Here the button exists but is hidden, unlike the heading above, so its visibility is
    // checked.
    EXPECT_FALSE(page->findChild<QPushButton*>("action")->isVisibleTo(page));
}

} // namespace
} // namespace kesh::test
