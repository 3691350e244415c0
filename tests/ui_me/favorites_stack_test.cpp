// Favourites over the real stack: a message saved from the chat's menu is
// listed on the me tab's collection page, sent back into a chat from the
// composer's favourite tool, and deleted from the list.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QJsonArray>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/ui/composer/composer.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/me_page.h"
#include "src/ui/me/favorites_page.h"
#include "src/ui/widgets/modal.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;
using ui::chat::ChatPage;

// Alice uses the interface while bob is a second client, so one side acts and the other confirms
// what went through the server.
class FavoritesStack : public ChatPageUser {
protected:
    void SetUp() override
    {
        // The base fixture goes first, as it sets up the stack and the navigator. The me pages
        // must be installed before the test asks pages() for the collection page.
        ChatPageUser::SetUp();
        ui::home::installMePages();
    }

    // The summaries of alice's favourites on the server, newest first.
    QStringList serverFavorites()
    {
        // Empty q and kind filter nothing, and offset 0 starts at the newest entry.
        const api::HttpResponse r = bizAs(kStackAlice, "GET", "/favorites?q=&kind=&offset=0");
        const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
        // Takes the data object when the answer has one, else the answer itself. Without items the
        // result is an empty list, the same as for no favourites.
        const QJsonObject data = envelope.contains("data") ? envelope.value("data").toObject() : envelope;
        QStringList out;
        for (const QJsonValue& v : data.value("items").toArray())
            out << v.toObject().value("summary").toString();
        return out;
    }

    // Looks below every top-level window, because a sheet or dialog need not be a child of the
    // page. Hidden widgets of the same name are passed over, and null means that nothing is
    // showing yet, so callers poll.
    static QWidget* visibleNamed(const char* name)
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QWidget* w : top->findChildren<QWidget*>(QLatin1String(name)))
                if (w->isVisible())
                    return w;
        return nullptr;
    }
};

TEST_F(FavoritesStack, SavedFromTheChatListedSentAgainAndDeleted)
{
    const QString id = bob->sendText(QStringLiteral("keep this"), kStackAlice);
    ChatPage& page = openBob();
    // The message menu can only be opened on a row that has been painted, so the arrival of bob's
    // message is awaited first.
    ASSERT_TRUE(drawn(page, id));
    ASSERT_TRUE(choose(page, id, QStringLiteral("favorite")));
    // Requires exactly one entry, which also shows that alice started without favourites.
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverFavorites() == QStringList{"keep this"}; }, 30000));

    // Listed on the collection page, which the me tab opens.
    auto* saved = qobject_cast<ui::SavedPage*>(kesh::ui::nav::pages().saved());
    ASSERT_NE(saved, nullptr);
    auto showing = nav->push(saved);
    ui::FavoritesPage* list = saved->favorites();
    // Both conditions are needed: the row may load before the page is on screen, or the other way
    // round.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1 && list->isVisible(); }, 30000));
    EXPECT_EQ(list->model()->index(0).data().toString(), QStringLiteral("keep this"));
    nav->pop();
    // The chat must be on top again before the composer's button is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == &page; }, 5000));

    // The composer's favourite tool picks it and sends it into the chat.
    bob->clearEvents();
    auto* more = page.wiring().composer()->findChild<QToolButton*>(QStringLiteral("tool-more"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    QMenu* menu = nullptr;
    // The pointer is assigned inside the condition, so a true result also leaves menu set to the
    // visible menu.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = page.wiring().composer()->findChild<QMenu*>("composer-more-menu")) && menu->isVisible(); }, 5000));
    QAction* favorite = menu->findChild<QAction*>(QStringLiteral("more-favorite"));
    ASSERT_NE(favorite, nullptr);
    // The action is triggered directly, which avoids aiming a click at an item in the popup.
    favorite->trigger();
    ui::FavoritesPage* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The cast gives null as long as another page is on top, so the wait also proves that the
        // tool opened the picker.
        picker = qobject_cast<ui::FavoritesPage*>(nav->topPage());
        return picker && picker->model()->rowCount() == 1 && picker->isVisible();
    }, 30000));
    QListView* rows = picker->list();
    // visualRect is in the viewport's coordinates, and the viewport is the widget that receives a
    // list's mouse events.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(picker->model()->index(0)).center());
    // Bob's earlier events were cleared before the picker opened. The sender is checked as well:
    // the first message with this text came from bob, the copy must come from alice.
    const auto got = bob->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) {
        const QJsonObject m = v.toObject();
        return m.value("sendID").toString() == kStackAlice &&
               m.value("textElem").toObject().value("content").toString() == QLatin1String("keep this");
    });
    ASSERT_TRUE(got.has_value()) << "bob got no copy of the favourite";
    // Choosing a row closes the picker by itself, with no pop() in the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == &page; }, 5000));

    // Deleted through the row's sheet and its confirmation.
    auto* again = qobject_cast<ui::SavedPage*>(kesh::ui::nav::pages().saved());
    auto reopening = nav->push(again);
    // The page opened earlier was popped, so list and rows are pointed at the new page's widgets
    // before they are used again.
    list = again->favorites();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1 && list->isVisible(); }, 30000));
    rows = list->list();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(list->model()->index(0)).center());
    QWidget* del = nullptr;
    // The click on the row opens the sheet; unlike in the picker, nothing is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (del = visibleNamed("delete")) != nullptr; }, 5000));
    QTest::mouseClick(del, Qt::LeftButton);
    QWidget* ok = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ok = visibleNamed("okButton")) != nullptr; }, 5000));
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 0; }, 30000));
    // Asked once without polling, so the row may leave the list only after the server has deleted
    // the entry.
    EXPECT_TRUE(serverFavorites().isEmpty());
    EXPECT_EQ(list->emptyText(), t(QStringLiteral("favorites.empty")));
    nav->pop();
}

} // namespace
} // namespace kesh::test
