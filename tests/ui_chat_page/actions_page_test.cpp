// The chat page's main actions as alice takes them with the mouse and the
// keyboard: react, reply, forward, pin (with the pin bar and the pinned list)
// and search, checked on her page and on bob's side.
#include "tests/ui_chat_page/chat_page_fixture.h"

#include <QDialog>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include "src/i18n/i18n.h"
#include "src/im/menu/arrange_menu.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_pins.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/chat/chat_search_view.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/message/pin_bar.h"
#include "src/ui/message/pin_scope.h"
#include "src/ui/message/pinned_page.h"
#include "src/ui/message/sticker_views.h"
#include "src/ui/widgets/modal.h"
#include "src/im/bots/bot_peers.h"
#include "src/session/session_store.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;
using ui::chat::ChatPage;

// Joins the two sides of a chat. Alice's actions go through her real page, while bob's side is
// read from the events his client received and from server queries made in his name.
class ActionsPage : public ChatPageUser {
protected:
    // Bob's next message from alice, as his client received it.
    std::optional<QJsonObject> bobReceives(const std::function<bool(const QJsonObject&)>& pred)
    {
        // Events received earlier can match too, so tests that look for a new message call
        // bob->clearEvents() before the action that sends it.
        const auto e = bob->waitEvent(ev::RecvNewMessage, [&](const QJsonValue& v) { return pred(v.toObject()); });
        return e ? std::optional<QJsonObject>(e->json().toObject()) : std::nullopt;
    }

    QJsonObject bobQueries(const QString& path, const QJsonObject& body)
    {
        const api::HttpResponse r = bizAs(kStackBob, "POST", path, body);
        // A wrong status is reported without stopping. A body that is not JSON then parses to an
        // empty object, whose lookups give zero, false or empty values, so callers can keep
        // polling.
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return QJsonDocument::fromJson(r.body).object();
    }

    static ui::message::PinBar* pinBar(ChatPage& page)
    {
        return page.findChild<ui::message::PinBar*>(QStringLiteral("chat-pin-bar"));
    }

    // Pins a message through its menu and the scope dialog.
    static void pin(ChatPage& page, const QString& id, bool forBoth)
    {
        // A failed ASSERT in this helper returns from the helper alone. A caller that must not go
        // on has to check HasFatalFailure() itself.
        ASSERT_TRUE(choose(page, id, QStringLiteral("pin")));
        ui::message::PinScopeDialog* dialog = nullptr;
        // The dialog is looked up under the page's window and may take a moment to appear. The
        // condition stores the pointer as it polls, so dialog is set and visible once the wait
        // succeeds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (dialog = page.window()->findChild<ui::message::PinScopeDialog*>()) && dialog->isVisible(); },
            5000));
        QRadioButton* choice = forBoth ? dialog->forAll() : dialog->forMe();
        ASSERT_NE(choice, nullptr);
        choice->click();
        dialog->accept();
    }
};

TEST_F(ActionsPage, AReactionShowsOnTheRowAndOnTheServerForBob)
{
    const QString id = bob->sendText(QStringLiteral("react to me"), kStackAlice);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, id));
    // Taking the first emoji the menu offers keeps the test valid if the list changes. The menu
    // entry's id is "react:" followed by that emoji.
    const QString thumbs = im::menuEmojis().first();
    ASSERT_TRUE(choose(page, id, QStringLiteral("react:") + thumbs));

    const ui::message::TimelineModel& model = *page.layoutView().model();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Pending changes are flushed and the row is fetched anew on each poll, so that
            // neither a stale row nor an old pointer is read.
            page.state().flush();
            const auto* row = model.rowAt(model.indexOf(id));
            return row && !row->reactions.isEmpty() && row->reactions.first().emoji == thumbs;
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject r = bobQueries(QStringLiteral("/msgs/reactions/query"),
                                             {{"conversationID", kStackChat}, {"clientMsgIDs", QJsonArray{id}}});
            // Missing keys turn into empty objects and finally 0, so the poll simply continues
            // until the server counts alice's one reaction.
            return r.value("reactions").toObject().value(id).toObject().value(thumbs).toInt() == 1;
        },
        10000));
}

TEST_F(ActionsPage, AReplyReachesBobQuotingHisMessage)
{
    const QString id = bob->sendText(QStringLiteral("question?"), kStackAlice);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, id));
    ASSERT_TRUE(choose(page, id, QStringLiteral("reply")));
    // Typing must wait until the reply is set, or the text could go out as a plain message without
    // the quote.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.wiring().reply().has_value(); }, 5000));
    // Dropping bob's earlier events makes sure the message found below was sent after this point.
    bob->clearEvents();
    typeAndSend(page, QStringLiteral("answer"));

    const auto got = bobReceives([](const QJsonObject& m) { return m.value("contentType").toInt() == 114; });
    ASSERT_TRUE(got.has_value()) << "bob got no reply";
    const QJsonObject quote = got->value("quoteElem").toObject();
    EXPECT_EQ(quote.value("text").toString(), QStringLiteral("answer"));
    // The text shows what alice wrote; the quoted id shows that the reply is tied to bob's message
    // and not just sent after it.
    EXPECT_EQ(quote.value("quoteMessage").toObject().value("clientMsgID").toString(), id);
    EXPECT_FALSE(page.wiring().reply().has_value()) << "the reply bar stays after sending";
}

TEST_F(ActionsPage, AForwardedMessageReachesTheChosenChat)
{
    const QString id = bob->sendText(QStringLiteral("pass it on"), kStackAlice);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, id));
    bob->clearEvents();
    ASSERT_TRUE(choose(page, id, QStringLiteral("forward")));

    ui::pick::PickerSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = page.window()->findChild<ui::pick::PickerSheet*>(QStringLiteral("conversation-picker"));
            // All three conditions are needed: the sheet exists, it has finished loading, and its
            // list has rows to click.
            return sheet && !sheet->loading() && sheet->list()->model()->rowCount() > 0;
        },
        30000));
    // Bob's chat, under his nickname or (before the chat learned it) his id.
    const int bobsRow = int(sheet->shownNames().indexOf(QRegularExpression(QStringLiteral("^bob$"), QRegularExpression::CaseInsensitiveOption)));
    ASSERT_GE(bobsRow, 0) << sheet->shownNames().join(' ').toStdString();
    // The position in shownNames() is used as the row of the list's model, so the two must keep
    // the same order.
    const QModelIndex row = sheet->list()->model()->index(bobsRow, 0);
    QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {}, sheet->list()->visualRect(row).center());

    // Bob's own original has the same text, so the sender is compared as well to be sure that this
    // is alice's copy.
    const auto got = bobReceives([](const QJsonObject& m) {
        return m.value("textElem").toObject().value("content").toString() == QLatin1String("pass it on")
            && m.value("sendID").toString() == kStackAlice;
    });
    ASSERT_TRUE(got.has_value()) << "bob got nothing forwarded";
    // The copy names bob as its first author, for bob and on alice's page.
    const QJsonObject ex = QJsonDocument::fromJson(got->value("ex").toString().toUtf8()).object();
    EXPECT_EQ(ex.value("fromUser").toObject().value("id").toString(), kStackBob) << got->value("ex").toString().toStdString();
    // The copy has a new client id, taken here from what bob received and used to find the same
    // message on alice's page.
    const QString copy = got->value("clientMsgID").toString();
    ASSERT_TRUE(drawn(page, copy)) << "alice's page does not show the forwarded copy";
    // Gives nothing both when the row is absent and when it has no forward line, so the wait below
    // covers either state. The row is looked up again on each call because the flush may change
    // the model.
    const auto line = [&]() -> std::optional<forward::ForwardLine> {
        page.state().flush();
        const ui::message::TimelineModel& model = *page.layoutView().model();
        const ui::message::MessageRow* row = model.rowAt(model.indexOf(copy));
        return row ? row->decor.forward : std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return line() && line()->kind == forward::ForwardLine::Kind::User; }, 10000))
        << "no forwarded-from line naming bob";
    EXPECT_FALSE(line()->name.isEmpty());
    // The fallback to an empty ForwardUser makes a missing user fail the id comparison instead of
    // reading an empty optional.
    EXPECT_EQ(line()->user.value_or(channels::ForwardUser{}).id, kStackBob);
}

TEST_F(ActionsPage, APinShowsInTheBarLeavesItInSelectionModeAndBobSeesIt)
{
    const QString first = bob->sendText(QStringLiteral("pin this"), kStackAlice);
    const QString other = bob->sendText(QStringLiteral("and this one"), kStackAlice);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, first) && drawn(page, other));
    // Pinned for both, since the query below is made as bob and expects to find the pin with
    // forAll set.
    pin(page, first, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinBar(page)->isVisible(); }, 10000)) << "no pin bar";

    // Bob's side: pinned for both.
    const QJsonArray pins = bobQueries(QStringLiteral("/msgs/pins/query"), {{"conversationID", kStackChat}, {"version", ""}})
                                .value("pins")
                                .toArray();
    // Exactly one pin also shows that the second message, which serves only to start selection
    // mode, was not pinned.
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins[0].toObject().value("clientMsgID").toString(), first);
    EXPECT_TRUE(pins[0].toObject().value("forAll").toBool());

    // Selection mode takes the bar away; leaving it brings the bar back.
    ASSERT_TRUE(choose(page, other, QStringLiteral("select")));
    // Both conditions are polled together, so a bar hidden for another reason does not count while
    // selection mode is off.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.state().selecting && !pinBar(page)->isVisible(); }, 5000));
    page.wiring().menus()->actions().stopSelect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pinBar(page)->isVisible(); }, 5000));
}

TEST_F(ActionsPage, ThePinnedListOffersToUnpinOnlyWhatThereIsToUnpin)
{
    const QString a = bob->sendText(QStringLiteral("mine one"), kStackAlice);
    const QString b = bob->sendText(QStringLiteral("mine two"), kStackAlice);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, a) && drawn(page, b));
    // Two pins for alice alone: there is nothing pinned for everyone.
    for (const QString& id : {a, b}) {
        pin(page, id, false);
        // The assertions inside pin() return only from pin(), so the loop has to stop the test
        // itself.
        if (HasFatalFailure())
            return;
        // Waits for the first pin to be known on the page before the next one is made, so the two
        // requests do not overlap.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.wiring().extras()->pins().pinnedIDs().contains(id); }, 10000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinBar(page)->isVisible(); }, 10000));
    // With two pins the bar's end button leads to the list, and the click below depends on that.
    ASSERT_EQ(pinBar(page)->endButton(), ui::message::PinBar::EndButton::List);
    // The click goes to the bar itself at the centre of the button's rectangle, not to a child
    // widget.
    QTest::mouseClick(pinBar(page), Qt::LeftButton, {}, pinBar(page)->endButtonRect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ui::message::PinnedListPage*>(pushedPage()) != nullptr; }, 5000));
    QWidget* list = pushedPage();
    // The buttons are found by object name. With two personal pins and none for everyone, the
    // first must exist and the second must be absent altogether, not merely disabled.
    EXPECT_NE(list->findChild<QPushButton*>(QStringLiteral("chat.pin.unpinMine")), nullptr);
    EXPECT_EQ(list->findChild<QPushButton*>(QStringLiteral("chat.pin.unpinEveryone")), nullptr);
}

TEST_F(ActionsPage, SearchFindsBobsMessageShowsItsTimeAndJumpsToIt)
{
    QStringList words;
    // Sixty filler words, word0 to word59, make the message too long for the two-line snippet. The
    // needle stands near the start, so it must survive the cut.
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("word%1").arg(i);
    const QString hit = bob->sendText(QStringLiteral("the needle sits among ") + words.join(' '), kStackAlice);
    bob->sendText(QStringLiteral("nothing to see"), kStackAlice);
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, hit));

    // Ctrl+F opens the search; the query runs on Enter.
    ui::composer::Composer* composer = page.wiring().composer();
    // The shortcut is pressed from the composer's field, where the focus is while a user is
    // writing.
    composer->field()->setFocus();
    QTest::keyClick(composer->field(), Qt::Key_F, Qt::ControlModifier);
    ui::chat::ChatExtrasHost& extras = *page.wiring().extras();
    ASSERT_TRUE(extras.search().isOpen());
    QTest::keyClicks(extras.searchBar()->field(), QStringLiteral("needle"));
    QTest::keyClick(extras.searchBar()->field(), Qt::Key_Return);
    QListWidget* hits = extras.searchResults()->list();
    // The item's widget is part of the condition because the checks below look inside it, and an
    // item can exist without one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hits->isVisible() && hits->count() >= 1 && hits->itemWidget(hits->item(0)); },
                                30000));

    QWidget* row = hits->itemWidget(hits->item(0));
    // Lets pending layout and paint events run first, since the snippet's cut depends on the width
    // it is given.
    QCoreApplication::processEvents();
    // The list's short time: today, hours and minutes.
    auto* when = row->findChild<QLabel*>(QStringLiteral("chatSearchHitTime"));
    ASSERT_NE(when, nullptr);
    // Two digits are required on both sides: 09:05 passes, while 9:05 or a date does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(when->text()).hasMatch())
        << when->text().toStdString();
    // The text is cut on its second line.
    auto* snippet = row->findChild<ui::chat::SearchSnippet*>();
    ASSERT_NE(snippet, nullptr);
    // The character is the single ellipsis sign, so three separate dots would not pass.
    EXPECT_TRUE(snippet->shownText().endsWith(QChar(0x2026))) << snippet->shownText().toStdString();
    EXPECT_TRUE(snippet->shownText().contains(QLatin1String("needle")));

    // Choosing the hit closes the list and brings the message into view.
    QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, hits->visualItemRect(hits->item(0)).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hits->isVisible() && page.state().highlighted == hit; }, 10000));
}

TEST_F(ActionsPage, StickersAreOfferedWhereTheChatTakesThemInTheChosenMascot)
{
    // Stored before any page is opened, so the pages below start with the mascot already chosen.
    await(store->setString(QStringLiteral("stickerMascot"), QStringLiteral("ruv")));
    bob->sendText(QStringLiteral("hi"), kStackAlice);
    // The record of bob's chat is needed for the first case of the table, so the test waits until
    // his message has brought it in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));

    struct Case {
        const char* name;
        openim::ConversationInfo chat;
        bool offered;
    } cases[] = {
        {"a person", record().value_or(openim::ConversationInfo{}), true},
        {"a bot", chatWith(QStringLiteral("demobot")), false},
        {"the service account", chatWith(QStringLiteral("vorozivuruz")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatPage& page = openChat(c.chat);
        // The bot's record must be cached before anything is checked, because until then the page
        // may not know that this peer is a bot.
        if (c.chat.userID == QStringLiteral("demobot")) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return im->bots().cached(QStringLiteral("demobot")).has_value(); }, 30000));
        }
        ui::composer::Composer* composer = page.wiring().composer();
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), QStringLiteral("hello"));
        QCoreApplication::processEvents();

        // While typing: the suggestions, the chosen mascot's first.
        auto* bar = composer->findChild<ui::message::StickerSuggestBar*>(QStringLiteral("sticker-suggest"));
        // A missing, hidden or empty bar all count as no suggestions, so the check does not depend
        // on how the composer withholds them.
        const bool suggested = bar && bar->isVisible() && !bar->tiles().isEmpty();
        EXPECT_EQ(suggested, c.offered);
        if (suggested) {
            EXPECT_EQ(bar->tiles().first()->sticker().mascot, QStringLiteral("ruv"));
        }

        // The emoji panel: its sticker pages.
        auto* tool = composer->findChild<QAbstractButton*>(QStringLiteral("tool-emoji"));
        ASSERT_NE(tool, nullptr);
        tool->click();
        QCoreApplication::processEvents();
        // The page is looked up after the panel has been opened by the click, and its mere
        // existence is compared with what the chat should offer.
        EXPECT_EQ(composer->findChild<QWidget*>(QStringLiteral("sticker-page-0")) != nullptr, c.offered);
    }
}

// Clearing from the title's menu asks first. Closing the page while it asks
// takes the question with it and clears nothing; confirming clears the chat.
TEST_F(ActionsPage, ClearingAsksFirstAndAPageClosedMeanwhileClearsNothing)
{
    const QString id = bob->sendText(QStringLiteral("keep me"), kStackAlice);
    // Walks from the title's menu to the question and returns null as soon as a step is missing,
    // so that the caller's ASSERT_NE reports it instead of a crash.
    const auto ask = [](ChatPage& page) -> ui::ModalDialog* {
        auto* menu = page.findChild<QMenu*>(QStringLiteral("chatMoreMenu"));
        if (!menu)
            return nullptr;
        // Emitted by hand so that whatever fills the menu on opening runs without a popup on
        // screen. The clear entry is looked up only after this.
        emit menu->aboutToShow();
        auto* clear = menu->findChild<QAction*>(QStringLiteral("more-clear"));
        if (!clear)
            return nullptr;
        clear->trigger();
        return page.findChild<ui::ModalDialog*>(QStringLiteral("chatClearDialog"));
    };
    {
        ChatPage& page = openBob();
        ASSERT_TRUE(drawn(page, id));
        // The QPointer turns null when the dialog is destroyed, so it can still be asked after the
        // page has gone.
        QPointer<ui::ModalDialog> dialog = ask(page);
        ASSERT_NE(dialog, nullptr);
        // Dropping the navigation takes the page and its open question along. The page reference
        // is dead from here on, which is why this part has its own scope.
        nav.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
        EXPECT_TRUE(aliceHistory().contains(id));
    }
    // A new page on the same chat, where the message must still be drawn before the clearing is
    // confirmed this time.
    ChatPage& page = openBob();
    ASSERT_TRUE(drawn(page, id));
    ui::ModalDialog* dialog = ask(page);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(QStringLiteral("clearConfirm"))->click();
    // The history and the page are polled one after the other, as the message has to leave both.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !aliceHistory().contains(id); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !drawnIds(page).contains(id); }, 10000));
}

} // namespace
} // namespace kesh::test
