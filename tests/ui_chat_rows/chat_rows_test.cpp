/*
 * Drives a ChatPage over a fake chat and checks what ends up in its timeline rows and their
 * layouts. A test fills the history, opens the page, hands ChatRows its sources or publishes an
 * event, and flushes the page state; then it reads row data, drawn texts and tap zones by message
 * id. Changes reach the model through state().flush(), so a read before it may still see the old
 * rows. Lookups that run as coroutines are awaited with qWaitFor, since their answers arrive
 * through the event loop.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/im/bots/bot_peers.h"
#include "src/im/forward/forward_names.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_viewport.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/post/seen_marks.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

using message::MessageRow;
using message::TimelineModel;

// A message of the peer carrying a forwarded-from origin in its "ex".
openim::Message forwardedBy(const QString& id, const char* key, const QJsonObject& origin, int minute)
{
    // The origin is stored as a sender could write it, as compact JSON under the given key, e.g.
    // {"fromUser":{"id":"alice","name":"Mallory"}}; nothing vouches for the name in it.
    openim::Message m = text(id, kBob, at(minute));
    m.ex = QString::fromUtf8(QJsonDocument(QJsonObject{{QLatin1String(key), origin}}).toJson(QJsonDocument::Compact));
    return m;
}

// Trusted records: one real user who lets forwards show the name, one real
// channel; every other id does not resolve.
forward::ForwardNames::Sources trusted()
{
    forward::ForwardNames::Sources s;
    // The id is taken by value, so the coroutine frame owns its copy and does not depend on the
    // caller's string.
    s.channelName = [](QString id) -> QCoro::Task<std::optional<QString>> {
        co_return id == QLatin1String("ch-real") ? std::optional<QString>(QStringLiteral("Real Channel")) : std::nullopt;
    };
    s.userName = [](QString id) -> QCoro::Task<std::optional<QString>> {
        co_return id == QLatin1String("alice") ? std::optional<QString>(QStringLiteral("Alice")) : std::nullopt;
    };
    s.nameShown = [](QString id) -> QCoro::Task<bool> { co_return id == QLatin1String("alice"); };
    return s;
}

// Holds the fake chat and the page under test, with helpers that go from a message id to what the
// page made of it.
class ChatRowsTest : public ::testing::Test {
protected:
    // chat.history has to be filled before this call, because the wait compares the loaded
    // messages with its size. A failing ASSERT leaves only this function, not the test that called
    // it.
    void open(openim::ConversationInfo conversation)
    {
        page = std::make_unique<ChatPage>(std::move(conversation), chat.deps());
        page->resize(700, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Loading ends later in the event loop. The count is tested beside the flag, so a page
        // that has not begun to load does not pass for a finished one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state().loading && state().messages.size() == chat.history.size(); }, 5000));
        state().flush();
    }
    ChatPageState& state() { return page->state(); }
    TimelineModel& model() { return *page->layoutView().model(); }
    message::TimelineView& list() { return *page->layoutView().list(); }
    const MessageRow& row(const QString& id)
    {
        // EXPECT is used because ASSERT needs a function returning void; a missing id therefore
        // records a failure and goes on with an empty row. Treat the returned reference as good
        // until the next flush and ask again after it.
        const MessageRow* r = model().rowAt(model().indexOf(id));
        EXPECT_NE(r, nullptr) << id.toStdString();
        static const MessageRow none;
        return r ? *r : none;
    }
    std::shared_ptr<const message::RowLayout> layout(const QString& id)
    {
        const QModelIndex index = model().index(model().indexOf(id));
        return list().messageDelegate()->layoutFor(index, list().viewport()->width());
    }
    // Every text drawn in a row, header lines included.
    QString drawn(const QString& id)
    {
        const auto l = layout(id);
        QStringList out;
        for (const message::TextBox& box : l->texts)
            out.append(box.layout->text());
        // Forwarded-from lines are pieces with a label, not text boxes. Without this loop a check
        // that a forged name is not drawn would pass without looking at the line that could hold
        // it.
        for (const message::Piece& p : l->pieces)
            if (p.kind == message::PieceKind::Forward)
                out.append(p.label);
        return out.join(QLatin1Char('|'));
    }
    void clickRow(const QString& id, QPointF local)
    {
        // Scrolling comes first, because rowRect is in viewport coordinates and a click on a row
        // outside the viewport would miss it. local is measured from the row's top-left corner.
        list().scrollTo(model().index(model().indexOf(id)));
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().rowRect(id).topLeft() + local.toPoint());
    }

    // Declared before the page and so destroyed after it, as the page is built on chat.deps().
    FakeChat chat;
    std::unique_ptr<ChatPage> page;
};

TEST_F(ChatRowsTest, ForgedForwardNamesNeverReachTheRows)
{
    chat.history = {
        forwardedBy(QStringLiteral("f1"), "fromUser", {{"id", "alice"}, {"name", "Mallory"}}, 1),
        forwardedBy(QStringLiteral("f2"), "fromChannel", {{"id", "ch-real"}, {"name", "Fake News"}}, 2),
        forwardedBy(QStringLiteral("f3"), "fromChannel", {{"id", "ch-ghost"}, {"name", "Official Giveaway"}, {"username", "phish"}}, 3),
        forwardedBy(QStringLiteral("f4"), "fromUser", {{"id", "ghost"}, {"name", "Bank Support"}}, 4),
    };
    open(FakeChat::conversation());
    forward::ForwardNames names(trusted());
    ChatRows::Sources sources;
    sources.forwardNames = &names;
    ChatRows::of(state()).setSources(sources);
    state().flush();
    // Until the records answer, every line is the anonymous one, without a tap.
    for (const char* raw : {"f1", "f2", "f3", "f4"}) {
        const QString id = QString::fromLatin1(raw);
        ASSERT_TRUE(row(id).decor.forward.has_value()) << id.toStdString();
        EXPECT_EQ(row(id).decor.forward->kind, forward::ForwardLine::Kind::Hidden) << id.toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Flushing inside the predicate applies answers as they come in. The known checks
            // include both ghosts, whose answer is an empty record; without them f3 and f4 could
            // be judged Hidden merely because they were still pending.
            state().flush();
            return names.userKnown(QStringLiteral("alice")) && names.channelKnown(QStringLiteral("ch-real"))
                   && names.channelKnown(QStringLiteral("ch-ghost")) && names.userKnown(QStringLiteral("ghost"))
                   && row(QStringLiteral("f2")).decor.forward->kind == forward::ForwardLine::Kind::Channel;
        },
        5000));
    state().flush();

    struct Case {
        const char* id;
        forward::ForwardLine::Kind kind;
        const char* shown;  // a name that must be drawn, or empty
        const char* forged; // the name the sender wrote, never drawn
        bool tappable;
    };
    const Case cases[] = {
        {"f1", forward::ForwardLine::Kind::User, "Alice", "Mallory", true},
        {"f2", forward::ForwardLine::Kind::Channel, "Real Channel", "Fake News", true},
        // An unknown channel keeps its tap: the server is asked about the id.
        {"f3", forward::ForwardLine::Kind::Hidden, "", "Official Giveaway", true},
        {"f4", forward::ForwardLine::Kind::Hidden, "", "Bank Support", false},
    };
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        const auto& line = row(id).decor.forward;
        ASSERT_TRUE(line.has_value()) << c.id;
        EXPECT_EQ(line->kind, c.kind) << c.id;
        EXPECT_FALSE(drawn(id).contains(QString::fromUtf8(c.forged))) << c.id;
        // An empty literal starts with its terminator, so this is false for f3 and f4, which must
        // show the anonymous line's text instead.
        if (*c.shown)
            EXPECT_TRUE(drawn(id).contains(QString::fromUtf8(c.shown))) << c.id;
        else
            EXPECT_TRUE(drawn(id).contains(t(QStringLiteral("forward.hidden")))) << c.id;
        const auto l = layout(id);
        // The tap is judged apart from the kind, since f3 and f4 are both Hidden and yet differ in
        // it.
        const bool zone = std::any_of(l->zones.cbegin(), l->zones.cend(),
                                      [](const message::Zone& z) { return z.kind == message::ZoneKind::Forward; });
        EXPECT_EQ(zone, c.tappable) << c.id;
    }
}

TEST_F(ChatRowsTest, BotPayloadWithLinkButtonsFromAPersonIsPlainText)
{
    const QJsonArray keyboard{QJsonArray{QJsonObject{{"text", "Claim prize"}, {"url", "https://evil.example/claim"}}}};
    const QJsonObject payload{{"type", "kesh.bot"}, {"text", "You won! Press the button"}, {"keyboard", keyboard}};
    openim::Message m = text(QStringLiteral("b1"), kBob, at(1));
    // The body of a custom message sits in customElem; textElem is cleared so that the text shown
    // can come from the payload alone.
    m.contentType = 110;
    m.textElem.reset();
    m.customElem.emplace().data = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
    chat.history = {m};
    // bob is a person: the profile source knows no bot of that id.
    bots::BotPeers peers([](QString) -> QCoro::Task<std::optional<api::BotProfile>> { co_return std::nullopt; });
    open(FakeChat::conversation());
    model().setBotPeers(&peers);
    // The plain text is filled in after the bot lookup has answered, hence the wait. A row without
    // it reads as an empty string, which keeps the predicate polling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row(QStringLiteral("b1")).botPlainText.value_or(QString()).isEmpty(); }, 5000));

    EXPECT_FALSE(row(QStringLiteral("b1")).bot.has_value());
    EXPECT_EQ(model().index(model().indexOf(QStringLiteral("b1"))).data(TimelineModel::KindRole).toString(), QStringLiteral("text"));
    const auto l = layout(QStringLiteral("b1"));
    // A button would leave two traces, a drawn piece and a tap zone; checking both also catches
    // one that is invisible yet clickable.
    EXPECT_TRUE(std::none_of(l->pieces.cbegin(), l->pieces.cend(),
                             [](const message::Piece& p) { return p.part == QLatin1String("button"); }));
    EXPECT_TRUE(std::none_of(l->zones.cbegin(), l->zones.cend(),
                             [](const message::Zone& z) { return z.part == QLatin1String("button"); }));
    EXPECT_TRUE(drawn(QStringLiteral("b1")).contains(QStringLiteral("You won! Press the button")));
    EXPECT_FALSE(drawn(QStringLiteral("b1")).contains(QStringLiteral("Claim prize")));
    // peers is a local and dies before the fixture's page, so the model has to let go of it here.
    model().setBotPeers(nullptr);
}

TEST_F(ChatRowsTest, FailureLinesHighlightAndBubbleLimitComeFromThePage)
{
    chat.history = {text(QStringLiteral("a1"), kBob, at(1), 2, 1), text(QStringLiteral("a2"), kMe, at(2), 2, 2)};
    open(FakeChat::conversation());
    ChatRows::Sources sources;
    // bubbleMaxFor turns 1200 into 560 and 700 into 490, so the 560 checked below shows that the
    // limit follows this width and not the page's own 700 pixels.
    sources.windowWidth = [] { return 1200; };
    ChatRows::of(state()).setSources(sources);
    openim::Message refused = text(QStringLiteral("a3"), kMe, at(3), 1);
    openim::Message held = text(QStringLiteral("a4"), kMe, at(4), 1);
    state().messages.append(refused);
    state().messages.append(held);
    state().rebuild();
    state().flush();
    chat.failed.publish({refused, QStringLiteral("blocked by the peer")});
    // Without a reason the row gets the general hold text; with one, as for a3, the reason is set
    // into the sendFailedErr text.
    chat.failed.publish({held, std::nullopt});
    state().flush();

    EXPECT_EQ(row(QStringLiteral("a3")).decor.failure,
              t(QStringLiteral("app.chat.chatPage.sendFailedErr"), {{QStringLiteral("reason"), QStringLiteral("blocked by the peer")}}));
    EXPECT_EQ(row(QStringLiteral("a4")).decor.failure, t(QStringLiteral("app.chat.chatPage.sendFailedHold")));
    EXPECT_EQ(row(QStringLiteral("a1")).decor.failure, QString());
    EXPECT_EQ(row(QStringLiteral("a1")).decor.bubbleMax, 560);
    // One-to-one chats have no avatar slot.
    EXPECT_FALSE(row(QStringLiteral("a1")).decor.avatarSlot);

    // Id and flag work together: turning the flag off below clears the tint although the id stays
    // set.
    state().highlighted = QStringLiteral("a1");
    state().highlight = true;
    state().rebuild();
    state().flush();
    EXPECT_TRUE(row(QStringLiteral("a1")).decor.highlighted);
    EXPECT_FALSE(row(QStringLiteral("a2")).decor.highlighted);
    state().highlight = false;
    state().rebuild();
    state().flush();
    EXPECT_FALSE(row(QStringLiteral("a1")).decor.highlighted);

    // A tap on the failed bubble asks for the message menu at the page's centre.
    QSignalSpy menu(&list(), &message::TimelineView::menuRequested);
    // The click lands on the bubble's centre, yet the position reported with the id is the page's
    // centre in global coordinates, so the two must not be mixed up.
    clickRow(QStringLiteral("a3"), layout(QStringLiteral("a3"))->bubble.center());
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toString(), QStringLiteral("a3"));
    EXPECT_EQ(menu.at(0).at(1).toPoint(), page->mapToGlobal(page->rect().center()));
}

TEST_F(ChatRowsTest, GroupRowsGetAvatarsAndSelectionModeTogglesPicks)
{
    openim::ConversationInfo group;
    group.conversationID = QStringLiteral("sg_team");
    group.conversationType = 3;
    group.groupID = QStringLiteral("team");
    group.showName = QStringLiteral("Team");
    auto groupText = [](const QString& id, const QString& from, int minute) {
        openim::Message m = text(id, from, at(minute), 2, minute);
        m.sessionType = 3;
        m.groupID = QStringLiteral("team");
        m.recvID.reset();
        m.senderNickname = from == kMe ? QStringLiteral("Me") : QStringLiteral("Ann");
        return m;
    };
    // g1 and g2 form one run of the same sender. Both keep the slot, but the picture stands beside
    // g2, the last of the run.
    chat.history = {groupText(QStringLiteral("g1"), QStringLiteral("ann"), 1), groupText(QStringLiteral("g2"), QStringLiteral("ann"), 2),
                    groupText(QStringLiteral("g3"), kMe, 3)};
    open(group);
    ChatRows::of(state()).setSources({});
    state().flush();
    EXPECT_TRUE(row(QStringLiteral("g1")).decor.avatarSlot);
    EXPECT_FALSE(row(QStringLiteral("g1")).decor.avatar);
    EXPECT_TRUE(row(QStringLiteral("g2")).decor.avatar);
    EXPECT_EQ(row(QStringLiteral("g2")).decor.avatarID, QStringLiteral("ann"));
    EXPECT_FALSE(row(QStringLiteral("g3")).decor.avatarSlot); // mine

    // Selection mode as the message menu's "select" starts it, with no row picked.
    ChatRows& rows = ChatRows::of(state());
    ChatActions& actions = page->wiring().menus()->actions();
    actions.select(QStringLiteral("g1"));
    // Toggling the id that select was just called for takes it out again, so the mode is on with
    // an empty set. The tap on g2 then has to give exactly {g2}.
    actions.togglePick(QStringLiteral("g1"));
    state().flush();
    EXPECT_TRUE(row(QStringLiteral("g1")).selecting);
    // Six pixels in from the row's corner is outside the bubble, which shows that the row as a
    // whole takes the tap.
    clickRow(QStringLiteral("g2"), QPointF(6, 6));
    state().flush();
    EXPECT_EQ(rows.picked(), QSet<QString>{QStringLiteral("g2")});
    EXPECT_TRUE(row(QStringLiteral("g2")).selected);
    clickRow(QStringLiteral("g2"), QPointF(6, 6));
    state().flush();
    EXPECT_TRUE(rows.picked().isEmpty());
    rows.setSelecting(false);
    state().flush();
    EXPECT_FALSE(row(QStringLiteral("g1")).selecting);
}

TEST_F(ChatRowsTest, RevokeNoticeOffersItsTextBackAndPinTipsJump)
{
    openim::Message tip = text(QStringLiteral("p1"), kBob, at(2));
    tip.contentType = 110;
    tip.textElem.reset();
    tip.customElem.emplace().data = QStringLiteral(R"({"type":"kesh.pin","id":"a1","seq":1,"op":"pin"})");
    chat.history = {text(QStringLiteral("a1"), kBob, at(1), 2, 1), tip};
    open(FakeChat::conversation());
    QHash<QString, QString> stored{{QStringLiteral("a1"), QStringLiteral("words to send again")}};
    ChatRows::Sources sources;
    // nullopt says that no text is kept for the id. a1 has one, so its notice is expected to carry
    // the re-edit action.
    sources.reEditText = [&stored](const QString& id) -> std::optional<QString> {
        return stored.contains(id) ? std::optional<QString>(stored.value(id)) : std::nullopt;
    };
    ChatRows::of(state()).setSources(sources);
    openim::RevokedInfo info;
    info.clientMsgID = QStringLiteral("a1");
    info.revokerID = kMe;
    // Published with the page already open, so the loaded a1 has to turn from a message row into a
    // service row under the same id.
    chat.revoked.publish(info);
    state().flush();
    EXPECT_EQ(row(QStringLiteral("a1")).kind, MessageRow::Kind::Service);
    EXPECT_EQ(row(QStringLiteral("a1")).decor.action, t(QStringLiteral("chat.reEdit")));
    EXPECT_FALSE(row(QStringLiteral("a1")).text.isEmpty());
    EXPECT_TRUE(row(QStringLiteral("p1")).decor.tapLine);
    EXPECT_FALSE(row(QStringLiteral("p1")).text.isEmpty());

    // The notice's action puts the text back in the composer.
    const auto notice = layout(QStringLiteral("a1"));
    // The zone is looked for but not clicked; the effect of the action is tested by the direct
    // call below.
    const auto action = std::find_if(notice->zones.cbegin(), notice->zones.cend(),
                                     [](const message::Zone& z) { return z.kind == message::ZoneKind::PillAction; });
    ASSERT_NE(action, notice->zones.cend());
    // Without an IM service the page keeps the text to the wiring's reEdit.
    page->wiring().reEdit(stored.value(QStringLiteral("a1")));
    EXPECT_EQ(state().composerText, QStringLiteral("words to send again"));

    // Selection mode turns the pin tip's jump off.
    ChatRows::of(state()).setSelecting(true);
    state().flush();
    EXPECT_FALSE(row(QStringLiteral("p1")).decor.tapLine);
}

TEST_F(ChatRowsTest, ViewportReportsRowsEnteringAndLeavingAndRegistersVisiblePosts)
{
    chat.history = texts(38); // one page, several screens
    open(FakeChat::conversation());
    ChatViewport* tracker = page->wiring().viewport();
    ASSERT_NE(tracker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tracker->visible().isEmpty(); }, 5000));
    const QStringList shown = tracker->visible();
    // The list opens at the newest rows.
    EXPECT_TRUE(shown.contains(QStringLiteral("m00037")));
    EXPECT_FALSE(shown.contains(QStringLiteral("m00000")));

    // Spied on from here, so rows reported while the page was opening do not count as entering.
    QSignalSpy entered(tracker, &ChatViewport::entered);
    QSignalSpy left(tracker, &ChatViewport::left);
    list().scrollToTop();
    ASSERT_TRUE(entered.wait(5000));
    QStringList in, out;
    // Rows may be reported over several signals, each with a list of ids, so the lists are joined
    // before they are searched.
    for (const auto& args : std::as_const(entered))
        in += args.at(0).toStringList();
    for (const auto& args : std::as_const(left))
        out += args.at(0).toStringList();
    EXPECT_TRUE(in.contains(QStringLiteral("m00000")));
    EXPECT_TRUE(out.contains(QStringLiteral("m00037")));
    // Every row reported now is on screen, and only those.
    const QRect area = list().viewport()->rect();
    for (const QString& key : tracker->visible())
        EXPECT_TRUE(list().rowRect(key).intersects(area)) << key.toStdString();

    // Visible posts (here: every row with a seq) are registered with the seen marks.
    post::SeenMarks marks;
    // A seq of 0 stands for a row that is not a post; the count below leaves such rows out by the
    // same rule, seq >= 1.
    tracker->trackPosts(&marks, [](const MessageRow& r) { return r.message.seq.value_or(0); });
    // Counted anew at each call, as the visible rows change with scrolling; the marks must agree
    // with it at the top and again at the bottom.
    const auto posts = [&] {
        int n = 0;
        for (const QString& key : tracker->visible())
            n += model().rowAt(model().indexOf(key))->message.seq.value_or(0) >= 1 ? 1 : 0;
        return n;
    };
    EXPECT_GT(posts(), 3);
    EXPECT_EQ(marks.size(), posts());
    QList<qint64> seen;
    // sweep gets the viewport's rect in global coordinates. With the list at its top, seq 1 lies
    // inside it and seq 38, the newest, far below.
    marks.sweep(QRect(list().viewport()->mapToGlobal(QPoint(0, 0)), list().viewport()->size()),
                [&](qint64 seq) { seen.append(seq); });
    EXPECT_TRUE(seen.contains(1));
    EXPECT_FALSE(seen.contains(38));
    list().scrollToBottom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tracker->visible().contains(QStringLiteral("m00037")); }, 5000));
    // Had the marks of rows that scrolled away stayed, the size would now exceed the number of
    // visible posts.
    EXPECT_EQ(marks.size(), posts());
}

} // namespace
} // namespace kesh::ui::chat::testing
