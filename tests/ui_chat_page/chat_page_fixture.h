#pragma once

// A user's hands on alice's chat page: the page as the first route of a
// navigator (what it opens is pushed over it), signed in against the
// in-process development server with bob in a peer process, and helpers that
// tap rows, open the message menu and choose its entries as a user does.
#include "tests/ui_chat_stack/chat_stack_fixture.h"

#include <QContextMenuEvent>
#include <QTextLayout>
#include <QJsonDocument>

#include <memory>

#include "src/im/admins/group_admins.h"
#include "src/im/burn/burn.h"
#include "src/im/channels/channel_book.h"
#include "src/im/folders/folders.h"
#include "src/im/live/device_readers.h"
#include "src/im/moments/moments.h"
#include "src/platform/preferences.h"
#include "src/im/msg/conversation_id.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/ui/links/link_router.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/message_menu.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/navigator.h"

namespace kesh::test {

// The external opener of addresses: records what it was asked to open.
class RecordingLauncher : public ui::links::UrlLauncher {
public:
    bool open(const QString& url) override
    {
        opened << url;
        return answer;
    }
    QStringList opened;
    bool answer = true; // false: as if no application took it
};

// A position and a battery that never touch the device.
class StillPosition : public im::PositionReader {
public:
    QCoro::Task<std::optional<api::LiveFix>> fix() override { co_return std::nullopt; }
};

class NoBatteryLevel : public im::BatteryReader {
public:
    QCoro::Task<std::optional<int>> level() override { co_return std::nullopt; }
};

class ChatPageUser : public ChatPageStack {
protected:
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::unique_ptr<ui::Navigator> nav;
    // The process-wide stores the feature stores join, this test's own.
    channels::ChannelBook book;
    im::Moments moments;
    folders::Folders folders;
    admins::GroupAdmins admins;

    // The stack as the application starts it: the feature stores (burn, bots,
    // pairs...) installed before the service boots and signs in.
    void SetUp() override
    {
        ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
        ui::links::setUrlLauncher(launcher);
        ASSERT_TRUE(prepareStack({kStackAlice, kStackBob}));
        Preferences::setInstanceForTesting(prefs.get());
        remember(kStackAlice);
        makeIm(imDeps(), true);
        im::ImStores::Deps wiring;
        wiring.channelBook = &book;
        wiring.moments = &moments;
        wiring.folders = &folders;
        wiring.admins = &admins;
        wiring.position = std::make_shared<StillPosition>();
        wiring.battery = std::make_shared<NoBatteryLevel>();
        installStores(wiring);
        bootIm();
        ASSERT_TRUE(connectIm());
        bob = &startPeer(kStackBob);
    }

    void TearDown() override
    {
        nav.reset();
        ChatPageStack::TearDown();
        Preferences::setInstanceForTesting(nullptr);
        ui::links::setUrlLauncher(nullptr);
        ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
    }

    // The page of a conversation as the first route of a shown navigator,
    // once its first page of history is in.
    // tune: changes to the page's surroundings (its clock...).
    ui::chat::ChatPage& openChat(const openim::ConversationInfo& c,
                                 const std::function<void(ui::chat::ChatDeps&)>& tune = {})
    {
        ui::chat::ChatDeps deps = ui::chat::ChatDeps::fromIm(*im);
        deps.reports = &reports;
        if (tune)
            tune(deps);
        auto* page = new ui::chat::ChatPage(c, deps);
        nav = std::make_unique<ui::Navigator>(page);
        nav->resize(480, 760);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        EXPECT_TRUE(firstPageIn(*page));
        return *page;
    }

    // The chat with bob, once the chat list holds it.
    ui::chat::ChatPage& openBob(const std::function<void(ui::chat::ChatDeps&)>& tune = {})
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000)) << "the chat is not listed";
        return openChat(record().value_or(openim::ConversationInfo{}), tune);
    }

    // A one-to-one chat that may not be listed yet (nothing sent in it so far).
    static openim::ConversationInfo chatWith(const QString& peer)
    {
        openim::ConversationInfo c;
        c.conversationID = im::msg::singleConversationId(kStackAlice, peer);
        c.conversationType = 1;
        c.userID = peer;
        c.showName = peer.toUpper();
        return c;
    }

    static ui::message::TimelineView& list(ui::chat::ChatPage& page) { return *page.layoutView().list(); }

    // Waits until the page draws the message; false when it never does.
    static bool drawn(ui::chat::ChatPage& page, const QString& id, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return drawnIds(page).contains(id); }, ms);
    }

    // The viewport point at the centre of the row's nth zone of a kind.
    // The nth zone of a kind; for ZoneKind::Content, the nth of the content kind's part.
    static QPoint zoneAt(ui::chat::ChatPage& page, const QString& id, ui::message::ZoneKind kind, int nth = 0,
                         QLatin1String part = {})
    {
        page.state().flush();
        ui::message::TimelineView& view = list(page);
        view.scrollTo(view.model()->index(page.layoutView().model()->indexOf(id), 0));
        QCoreApplication::processEvents();
        const QModelIndex index = page.layoutView().model()->index(page.layoutView().model()->indexOf(id));
        const QRect rect = view.rowRect(id);
        const auto layout = view.messageDelegate()->layoutFor(index, rect.width());
        for (const ui::message::Zone& z : layout->zones)
            if (z.kind == kind && (part.isEmpty() || z.part == part) && nth-- == 0)
                return rect.topLeft() + z.rect.center().toPoint();
        ADD_FAILURE() << "no such zone in " << id.toStdString();
        return {};
    }

    // The viewport point over the first character of needle in the row's texts.
    static QPoint textAt(ui::chat::ChatPage& page, const QString& id, const QString& needle)
    {
        page.state().flush();
        ui::message::TimelineView& view = list(page);
        const QModelIndex index = page.layoutView().model()->index(page.layoutView().model()->indexOf(id));
        const QRect rect = view.rowRect(id);
        const auto layout = view.messageDelegate()->layoutFor(index, rect.width());
        for (const ui::message::TextBox& box : layout->texts) {
            const int at = int(box.layout->text().indexOf(needle));
            if (at < 0)
                continue;
            const QTextLine line = box.layout->lineForTextPosition(at);
            const qreal x = (line.cursorToX(at) + line.cursorToX(at + 1)) / 2;
            return rect.topLeft() + (box.pos + QPointF(x, line.y() + line.height() / 2)).toPoint();
        }
        ADD_FAILURE() << "no text holding " << needle.toStdString();
        return {};
    }

    static void tap(ui::chat::ChatPage& page, QPoint at)
    {
        QTest::mouseClick(list(page).viewport(), Qt::LeftButton, {}, at);
    }

    static void tapZone(ui::chat::ChatPage& page, const QString& id, ui::message::ZoneKind kind, int nth = 0,
                        QLatin1String part = {})
    {
        tap(page, zoneAt(page, id, kind, nth, part));
    }

    // Types a text into the page's composer and presses Enter.
    static void typeAndSend(ui::chat::ChatPage& page, const QString& text)
    {
        ui::composer::Composer* composer = page.wiring().composer();
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), text);
        QTest::keyClick(composer->field(), Qt::Key_Return);
    }

    // A right click on the row's bubble: its message menu.
    static ui::message::MessageMenuLayer* openMenu(ui::chat::ChatPage& page, const QString& id)
    {
        page.state().flush();
        ui::message::TimelineView& view = list(page);
        const QModelIndex index = page.layoutView().model()->index(page.layoutView().model()->indexOf(id));
        const QRect rect = view.rowRect(id);
        const QPoint at = rect.topLeft() + view.messageDelegate()->layoutFor(index, rect.width())->bubble.center().toPoint();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view.viewport(), &e);
        ui::message::MessageMenuLayer* layer = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (layer = page.window()->findChild<ui::message::MessageMenuLayer*>()) != nullptr; }, 5000))
            << "no message menu";
        return layer;
    }

    // The answers the open menu offers (the folded ones too).
    static QStringList menuAnswers(ui::message::MessageMenuLayer* layer)
    {
        QStringList out;
        if (!layer || !layer->card())
            return out;
        if (!layer->card()->unfolded())
            layer->card()->unfold(false);
        for (const auto& item : layer->card()->items())
            if (!item.answer.isEmpty())
                out << item.answer;
        return out;
    }

    // Opens the row's menu and clicks the entry with that answer; false when
    // the menu or the entry is not there.
    static bool choose(ui::chat::ChatPage& page, const QString& id, const QString& answer)
    {
        ui::message::MessageMenuLayer* layer = openMenu(page, id);
        if (!layer)
            return false;
        ui::message::MessageMenuCard* card = layer->card();
        if (!card->unfolded())
            card->unfold(false);
        for (const auto& item : card->items())
            if (item.answer == answer) {
                QTest::mouseClick(card, Qt::LeftButton, {}, item.rect.center().toPoint());
                return true;
            }
        layer->dismiss();
        return false;
    }

    // The top page of the navigator over the chat, or none.
    QWidget* pushedPage() const { return nav && nav->topPage() != nav->page(0) ? nav->topPage() : nullptr; }

    // Bob sends a message whose extension is ex; its client id.
    QString bobSends(QJsonObject message, const QJsonObject& ex = {})
    {
        if (!ex.isEmpty())
            message.insert("ex", QString::fromUtf8(QJsonDocument(ex).toJson(QJsonDocument::Compact)));
        const PeerResult r = bob->send(message, kStackAlice);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        return r.json().toObject().value("clientMsgID").toString();
    }

    // Alice's copy of the conversation on her own device, oldest first.
    QStringList aliceHistory(const QString& cid = kStackChat)
    {
        const openim::AdvancedMessage page = await(im->sdk().messageManager().getAdvancedHistoryMessageList(cid, QString(), 100), 30000);
        return idsOf(page.messageList.value_or(QList<openim::Message>()));
    }
};

} // namespace kesh::test
