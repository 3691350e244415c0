// The favourites page over fake calls: the search pause, kind chips, empty
// texts, rows, pick mode, sending and deleting through the row sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include "src/api/server_address.h"
#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/ui/me/favorites_page.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "tests/im/fake_timers.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using api::Favorite;
using ui::FavoritesPage;

// Leaves the sender and the saving time unset; tests that need them fill them in.
Favorite favItem(const QString& id, const QString& kind, const QString& summary, QJsonObject message = {})
{
    Favorite f;
    f.id = id;
    f.kind = kind;
    f.summary = summary;
    f.message = std::move(message);
    return f;
}

// The smallest message from which a thumbnail address can be read: it sits in pictureElem,
// sourcePicture, url.
QJsonObject favPictureMessage(const QString& url)
{
    return QJsonObject{{"clientMsgID", "p1"},
                       {"contentType", 102},
                       {"pictureElem", QJsonObject{{"sourcePicture", QJsonObject{{"url", url}}}}}};
}

// Media addresses count only on the server's own host.
struct FavServerHost {
    // Has to be alive before an address is compared with the server's own, and removes the
    // variable again at the end of its scope.
    FavServerHost() { qputenv("KESH_SERVER", "media.kesh.test"); }
    ~FavServerHost() { qunsetenv("KESH_SERVER"); }
};

// Several rounds, because handling one event can post the next. processEvents() does not carry out
// deleteLater() requests, so those are delivered explicitly.
void favSettle()
{
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString favToast() { return ui::currentToast() ? ui::currentToast()->text() : QString(); }

TEST(FavoriteRows, SignsSubtitlesAndThumbnails)
{
    FavServerHost host;
    const struct {
        const char* kind;
        const char* icon;
    } icons[] = {{"voice", "mic"}, {"image", "media"}, {"card", "contact"}, {"link", "link"}, {"sticker", "favorite"}, {"", "favorite"}};
    // The empty kind stands for one without a sign of its own and gets the general favourite icon.
    for (const auto& i : icons)
        EXPECT_EQ(ui::favoriteKindIcon(i.kind), QLatin1String(i.icon)) << i.kind;

    // When it was saved reads as in the chat list: the time today, the weekday
    // within a week, the month and day this year, else the full date.
    const QDateTime now(QDate(2026, 3, 7), QTime(18, 30));
    Favorite f = favItem("1", "text", "hi");
    // With neither sender nor time there is no subtitle, and with a sender alone no separator is
    // left hanging behind the name.
    EXPECT_EQ(ui::favoriteSubtitle(f, now), QString());
    f.from = QStringLiteral("Bob");
    EXPECT_EQ(ui::favoriteSubtitle(f, now), QStringLiteral("Bob"));
    // Calendar days decide, not elapsed hours. Now is Saturday 7 March 2026, 18:30: 23:59 the
    // evening before is less than 19 hours ago but already reads as Friday, weekday 5. 20 February
    // is over a week back and gets month and day, and 31 December belongs to another year, so the
    // year is added.
    const struct {
        QDateTime at;
        QString from;
        QString expected;
    } whenCases[] = {
        {QDateTime(QDate(2026, 3, 7), QTime(9, 5)), QStringLiteral("Bob"), QStringLiteral("Bob · 09:05")},
        {QDateTime(QDate(2026, 3, 7), QTime(0, 0)), QString(), QStringLiteral("00:00")},
        {QDateTime(QDate(2026, 3, 6), QTime(23, 59)), QStringLiteral("Bob"),
         QStringLiteral("Bob · ") + t(QStringLiteral("app.chatsTab.weekday5"))},
        {QDateTime(QDate(2026, 2, 20), QTime(12, 0)), QStringLiteral("Bob"), QStringLiteral("Bob · 2/20")},
        {QDateTime(QDate(2025, 12, 31), QTime(12, 0)), QString(), QStringLiteral("2025/12/31")},
    };
    for (const auto& c : whenCases) {
        f.from = c.from;
        f.createdAt = c.at;
        EXPECT_EQ(ui::favoriteSubtitle(f, now), c.expected) << c.at.toString(Qt::ISODate).toStdString();
    }

    // A thumbnail needs three things at once: the kind image, a picture address in the message,
    // and the server's own host. Each empty result here and below lacks one of them.
    EXPECT_EQ(ui::favoriteThumbUrl(favItem("2", "image", "", QJsonObject{{"contentType", 102}})), std::nullopt);
    EXPECT_EQ(ui::favoriteThumbUrl(favItem("3", "image", "")), std::nullopt);
    const QString picture = api::origin() + QStringLiteral("/media/p.jpg");
    EXPECT_EQ(ui::favoriteThumbUrl(favItem("4", "text", "", favPictureMessage(picture))), std::nullopt);
    EXPECT_EQ(ui::favoriteThumbUrl(favItem("5", "image", "", favPictureMessage(picture))), std::optional<QString>(picture));
    EXPECT_EQ(ui::favoriteThumbUrl(favItem("6", "image", "", favPictureMessage("https://elsewhere.example/p.jpg"))),
              std::nullopt) << "only the server's own media";
}

// The page runs on fakes: loads, removed, sent and thumbsAsked record its requests, while answer,
// loadFails and chosenChat decide what comes back. Tests change these between actions, and the
// page sees the change at its next call.
class FavoritesPageTest : public ::testing::Test {
protected:
    // The first member, so it is constructed before the others and destroyed after them; the
    // server address holds for the whole life of the window and its pages.
    FavServerHost host;
    QWidget window;
    // Time passes only when a test fires a timer, so the search pause needs no real waiting.
    FakeTimers timers;
    QList<std::pair<QString, QString>> loads;  // (kind, q)
    QList<Favorite> answer;
    bool loadFails = false;
    QStringList removed;
    QStringList thumbsAsked;
    QList<std::pair<QString, QJsonObject>> sent;
    // Empty means that the user closed the chat picker without choosing.
    std::optional<openim::ConversationInfo> chosenChat;

    void SetUp() override
    {
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(420, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { timers.drain(); }

    FavoritesPage::Deps deps()
    {
        FavoritesPage::Deps d;
        d.load = [this](QString kind, QString q) -> QCoro::Task<QList<Favorite>> {
            loads.append({kind, q});
            // Thrown inside a coroutine, so the error reaches the page when it awaits the task and
            // not at the call.
            if (loadFails)
                throw std::runtime_error("offline");
            co_return QList<Favorite>(answer);  // a copy: every load answers the same
        };
        d.remove = [this](QString id) -> QCoro::Task<QJsonValue> {
            removed << id;
            co_return QJsonValue(true);
        };
        d.pickConversation = [this](QWidget*) -> QCoro::Task<std::optional<openim::ConversationInfo>> { co_return chosenChat; };
        d.send = [this](openim::ConversationInfo to, QJsonObject m) -> QCoro::Task<bool> {
            sent.append({to.conversationID.value_or(QString()), m});
            co_return true;
        };
        // Without co_return or co_await this is an ordinary function, so the error leaves the call
        // itself before there is a task to await. The page has to cope with that as well.
        d.thumb = [this](QString url) -> QCoro::Task<QImage> {
            thumbsAsked << url;
            throw std::runtime_error("broken");
        };
        d.timers = timers.factory();
        return d;
    }
    // Settles before returning, so the load that opening the page starts has already been recorded
    // and its rows are in the model.
    FavoritesPage* makePage(bool pick = false)
    {
        auto* page = new FavoritesPage(deps(), pick, false, &window);
        page->resize(window.size());
        page->show();
        favSettle();
        return page;
    }
    // Searches the top-level windows first and then the fixture's own window. A timeout is
    // reported but does not end the test, and the result can then be null, so callers assert on it
    // before clicking.
    template <typename W>
    W* waitFor(const char* name)
    {
        W* w = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if ((w = top->findChild<W*>(QLatin1String(name))) && w->isVisible())
                    return true;
            w = window.findChild<W*>(QLatin1String(name));
            return w && w->isVisible();
        }, 5000)) << name;
        return w;
    }
    void clickRow(FavoritesPage* page, int row)
    {
        QListView* list = page->list();
        // The position comes from the row's rectangle in the viewport, so the row must be scrolled
        // into view.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(page->model()->index(row)).center());
        favSettle();
    }
};

TEST_F(FavoritesPageTest, SearchWaitsForAPauseAndChipsFilterAtOnce)
{
    FavoritesPage* page = makePage();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(page->emptyText(), t("favorites.empty"));

    QTest::keyClicks(page->searchField(), QStringLiteral("abc"));
    EXPECT_EQ(loads.size(), 1) << "nothing before the pause";
    // Three typed letters leave one armed timer, so each key restarts the pause instead of adding
    // a search of its own.
    EXPECT_EQ(timers.armedCount(300), 1);
    timers.fire(300);
    favSettle();
    ASSERT_EQ(loads.size(), 2);
    EXPECT_EQ(loads.last().second, QStringLiteral("abc"));
    // The empty text depends on the filter: with a search text or a kind it says that nothing was
    // found, without either that there are no favourites.
    EXPECT_EQ(page->emptyText(), t("favorites.notFound"));

    page->searchField()->setText(QStringLiteral("   "));
    // The field does change, so the pause runs as usual, but the blanks are trimmed and the query
    // goes out empty.
    timers.fire(300);
    favSettle();
    EXPECT_EQ(loads.last().second, QString()) << "blanks search for everything";
    EXPECT_EQ(page->emptyText(), t("favorites.empty"));

    // No timer is fired for a chip; its load has to start with the click.
    QTest::mouseClick(page->chip("video"), Qt::LeftButton);
    favSettle();
    EXPECT_EQ(loads.last().first, QStringLiteral("video"));
    EXPECT_TRUE(page->chip("video")->isChecked());
    EXPECT_FALSE(page->chip("")->isChecked());
    EXPECT_EQ(page->emptyText(), t("favorites.notFound"));

    // A failed load keeps the list and says why.
    answer = {favItem("1", "text", "kept")};
    QTest::mouseClick(page->chip(""), Qt::LeftButton);
    favSettle();
    ASSERT_EQ(page->model()->rowCount(), 1);
    loadFails = true;
    // Text is selected while loading fails. The row from the last good load stays, the error
    // appears as a toast, and loading() must be false again so that the page is not stuck.
    QTest::mouseClick(page->chip("text"), Qt::LeftButton);
    favSettle();
    EXPECT_EQ(page->model()->rowCount(), 1);
    EXPECT_FALSE(favToast().isEmpty());
    EXPECT_FALSE(page->loading());
}

// Pulling the list down at its top (two wheel notches) loads it again with the
// same filter and shows what arrived; scrolling within the list does not.
TEST_F(FavoritesPageTest, PullingDownAtTheTopLoadsAgain)
{
    // Twelve rows are enough to overflow the list once the page has been made shorter.
    for (int i = 0; i < 12; ++i)
        answer << favItem(QString::number(i), "text", QStringLiteral("saved line %1").arg(i));
    FavoritesPage* page = makePage();
    ASSERT_EQ(page->model()->rowCount(), 12);
    page->chip(QStringLiteral("text"))->click();
    favSettle();
    // One load from opening and one from the chip, the baseline for the counts below.
    ASSERT_EQ(loads.size(), 2);
    QWidget* viewport = page->list()->viewport();
    // Sends each notch as its own event, since the pull is counted over several of them. Positive
    // values scroll up, towards the top.
    const auto wheel = [&](int notches) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &e);
        }
        favSettle();
    };
    page->resize(page->width(), 300);  // shorter than the rows
    favSettle();
    // Without a scroll range the list would always be at its top, and the scrolling case could not
    // be told from a pull.
    ASSERT_GT(page->list()->verticalScrollBar()->maximum(), 0);
    // Two notches down and one up leave the list below its top, so the upward notch only scrolls.
    wheel(-2);
    wheel(1);
    EXPECT_EQ(loads.size(), 2) << "scrolling back up inside the list is no pull";
    // Reaches the top without the wheel, so no notch has been counted towards the pull yet.
    page->list()->verticalScrollBar()->setValue(0);
    answer.prepend(favItem("new", "text", "saved on the phone"));
    wheel(1);
    EXPECT_EQ(loads.size(), 2) << "one notch is not a pull yet";
    // The second notch at the top completes the pull. The load is awaited, as it need not be
    // finished when the events have settled.
    wheel(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.size() == 3 && !page->loading(); }, 5000));
    EXPECT_EQ(loads.last().first, QStringLiteral("text")) << "the chosen kind is kept";
    // The twelve rows and the new one: the answer replaces the list instead of being appended to
    // it.
    ASSERT_EQ(page->model()->rowCount(), 13);
    EXPECT_EQ(page->model()->items().first().id, QStringLiteral("new"));
}

TEST_F(FavoritesPageTest, RowsShowTheirTextsAndBrokenThumbnailsFallBack)
{
    Favorite voice = favItem("v", "voice", "");
    voice.from = QStringLiteral("Bob");
    answer = {voice, favItem("i", "image", "photo", favPictureMessage(api::origin() + QStringLiteral("/media/broken.jpg")))};
    FavoritesPage* page = makePage();
    ASSERT_EQ(page->model()->rowCount(), 2);
    // A favourite without a summary shows a general text, so its row is never blank.
    EXPECT_EQ(page->model()->index(0).data().toString(), t("app.me.favoritesPage.fallback"));
    // The subtitle is offered through the accessible description, where a screen reader can find
    // it.
    EXPECT_EQ(page->model()->index(0).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Bob"));
    // One request for two rows: the voice row has no picture, so nothing is asked for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbsAsked.size() == 1; }, 5000));
    favSettle();
    const QVariant thumb = page->model()->index(1).data(ui::FavoritesModel::ThumbRole);
    // A valid variant holding a null image means that the thumbnail was tried and failed, which
    // differs from a role without a value.
    EXPECT_TRUE(thumb.isValid() && thumb.value<QImage>().isNull()) << "a failed thumbnail is known, drawn as the sign";
    EXPECT_EQ(page->emptyText(), QString());
}

TEST_F(FavoritesPageTest, PickModeClosesWithTheStoredMessage)
{
    answer = {favItem("1", "text", "first", QJsonObject{{"clientMsgID", "m1"}}), favItem("2", "text", "second")};
    auto* root = new QWidget(&window);
    auto* nav = new ui::Navigator(root, &window);
    nav->resize(window.size());
    nav->show();
    auto* page = new FavoritesPage(deps(), true, false);
    // The push is kept as a task that completes when the page closes and then carries the page's
    // result.
    auto picking = nav->push(page);
    favSettle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 2 && page->isVisible(); }, 5000));
    clickRow(page, 0);
    const QVariant picked = await(std::move(picking));
    // The result is the stored message itself, not the favourite around it, so the caller can send
    // it on as it is.
    EXPECT_EQ(picked.toJsonObject().value("clientMsgID").toString(), QStringLiteral("m1"));
    EXPECT_EQ(window.findChild<ui::ModalDialog*>(), nullptr) << "no sheet in pick mode";
}

TEST_F(FavoritesPageTest, TheSheetSendsToAChatOrDeletesEveryCopy)
{
    // The first and third rows share the id "1", as two entries for one favourite. Only the first
    // carries a message that can be sent.
    answer = {favItem("1", "text", "one", QJsonObject{{"clientMsgID", "m1"}}), favItem("2", "text", "two"),
              favItem("1", "text", "one again")};
    FavoritesPage* page = makePage();
    ASSERT_EQ(page->model()->rowCount(), 3);

    openim::ConversationInfo carol;
    carol.conversationID = QStringLiteral("si_carol");
    carol.showName = QStringLiteral("Carol");
    // Set before the sheet is used, because the fake picker returns it as soon as the page asks.
    chosenChat = carol;
    clickRow(page, 0);
    QPushButton* send = waitFor<QPushButton>("send");
    ASSERT_NE(send, nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 1; }, 5000));
    EXPECT_EQ(sent[0].first, QStringLiteral("si_carol"));
    EXPECT_EQ(sent[0].second.value("clientMsgID").toString(), QStringLiteral("m1"));
    // The toast names the chat by its showName, while the send above used the conversation's id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return favToast() == t("favorites.sentTo", {{"name", "Carol"}}); }, 5000));

    // Row 2 is the second copy of id "1", so the deletion starts from a different row than the one
    // that was sent.
    clickRow(page, 2);
    QPushButton* del = waitFor<QPushButton>("delete");
    ASSERT_NE(del, nullptr);
    QTest::mouseClick(del, Qt::LeftButton);
    QPushButton* ok = waitFor<QPushButton>("okButton");
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    // Three rows become one: both with the id "1" go. A single remove call is recorded below, so
    // the page drops rows by id after one request to the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 1; }, 5000));
    EXPECT_EQ(removed, QStringList{"1"});
    EXPECT_EQ(page->model()->items()[0].id, QStringLiteral("2"));
}

} // namespace
} // namespace kesh::test
