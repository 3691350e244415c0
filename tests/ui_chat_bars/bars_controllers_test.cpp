// The search, pin and draft-translation controllers of the chat page over
// scripted servers, with the timers in the test's hand.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"
#include "src/im/tr.h"
#include "src/ui/chat/chat_pins.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/chat/chat_search_view.h"
#include "src/ui/chat/chat_translate.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat {
namespace {

using testing::FakeChat;
using test::await;

// A server of n hits for "apple", newest first, in pages of pageSize.
struct FakeSearchServer {
    int n = 0;
    int pageSize = 30;
    QList<std::pair<qint64, QString>> calls; // (cursor, query)
    bool fail = false;

    // A static coroutine that gets the server as a pointer and the query by value: a running
    // search keeps its own copies in the coroutine frame and does not depend on the lambda that
    // started it.
    static QCoro::Task<im::search::SearchPage> page(FakeSearchServer* s, qint64 cursor, QString query)
    {
        // Recorded before the failure check, so a refused request counts as a call too.
        s->calls.append({cursor, query});
        if (s->fail)
            throw std::runtime_error("search refused");
        im::search::SearchPage p;
        // A cursor is exclusive and 0 means from the newest. With n = 45 and pages of 30, cursor 0
        // gives seqs 45 to 16 and next = 16; cursor 16 then gives 15 to 1.
        const qint64 top = cursor == 0 ? s->n : cursor - 1; // seqs n..1
        for (qint64 seq = top; seq > 0 && seq > top - s->pageSize; --seq)
            p.messages << testing::text(QStringLiteral("h%1").arg(seq), testing::kBob, testing::at(int(seq)), 2, seq);
        // A next of 0 ends the search. It is given when the page is empty or has reached seq 1;
        // otherwise the last seq of this page becomes the cursor of the following one.
        p.next = p.messages.isEmpty() || p.messages.last().seq.value_or(0) <= 1 ? 0 : p.messages.last().seq.value_or(0);
        co_return p;
    }
    ChatSearch::Fetch fetch()
    {
        return [this](QString, qint64 cursor, QString query) { return page(this, cursor, query); };
    }
};

// The member order matters: the search is built from the state, the server and the timers above
// it, and being declared after them it is destroyed before them.
struct SearchPage {
    FakeChat chat;
    FakeSearchServer server;
    ChatPageState state{FakeChat::conversation(), chat.deps()};
    ChatSearch search{state, server.fetch(), chat.timers.factory()};
    QList<std::pair<QString, qint64>> shown;

    SearchPage()
    {
        search.setShow([this](QString id, qint64 seq) { shown.append({id, seq}); });
    }
    // One pass over the pending events is enough, as the scripted server answers without waiting
    // for a network or a clock.
    void settle() { QCoreApplication::processEvents(); }
};

TEST(ChatBarsSearch, TypingSearchesOnce350msAfterTheLastKeyAndTheActionKeyAtOnce)
{
    SearchPage p;
    p.server.n = 5;
    p.search.openSearch();
    p.search.textChanged(QStringLiteral("a"));
    p.search.textChanged(QStringLiteral("ap"));
    p.search.textChanged(QStringLiteral("app "));
    EXPECT_TRUE(p.server.calls.isEmpty());
    // Three keys leave a single armed timer, so a new key replaces the wait of the one before. The
    // query is read when the timer fires and trimmed: "app " is sent as "app".
    EXPECT_EQ(p.chat.timers.armed(), std::vector<int>{ChatSearch::kSearchDebounceMs});
    EXPECT_EQ(p.chat.timers.fire(ChatSearch::kSearchDebounceMs), 1);
    p.settle();
    ASSERT_EQ(p.server.calls.size(), 1);
    EXPECT_EQ(p.server.calls[0], (std::pair<qint64, QString>{0, QStringLiteral("app")}));
    EXPECT_TRUE(p.search.showResults());
    EXPECT_EQ(p.search.finder().hitCount(), 5);

    // The action key before the wait is over searches at once and cancels the wait.
    p.search.textChanged(QStringLiteral("apple"));
    p.search.submit();
    p.settle();
    EXPECT_EQ(p.server.calls.size(), 2);
    EXPECT_TRUE(p.chat.timers.armed().empty());
    // Again with the same query: the newest hit, as none is selected.
    p.search.submit();
    // Submitting an unchanged query moves to a hit instead of asking again: the call count below
    // stays at 2, and the result list gives way to the chat.
    ASSERT_EQ(p.shown.size(), 1);
    EXPECT_EQ(p.shown[0].first, QStringLiteral("h5"));
    EXPECT_FALSE(p.search.showResults());
    EXPECT_EQ(p.server.calls.size(), 2);

    // Clearing the field empties the pager 350 ms later; the label goes.
    ChatSearchNav nav(p.search);
    p.search.textChanged(QString());
    // The hits survive the clearing until the timer fires, so a field emptied and quickly refilled
    // does not drop them in between.
    EXPECT_EQ(p.search.finder().hitCount(), 5);
    p.chat.timers.fire(ChatSearch::kSearchDebounceMs);
    EXPECT_EQ(p.search.finder().hitCount(), 0);
    EXPECT_FALSE(p.search.showResults());
    EXPECT_EQ(nav.label()->text(), QString());
}

TEST(ChatBarsSearch, SteppingOlderLoadsTheNextPageFromTheLastLoadedHit)
{
    SearchPage p;
    // 45 hits in pages of 30 make one full page, seqs 45 to 16, and a last one with 15 to 1.
    p.server.n = 45;
    ChatSearchNav nav(p.search);
    p.search.textChanged(QStringLiteral("apple"));
    p.search.submit();
    p.settle();
    ASSERT_EQ(p.search.finder().hitCount(), 30);
    EXPECT_FALSE(nav.newerButton()->isEnabled()); // no selection
    // Results are indexed from the newest, so index i is the hit with seq 45 - i, and 29 is the
    // last one loaded so far.
    p.search.pickResult(29);
    EXPECT_EQ(p.shown.last().first, QStringLiteral("h16"));
    EXPECT_TRUE(nav.olderButton()->isEnabled()); // more pages may come
    // The label counts from 1, so index 29 reads as 30. The plus marks a total that may still
    // grow; it goes once the server has answered with next = 0.
    EXPECT_EQ(nav.label()->text(), QStringLiteral("30 / 30+"));
    // There is no loaded hit beyond index 29, so this step first fetches a page and then selects
    // its first hit, index 30.
    await(p.search.stepOlder());
    EXPECT_EQ(p.server.calls.size(), 2);
    EXPECT_EQ(p.server.calls[1].first, 16); // before the oldest loaded hit
    EXPECT_EQ(p.search.finder().hitCount(), 45);
    EXPECT_EQ(p.shown.last(), (std::pair<QString, qint64>{QStringLiteral("h15"), 15}));
    EXPECT_EQ(nav.label()->text(), QStringLiteral("31 / 45"));
    p.search.stepNewer();
    EXPECT_EQ(p.shown.last().first, QStringLiteral("h16"));
    // At the oldest hit of a finished search the older button is off.
    p.search.pickResult(44);
    EXPECT_FALSE(nav.olderButton()->isEnabled());
    EXPECT_TRUE(nav.newerButton()->isEnabled());
    const int before = int(p.shown.size());
    // With nothing older to load, the step completes without calling the show callback again.
    await(p.search.stepOlder());
    EXPECT_EQ(int(p.shown.size()), before);
    // The newest hit has nothing newer.
    p.search.pickResult(0);
    EXPECT_FALSE(nav.newerButton()->isEnabled());
}

TEST(ChatBarsSearch, KeysAndClosing)
{
    SearchPage p;
    p.server.n = 3;
    int opened = 0;
    // The signal also comes when the search is already open, which lets the view put the focus
    // back in the field; hence two signals for two presses.
    QObject::connect(&p.search, &ChatSearch::opened, &p.search, [&] { ++opened; });
    QKeyEvent find(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier);
    QKeyEvent findShift(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F, Qt::ControlModifier);
    // key() returns whether it used the event. Escape is left to others while the search is
    // closed, Ctrl+F counts only without further modifiers, and a key release does nothing.
    EXPECT_FALSE(p.search.key(&escape)); // not open
    EXPECT_FALSE(p.search.key(&findShift));
    EXPECT_FALSE(p.search.key(&release));
    EXPECT_TRUE(p.search.key(&find));
    EXPECT_TRUE(p.search.isOpen());
    EXPECT_TRUE(p.search.key(&find)); // again: the field takes the focus again
    EXPECT_EQ(opened, 2);
    p.search.textChanged(QStringLiteral("x"));
    p.search.submit();
    p.settle();
    // Closing resets more than the open flag: the query, the hits and a pending wait go as well,
    // so nothing can search after the bar is gone.
    EXPECT_TRUE(p.search.key(&escape));
    EXPECT_FALSE(p.search.isOpen());
    EXPECT_EQ(p.search.query(), QString());
    EXPECT_EQ(p.search.finder().hitCount(), 0);
    EXPECT_TRUE(p.chat.timers.armed().empty());
}

TEST(ChatBarsSearch, ResultsShowRetryAfterAFailureAndNoResultsWhenDone)
{
    SearchPage p;
    p.server.fail = true;
    ChatSearchResults results(p.search, ChatSearchResults::FaceOf{}, [](const openim::Message& m) { return m.textElem->content.value_or(QString()); });
    p.search.textChanged(QStringLiteral("apple"));
    p.search.submit();
    p.settle();
    auto* retry = results.findChild<QPushButton*>(QStringLiteral("chatSearchRetry"));
    ASSERT_NE(retry, nullptr);
    // The results widget is never shown in this test, so isVisible() would be false for all its
    // children. isHidden() tells whether the button itself was hidden.
    EXPECT_FALSE(retry->isHidden());
    // The server recovers before the click, and the retry repeats the stored query; nothing is
    // typed again. The empty answer then has to replace the failure state with the text for no
    // results.
    p.server.fail = false;
    p.server.n = 0;
    retry->click();
    p.settle();
    EXPECT_TRUE(retry->isHidden());
    EXPECT_EQ(results.findChild<QLabel*>(QStringLiteral("chatSearchState"))->text(), t(QStringLiteral("chatSearch.noResults")));
    p.server.n = 2;
    p.search.textChanged(QStringLiteral("text"));
    p.search.submit();
    p.settle();
    // Two rows for two hits: the search is finished, so no loading row is added.
    EXPECT_EQ(results.list()->count(), 2);
    // The match ignores case but keeps the spelling of the text, and the text is escaped around
    // the inserted span, so markup inside a message shows as plain characters.
    EXPECT_EQ(snippetHtml(QStringLiteral("A <b>Text</b>"), QStringLiteral("text"), QStringLiteral("#ff0000")),
              QStringLiteral("A &lt;b&gt;<span style=\"color:#ff0000; font-weight:600\">Text</span>&lt;/b&gt;"));
}

// ---- pins ----

im::Pin pinOf(const QString& id, qint64 seq, qint64 at, bool forAll)
{
    return im::Pin{id, seq, at, forAll};
}

QJsonObject pinReply(const QList<im::Pin>& pins, const QString& version, bool canPinAll = true)
{
    QJsonArray list;
    for (const im::Pin& p : pins)
        list.append(QJsonObject{{"clientMsgID", p.clientMsgID}, {"seq", p.seq}, {"at", p.at}, {"forAll", p.forAll}});
    // The reply carries the full list and says it is not the same, even if the client sends the
    // current version.
    return {{"same", false}, {"canPinAll", canPinAll}, {"version", version}, {"pins", list}};
}

struct PinServer {
    QList<im::Pin> pins;
    int version = 1;
    QStringList unpins; // "scope|all|id"
    QList<std::pair<QString, bool>> pinned;
    // When set, pin() throws with this number before it records anything, so pinned holds accepted
    // requests only.
    std::optional<int> limit;
    QStringList queries;

    static QCoro::Task<QJsonObject> query(PinServer* s, QString version)
    {
        s->queries << version;
        co_return pinReply(s->pins, QString::number(s->version));
    }
    static QCoro::Task<> unpin(PinServer* s, QString scope, bool all, QString id)
    {
        s->unpins << scope + QLatin1Char('|') + (all ? "all" : "one") + QLatin1Char('|') + id;
        co_return;
    }
    static QCoro::Task<> pin(PinServer* s, QString id, bool forAll)
    {
        if (s->limit)
            throw api::PinLimitException(*s->limit);
        s->pinned.append({id, forAll});
        co_return;
    }
    static QCoro::Task<std::optional<bool>> answer(std::optional<bool> a) { co_return a; }
    static QCoro::Task<bool> yes() { co_return true; }
    static QCoro::Task<std::optional<bool>> jumped(std::optional<bool> a) { co_return a; }
};

struct PinsPage {
    FakeChat chat;
    PinServer server;
    // True pins for both sides, false for the user alone, and an empty value means that the
    // question was cancelled.
    std::optional<bool> scopeAnswer = true;
    std::optional<message::PinScopeOptions> asked;
    QHash<QString, qint64> stored;
    QStringList jumps;
    QSet<QString> unreachable;
    // Held by pointer because they can only be built in the constructor body, once the history is
    // filled. The pins work on the state by reference, so they are declared after it and destroyed
    // first.
    std::unique_ptr<ChatPageState> state;
    std::unique_ptr<ChatPins> pins;

    explicit PinsPage(openim::ConversationInfo conv = FakeChat::conversation())
    {
        // Ten messages, m00000 to m00009, where the seq is the number in the id plus one. They are
        // put straight into the state, so no history load has to run first.
        chat.history = testing::texts(10);
        state = std::make_unique<ChatPageState>(conv, chat.deps());
        for (const openim::Message& m : chat.history)
            state->messages.append(m);
        ChatPinsDeps d;
        d.query = [this](QString, QString v) { return PinServer::query(&server, v); };
        d.unpin = [this](QString, QString scope, bool all, QString id) { return PinServer::unpin(&server, scope, all, id); };
        d.pin = [this](QString, QString id, qint64, bool forAll) { return PinServer::pin(&server, id, forAll); };
        d.askScope = [this](QString, message::PinScopeOptions o) {
            asked = o;
            return PinServer::answer(scopeAnswer);
        };
        d.confirm = [](QString, QString, bool) { return PinServer::yes(); };
        // An empty result means that the bar was never hidden, which differs from a stored time of
        // 0.
        d.readHide = [this](QString key) -> std::optional<qint64> {
            if (!stored.contains(key))
                return std::nullopt;
            return stored.value(key);
        };
        d.writeHide = [this](QString key, qint64 at) { stored.insert(key, at); };
        d.forBothOffered = [] { return true; };
        pins = std::make_unique<ChatPins>(*state, std::move(d));
        // The jump is recorded whether or not it succeeds; the answer tells the pins if the
        // message could be reached.
        pins->setJump([this](QString id, qint64) {
            jumps << id;
            return PinServer::jumped(!unreachable.contains(id));
        });
    }
    void refresh(bool full = true) { await(pins->refresh(full)); }
    QString barShows() const
    {
        const QList<im::Pin> shown = pins->shownPins();
        if (!pins->barOn())
            return QString();
        // The list may have become shorter since the index was set, so the index is clamped. The
        // barOn() check has to come first: with an empty list the upper bound would be -1, below
        // the lower one, which std::clamp does not allow.
        return shown[std::clamp(pins->barIndex(), 0, int(shown.size()) - 1)].clientMsgID;
    }
};

TEST(ChatBarsPins, TheBarCyclesThroughThePinsAndJumpsToEach)
{
    PinsPage p;
    p.server.pins = {pinOf("m00001", 2, 100, true), pinOf("m00004", 5, 200, false), pinOf("m00007", 8, 300, true)};
    p.refresh();
    EXPECT_EQ(p.barShows(), QStringLiteral("m00001"));
    // A tap jumps to the pin on show and then moves on. Four taps over three pins visit indexes 0,
    // 1, 2 and 0, which leaves the bar at index 1, m00004.
    for (int i = 0; i < 4; ++i)
        p.pins->tapBar();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.jumps, (QStringList{"m00001", "m00004", "m00007", "m00001"}));
    EXPECT_EQ(p.barShows(), QStringLiteral("m00004"));
    EXPECT_EQ(p.pins->pinnedIDs(), (QSet<QString>{"m00001", "m00004", "m00007"}));

    // A pin whose jump fails is skipped for the rest of the visit.
    p.unreachable.insert(QStringLiteral("m00004"));
    p.pins->tapBar();
    QCoreApplication::processEvents();
    EXPECT_EQ(p.pins->shownPins().size(), 2);
}

TEST(ChatBarsPins, AHiddenBarStaysHiddenUntilANewerPin)
{
    PinsPage p;
    p.server.pins = {pinOf("m00001", 2, 100, true)};
    p.refresh();
    ASSERT_TRUE(p.pins->barOn());
    p.pins->hideBar();
    EXPECT_FALSE(p.pins->barOn());
    const QString key = QStringLiteral("pin.hide.me.si_bob_me");
    // What is stored is the time of the pin, 100, and not the moment of hiding. A later pin is
    // compared with this value.
    EXPECT_EQ(p.stored.value(key), 100);

    // A page opened later reads the hidden-at time: still hidden.
    PinsPage reopened;
    reopened.stored = p.stored;
    reopened.server.pins = p.server.pins;
    // The stored time is read before the pins are fetched, so the bar does not come on for pins
    // that were already hidden.
    reopened.pins->loadHide();
    reopened.refresh();
    EXPECT_FALSE(reopened.pins->barOn());
    // A refresh with the same pins keeps it hidden; a newer pin shows it from the first pin.
    reopened.server.version = 2;
    reopened.refresh(false);
    EXPECT_FALSE(reopened.pins->barOn());
    // One more than the stored 100 is enough to count as newer. The bar then starts over at index
    // 0, the oldest pin, rather than at the one that brought it back.
    reopened.server.pins << pinOf("m00005", 6, 101, false);
    reopened.server.version = 3;
    reopened.refresh(false);
    EXPECT_TRUE(reopened.pins->barOn());
    EXPECT_EQ(reopened.pins->barIndex(), 0);
    EXPECT_EQ(reopened.barShows(), QStringLiteral("m00001"));
}

TEST(ChatBarsPins, WhichPinsAreShown)
{
    PinsPage p;
    // Loaded: seqs 2..10. A pin of seq 4 without its message was deleted; a seq 0 pin may lie further back.
    p.state->messages.removeFirst(); // oldest loaded seq is now 2
    // Five pins for five cases: m00002 is loaded and stays; seq 4 lies inside the loaded range but
    // has no message, so it goes; seq 0 gives no place to judge by, so it stays; m00005 and m00006
    // are dropped as revoked, one through the set of revoked ids and one through its message.
    p.server.pins = {pinOf("m00002", 3, 10, true), pinOf("gone", 4, 11, true), pinOf("far", 0, 12, true),
                     pinOf("m00005", 6, 13, true), pinOf("m00006", 7, 14, true)};
    p.state->revoked.insert(QStringLiteral("m00005"));
    // Index 5 instead of 6, because the first message was removed above.
    openim::Message& six = p.state->messages[5];
    ASSERT_EQ(six.clientMsgID, QStringLiteral("m00006"));
    six.contentType = 2101; // a revoke notice
    p.refresh();
    QStringList shown;
    for (const im::Pin& pin : p.pins->shownPins())
        shown << pin.clientMsgID;
    EXPECT_EQ(shown, (QStringList{"m00002", "far"}));
    // Once the oldest message is loaded, a pin whose message was not found is gone.
    p.state->atEnd = true;
    shown.clear();
    for (const im::Pin& pin : p.pins->shownPins())
        shown << pin.clientMsgID;
    EXPECT_EQ(shown, QStringList{"m00002"});
}

TEST(ChatBarsPins, UnpinningAMessageTheListDoesNotHoldAsksTheServerFirst)
{
    const struct {
        const char* name;
        QList<im::Pin> server;
        QStringList sent;
    } cases[] = {
        {"pinned for me only", {pinOf("m00003", 4, 50, false)}, {"self|one|m00003"}},
        {"pinned for both", {pinOf("m00003", 4, 50, true)}, {"all|one|m00003"}},
        {"not pinned at all", {}, {}},
    };
    for (const auto& c : cases) {
        // A new page for each case, so that the recorded requests of one case do not show up in
        // the next.
        PinsPage p;
        p.server.pins = c.server; // the page has not fetched them yet
        // The scope can only come from the server's list here: a pin for the user alone is removed
        // with "self", one for both with "all", and without a pin no request goes out.
        await(p.pins->unpin(QStringLiteral("m00003")));
        EXPECT_EQ(p.server.unpins, c.sent) << c.name;
    }
}

TEST(ChatBarsPins, PinningResetsTheBarAndAsksWithTheRightScope)
{
    PinsPage group(FakeChat::conversation());
    group.server.pins = {pinOf("m00001", 2, 100, true), pinOf("m00002", 3, 200, true)};
    group.refresh();
    // Moves the bar off its first pin; otherwise the reset to index 0 checked below could not be
    // told from a bar that never moved.
    group.pins->tapBar();
    EXPECT_EQ(group.pins->barIndex(), 1);
    // The scripted pin() only records the request, so the new pin is added to the server's list by
    // hand for any fetch that follows.
    group.server.pins << pinOf("m00008", 9, 300, false);
    group.scopeAnswer = false;
    await(group.pins->pin(group.state->messages[8]));
    EXPECT_EQ(group.server.pinned, (QList<std::pair<QString, bool>>{{"m00008", false}}));
    EXPECT_EQ(group.pins->barIndex(), 0);
    ASSERT_TRUE(group.asked);
    EXPECT_TRUE(group.asked->mayPinForAll); // the server said so
    EXPECT_FALSE(group.pins->hiddenAt());

    // The server's maximum has its own text.
    group.server.limit = 5;
    // The refusal has to end inside pin(): the await returns normally, and the number carried by
    // the exception ends up in the toast.
    await(group.pins->pin(group.state->messages[7]));
    EXPECT_EQ(group.chat.toasts.last(), t(QStringLiteral("chat.pin.tooMany"), {{QStringLiteral("n"), 5}}));
    // Cancelled: nothing is sent.
    group.server.limit.reset();
    group.scopeAnswer.reset();
    await(group.pins->pin(group.state->messages[6]));
    // Still only the first pin: neither the refused request nor the cancelled question added one.
    EXPECT_EQ(group.server.pinned.size(), 1);
}

// ---- draft translation ----

struct DraftPage {
    FakeChat chat;
    std::unique_ptr<im::Tr> tr;
    std::unique_ptr<ChatPageState> state;
    std::unique_ptr<ChatTranslate> translate;
    QStringList asked;
    // When set, a draft request stops after being recorded and stays open until the test completes
    // the gate; when empty, requests are answered without a wait.
    std::optional<OneShot<bool>> gate;

    static QCoro::Task<QJsonObject> draft(DraftPage* p, QString text, QString target)
    {
        // Counted at the start, so asked tells how many requests were sent, not how many were
        // answered.
        p->asked << text + QLatin1Char('>') + target;
        if (p->gate) {
            auto waiting = p->gate->wait();
            co_await std::move(waiting);
        }
        co_return QJsonObject{{"text", text.toUpper()}, {"via", "test"}};
    }

    DraftPage()
    {
        im::Tr::Deps d;
        d.appLang = [] { return QStringLiteral("en"); };
        tr = std::make_unique<im::Tr>(d);
        // Tr gets no settings calls here, only the application language, so its availability is
        // set by hand.
        tr->available = true;
        state = std::make_unique<ChatPageState>(FakeChat::conversation(), chat.deps());
        translate = std::make_unique<ChatTranslate>(*state, *tr, [this](QString text, QString target) { return draft(this, text, target); },
                                                    chat.timers.factory());
    }
};

TEST(ChatBarsTranslate, DraftsAreAskedOncePerPauseAndLateAnswersDropped)
{
    DraftPage p;
    // Closed: typing asks nothing.
    p.translate->draftSoon(QStringLiteral("hello"));
    EXPECT_TRUE(p.chat.timers.armed().empty());
    // Opening translates the present text after the pause; drafts go to zh-CN from English.
    p.translate->toggleDraft();
    EXPECT_EQ(p.chat.timers.fire(ChatTranslate::kDraftWaitMs), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.asked, QStringList{"hello>zh-CN"});
    EXPECT_EQ(p.translate->previewText(), QStringLiteral("HELLO"));
    // A trailing space is the same trimmed text: nothing more.
    p.translate->draftSoon(QStringLiteral("hello "));
    EXPECT_TRUE(p.chat.timers.armed().empty());
    // Cleared while a request runs: the late answer is dropped.
    p.gate.emplace();
    p.translate->draftSoon(QStringLiteral("hello world"));
    p.chat.timers.fire(ChatTranslate::kDraftWaitMs);
    EXPECT_TRUE(p.translate->drafting());
    // Clearing the text comes before the gate is completed, so the answer for "hello world"
    // arrives when its text is no longer the draft. The second request was sent, yet its result
    // must not appear.
    p.translate->draftSoon(QString());
    p.gate->complete(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(p.asked.size(), 2);
    EXPECT_FALSE(p.translate->draftResult());
    EXPECT_EQ(p.translate->previewText(), t(QStringLiteral("translate.composeHint")));
}

TEST(ChatBarsTranslate, TheBlockUnderABubble)
{
    // The entry holds the source text, the state and the translation. The two flags of
    // trBlockFor() stand for the mode that shows only the translation and for a caption.
    const im::TrEntry done{QStringLiteral("hola"), im::TrState::done, QStringLiteral("hello"), false};
    const TrBlock plain = trBlockFor(done, false, false);
    EXPECT_EQ(plain.kind, TrBlock::Kind::done);
    EXPECT_EQ(plain.text, QStringLiteral("hello"));
    EXPECT_TRUE(plain.fixLink);
    // In "only" mode the bubble shows the translation; the block keeps the link.
    const TrBlock only = trBlockFor(done, true, false);
    EXPECT_TRUE(only.text.isEmpty());
    EXPECT_TRUE(only.fixLink);
    // A caption's translation has no correction link.
    EXPECT_FALSE(trBlockFor(done, false, true).fixLink);
    EXPECT_EQ(trBlockFor(im::TrEntry{QStringLiteral("x"), im::TrState::loading, {}, false}, false, false).kind,
              TrBlock::Kind::loading);
    EXPECT_EQ(trBlockFor(im::TrEntry{QStringLiteral("x"), im::TrState::failed, {}, false}, false, false).kind,
              TrBlock::Kind::failed);
    EXPECT_EQ(trBlockFor(std::nullopt, false, false).kind, TrBlock::Kind::none);
}

} // namespace
} // namespace kesh::ui::chat
