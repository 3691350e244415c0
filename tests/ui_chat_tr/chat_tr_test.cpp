/*
 * Tests message translation on a chat page, with a scripted translation server and hand-fired
 * timers in place of the real ones. open() loads the page on a fake chat and then builds the
 * translation objects on the page's state, so it has to run before any other helper. The tests act
 * through menu entries, clicks on drawn zones and scrolling, then compare the row layouts with
 * what the fake server recorded. Batched requests wait for chat.timers.fire(), so a test decides
 * when a batch goes out. Page state is flushed before a layout is read, which shown() and layout()
 * do themselves.
 */
#include <QApplication>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/tr.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_menu_wiring.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_tr_rows.h"
#include "src/ui/chat/chat_translate.h"
#include "src/ui/chat/chat_viewport.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/widgets/err_text.h"
#include "src/util/one_shot.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

using message::PieceKind;
using message::RowTranslation;
using message::ZoneKind;

// The translation server: every request recorded; each message answered
// "EN <id>" unless the test holds, fails or overrides it.
struct FakeTrServer {
    // One entry per request, not per message: a batch of three messages is one Call with three
    // ids, which lets a test tell batching from repeated asking.
    struct Call {
        QString target, trigger;
        QStringList ids;
    };
    QList<Call> calls;
    // Keyed by message id. An entry replaces the whole default answer, so it has to bring its own
    // status, text and via.
    QHash<QString, QJsonObject> answers;
    bool fails = false;
    // While set, a message request is recorded and then waits here until the test completes the
    // gate. Drafts and corrections do not look at it.
    std::optional<OneShot<bool>> gate;
    // Texts translated without a message id, such as captions. They are not added to calls.
    QStringList drafts;
    // Corrections: (clientMsgID, seq, target, fix).
    QList<std::tuple<QString, qint64, QString, QString>> fixes;
    // Kept apart from fails, so that a correction can be refused while translations still succeed.
    bool fixFails = false;
};

// The request is recorded before the gate and before the failure, so a test sees held and refused
// requests too. fails is read after the gate, so its value at the time of release decides. The
// arguments are taken by value because the coroutine may still be waiting when its caller has
// returned.
QCoro::Task<QList<QJsonObject>> trServerAnswer(FakeTrServer* s, QString target, QString trigger,
                                               QList<std::pair<QString, qint64>> items)
{
    FakeTrServer::Call call{target, trigger, {}};
    for (const auto& item : items)
        call.ids << item.first;
    s->calls << call;
    if (s->gate) {
        auto waiting = s->gate->wait();
        co_await std::move(waiting);
    }
    if (s->fails)
        throw std::runtime_error("translation refused");
    QList<QJsonObject> out;
    for (const auto& item : items) {
        // The id is inserted after the answer is chosen, so an override need not name it. Without
        // an override, b1 gets the text "EN b1" with via "mt".
        QJsonObject o = s->answers.value(item.first, QJsonObject{{"status", "ok"}, {"text", "EN " + item.first}, {"via", "mt"}});
        o.insert(QStringLiteral("clientMsgID"), item.first);
        out << o;
    }
    co_return out;
}

QCoro::Task<QJsonObject> trServerDraft(FakeTrServer* s, QString text)
{
    s->drafts << text;
    if (s->fails)
        throw std::runtime_error("translation refused");
    co_return QJsonObject{{"text", "EN " + text}, {"via", "mt"}};
}

// The correction is recorded before it can be refused, so a failed one still counts in fixes.
QCoro::Task<QJsonValue> trServerFix(FakeTrServer* s, QString id, qint64 seq, QString target, QString fix)
{
    s->fixes.append({id, seq, target, fix});
    if (s->fixFails)
        throw std::runtime_error("correction refused");
    co_return QJsonValue(QJsonObject{});
}

// The minute also sets the seq: b1 at minute 1 has seq 101, the number the correction test expects
// to reach the server.
openim::Message fromBob(const QString& id, int minute) { return text(id, kBob, at(minute), 2, minute + 100); }

// Starts from a text message and turns it into a picture: the text element is removed, so the
// words are found in the JSON of ex alone. The caption is pasted into that JSON unescaped, so it
// must hold no quotes or backslashes.
openim::Message captioned(const QString& id, const QString& from, int minute, const QString& caption)
{
    openim::Message m = text(id, from, at(minute), 2, minute + 100);
    m.contentType = 102;
    m.textElem.reset();
    auto& p = m.pictureElem.emplace();
    auto& src = p.sourcePicture.emplace();
    src.width = 400;
    src.height = 300;
    m.ex = QStringLiteral("{\"caption\":\"%1\"}").arg(caption);
    return m;
}

class ChatTrTest : public ::testing::Test {
protected:
    void open(QList<openim::Message> history)
    {
        chat.history = std::move(history);
        im::Tr::Deps d;
        // The fixed language is the target the correction test expects.
        d.appLang = [] { return QStringLiteral("en"); };
        // Switching automatic translation finishes at once, with nothing stored.
        d.putAuto = [](QString, bool) -> QCoro::Task<> { co_return; };
        d.translator.translateMessages = [this](QString, QString target, QString trigger,
                                                QList<std::pair<QString, qint64>> items) {
            return trServerAnswer(&server, target, trigger, items);
        };
        d.translator.translateDraft = [this](QString text, QString) { return trServerDraft(&server, text); };
        // The translator gets the fake chat's timers, so a batch stays pending until the test
        // fires its delay.
        d.translator.timers = chat.timers.factory();
        tr = std::make_unique<im::Tr>(d);
        tr->available = true;
        page = std::make_unique<ChatPage>(FakeChat::conversation(), chat.deps());
        page->resize(700, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Waits for the whole history, so a test's messages must all fit in what the page loads on
        // opening; the longest here has 36.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state().loading && state().messages.size() == chat.history.size(); }, 5000));
        translate = std::make_unique<ChatTranslate>(
            state(), *tr, [this](QString text, QString) { return trServerDraft(&server, text); }, chat.timers.factory());
        ChatTrRows::Deps deps;
        // The question opens the real dialog over the page, which answerFix() then operates, while
        // the answer goes to the fake server.
        deps.askFix = [this](QString current) { return askTranslationFix(page.get(), current); };
        deps.correct = [this](QString, QString id, qint64 seq, QString target, QString fix) {
            return trServerFix(&server, id, seq, target, fix);
        };
        rows = std::make_unique<ChatTrRows>(state(), *translate, *tr, &list(), page->wiring().viewport(), deps);
        // Hooks the translation entries into the page's own message menu, which menuIDs() and
        // runMenu() go through.
        rows->installMenu(actions().seams());
        state().flush();
    }
    void TearDown() override
    {
        // Taken down against the order of building: rows was made from translate and the page's
        // list and viewport, and translate from the page's state. tr outlives all three, as it
        // goes with the fixture.
        rows.reset();
        translate.reset();
        page.reset();
    }

    ChatPageState& state() { return page->state(); }
    message::TimelineModel& model() { return *page->layoutView().model(); }
    message::TimelineView& list() { return *page->layoutView().list(); }
    ChatActions& actions() { return page->wiring().menus()->actions(); }
    // The id must be in the timeline, since at() does not accept the -1 of a failed lookup. The
    // result is a copy, so later changes to the list do not touch it.
    openim::Message message(const QString& id) { return state().messages.at(state().timeline().indexOf(id)); }
    // An empty result has two causes: a row without a translation, which is a valid answer, and a
    // missing row, which also fails the test through EXPECT_NE.
    std::optional<RowTranslation> shown(const QString& id)
    {
        state().flush();
        const message::MessageRow* r = model().rowAt(model().indexOf(id));
        EXPECT_NE(r, nullptr) << id.toStdString();
        return r ? r->translation : std::nullopt;
    }
    // Asks the list's delegate for the layout at the viewport's current width, so the checks look
    // at what a row would draw without comparing pixels.
    std::shared_ptr<const message::RowLayout> layout(const QString& id)
    {
        state().flush();
        const QModelIndex index = model().index(model().indexOf(id));
        return list().messageDelegate()->layoutFor(index, list().viewport()->width());
    }
    // Keeps the layout's order, on which the tests rely to find the original text first and its
    // translation after it.
    QStringList texts(const QString& id)
    {
        QStringList out;
        for (const message::TextBox& box : layout(id)->texts)
            out << box.layout->text();
        return out;
    }
    QStringList notes(const QString& id)
    {
        QStringList out;
        for (const message::Piece& p : layout(id)->pieces)
            if (p.kind == PieceKind::TrNote)
                out << p.label;
        return out;
    }
    std::optional<QRectF> zone(const QString& id, ZoneKind kind)
    {
        for (const message::Zone& z : layout(id)->zones)
            if (z.kind == kind)
                return z.rect;
        return std::nullopt;
    }
    // Returns false without clicking when the row has no such zone. The row is scrolled into view
    // first, because a click outside the viewport would miss it.
    bool clickZone(const QString& id, ZoneKind kind)
    {
        const auto rect = zone(id, kind);
        if (!rect)
            return false;
        list().scrollTo(model().index(model().indexOf(id)));
        // Zone rectangles are relative to their row. With the row at (0, 120) and the zone's
        // centre at (60, 40), the click lands at (60, 160) in the viewport.
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().rowRect(id).topLeft() + rect->center().toPoint());
        return true;
    }
    QStringList menuIDs(const QString& id)
    {
        QStringList out;
        for (const im::MenuEntry& e : actions().entriesFor(message(id)))
            out << e.id;
        return out;
    }
    // The action runs on after the local task object is gone. Processing events lets an answer
    // that is not held arrive before returning; with the gate set, the row is left loading.
    void runMenu(const QString& id, const QString& entry)
    {
        auto running = actions().run(message(id), entry);
        Q_UNUSED(running);
        QCoreApplication::processEvents();
    }
    QPlainTextEdit* fixField()
    {
        // Searches all top-level windows. The visibility test passes over a dialog that is closed
        // but not yet deleted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = w->findChild<QPlainTextEdit*>(QStringLiteral("fix-input")); f && f->isVisible())
                return f;
        return nullptr;
    }
    void answerFix(const QString& text, bool done = true)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixField() != nullptr; }, 5000));
        QPlainTextEdit* field = fixField();
        field->setPlainText(text);
        auto* button = field->window()->findChild<QPushButton*>(done ? QStringLiteral("fix-done") : QStringLiteral("fix-cancel"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // Waiting until no visible field is left keeps the next answerFix() from finding this
        // dialog again. The events processed afterwards let the correction reach the fake server
        // and its result reach the row.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixField() == nullptr; }, 5000));
        QCoreApplication::processEvents();
    }
    // A row of bob's text messages: translated automatically while in view.
    bool asksAlone(const QString& id)
    {
        // The rule the automatic test measures against: false for alice's own rows, for captioned
        // pictures (type 102) and for an id not in the timeline.
        const int at = state().timeline().indexOf(id);
        return at >= 0 && state().messages.at(at).sendID == kBob && state().messages.at(at).contentType == 101;
    }
    // Repeats are kept, so a list that shrinks when duplicates are removed shows that a message
    // was asked for twice.
    QStringList autoAsked()
    {
        QStringList out;
        for (const auto& c : server.calls)
            if (c.trigger == QLatin1String("auto"))
                out << c.ids;
        return out;
    }

    // chat and server are declared first and so destroyed last, because the objects below were
    // given callbacks that reach into them.
    FakeChat chat;
    FakeTrServer server;
    std::unique_ptr<im::Tr> tr;
    std::unique_ptr<ChatPage> page;
    std::unique_ptr<ChatTranslate> translate;
    std::unique_ptr<ChatTrRows> rows;
};

// Each case drives its own message through one outcome, and the rows keep these outcomes for the
// checks after the loop: b1 and b2 done, b3 failed, b4 without a block.
TEST_F(ChatTrTest, TheBlockShowsEachStateOfAnOnDemandTranslation)
{
    open({fromBob("b1", 1), fromBob("b2", 2), fromBob("b3", 3), fromBob("b4", 4)});
    struct Case {
        const char* id;
        bool held, fails;
        QJsonObject answer; // empty: "EN <id>"
        std::optional<RowTranslation::State> state;
        QStringList notes;
        bool translationDrawn, fixZone, retryZone;
        const char* toast;
    };
    const Case cases[] = {
        {"b1", false, false, {}, RowTranslation::State::done, {t("translate.fix")}, true, true, false, nullptr},
        {"b2", true, false, {}, RowTranslation::State::loading, {t("translate.loading")}, false, false, false, nullptr},
        {"b3", false, true, {}, RowTranslation::State::failed, {t("translate.failed")}, false, false, true, nullptr},
        // Nothing to translate: no block and a toast.
        {"b4", false, false, {{"status", "ok"}, {"text", "text b4"}, {"via", "same"}}, std::nullopt, {}, false, false, false,
         "translate.same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        server.fails = c.fails;
        if (!c.answer.isEmpty())
            server.answers.insert(id, c.answer);
        // A held case is checked twice: as loading while its request waits, and as done once the
        // gate is released below.
        if (c.held)
            server.gate.emplace();
        EXPECT_TRUE(menuIDs(id).contains("translate"));
        runMenu(id, QStringLiteral("translate"));
        ASSERT_FALSE(server.calls.isEmpty());
        EXPECT_EQ(server.calls.last().trigger, QStringLiteral("manual"));
        EXPECT_EQ(server.calls.last().ids, QStringList{id});
        const auto r = shown(id);
        ASSERT_EQ(r.has_value(), c.state.has_value());
        if (r) {
            EXPECT_EQ(r->state, *c.state);
        }
        EXPECT_EQ(notes(id), c.notes);
        EXPECT_EQ(texts(id).contains("EN " + id), c.translationDrawn);
        EXPECT_EQ(texts(id).first(), "text " + id); // the text itself stays
        EXPECT_EQ(zone(id, ZoneKind::TrFix).has_value(), c.fixZone);
        EXPECT_EQ(zone(id, ZoneKind::TrRetry).has_value(), c.retryZone);
        // The hairline is drawn with every block and only then.
        bool rule = false;
        for (const auto& p : layout(id)->pieces)
            rule = rule || p.kind == PieceKind::TrRule;
        EXPECT_EQ(rule, c.state.has_value());
        if (c.toast) {
            EXPECT_EQ(chat.toasts.last(), t(QString::fromLatin1(c.toast)));
        }
        if (c.held) {
            // The gate is completed and then cleared, so the next case is not held. Processing
            // events lets the waiting answer arrive before the row is checked again.
            server.gate->complete(true);
            server.gate.reset();
            QCoreApplication::processEvents();
            EXPECT_EQ(shown(id)->state, RowTranslation::State::done);
        }
        server.fails = false;
    }
    // The block makes the bubble taller than a bare one.
    EXPECT_GT(layout("b1")->bubble.height(), layout("b4")->bubble.height());

    // A failure retries on a tap of its line.
    ASSERT_TRUE(clickZone("b3", ZoneKind::TrRetry));
    // The loop has reset fails, so this second request for b3 succeeds. The result is polled for
    // because the tap starts the request without waiting for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("b3") && shown("b3")->state == RowTranslation::State::done; }, 5000));
    EXPECT_EQ(server.calls.last().ids, QStringList{"b3"});
    EXPECT_TRUE(texts("b3").contains("EN b3"));

    // The menu hides a shown translation and shows it again without asking.
    EXPECT_TRUE(menuIDs("b1").contains("untranslate"));
    EXPECT_FALSE(menuIDs("b1").contains("translate"));
    runMenu("b1", QStringLiteral("untranslate"));
    EXPECT_FALSE(shown("b1"));
    // The count is taken before the translation is shown again; an unchanged count proves that the
    // kept text was used.
    const auto asked = server.calls.size();
    runMenu("b1", QStringLiteral("translate"));
    EXPECT_EQ(shown("b1")->state, RowTranslation::State::done);
    EXPECT_EQ(server.calls.size(), asked);
}

TEST_F(ChatTrTest, OnlyModeReplacesTheTextAndKeepsTheCorrectionLink)
{
    open({fromBob("b1", 1)});
    // Set before anything is translated, so the first block is already built in this mode and no
    // change signal is needed.
    tr->mode = QStringLiteral("only");
    runMenu("b1", QStringLiteral("translate"));
    const auto r = shown("b1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->only, QStringLiteral("EN b1"));
    EXPECT_EQ(texts("b1"), QStringList{"EN b1"}); // in the bubble, once, and no original
    EXPECT_EQ(notes("b1"), QStringList{t("translate.fix")});
    EXPECT_TRUE(zone("b1", ZoneKind::TrFix));
}

TEST_F(ChatTrTest, CaptionsAreTranslatedOnDemandWithoutACorrectionLink)
{
    open({captioned("p1", kBob, 1, "hola"), captioned("p2", kBob, 2, "")});
    // A picture without a caption offers nothing.
    EXPECT_FALSE(menuIDs("p2").contains("translate"));
    ASSERT_TRUE(menuIDs("p1").contains("translate"));
    runMenu("p1", QStringLiteral("translate"));
    // A caption takes the draft path, which carries the text and no message id or seq.
    EXPECT_EQ(server.drafts, QStringList{"hola"}); // as a plain text
    ASSERT_TRUE(shown("p1"));
    EXPECT_EQ(texts("p1"), (QStringList{"hola", "EN hola"}));
    EXPECT_TRUE(notes("p1").isEmpty());
    EXPECT_FALSE(zone("p1", ZoneKind::TrFix));
    // In "only" mode the caption is replaced and no block is left.
    tr->mode = QStringLiteral("only");
    // The mode is assigned directly here, so the signal is sent by hand to make the already drawn
    // row follow it.
    emit tr->changed();
    EXPECT_EQ(texts("p1"), QStringList{"EN hola"});
    for (const auto& p : layout("p1")->pieces)
        EXPECT_NE(p.kind, PieceKind::TrRule);
}

TEST_F(ChatTrTest, AnEditedMessageLosesItsBlock)
{
    open({fromBob("b1", 1)});
    runMenu("b1", QStringLiteral("translate"));
    ASSERT_TRUE(shown("b1"));
    // The edit is stored in the fake chat before its notice is published, so the new words are in
    // place when the page hears of them.
    chat.edits.insert("b1", "new words");
    chat.editNotices.publish({kChat, "b1", "new words"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts("b1").first() == QStringLiteral("new words"); }, 5000));
    EXPECT_FALSE(shown("b1"));
    // Comparing the whole list shows that neither the old text nor its translation is still drawn.
    EXPECT_EQ(texts("b1"), QStringList{"new words"});
    EXPECT_TRUE(menuIDs("b1").contains("translate"));
}

TEST_F(ChatTrTest, TheCorrectionLinkSendsTheCorrectedText)
{
    open({fromBob("b1", 1), fromBob("b2", 2)});
    runMenu("b1", QStringLiteral("translate"));
    runMenu("b2", QStringLiteral("translate"));

    // Success: the server gets the trimmed correction and the block shows it.
    ASSERT_TRUE(clickZone("b1", ZoneKind::TrFix));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixField() != nullptr; }, 5000));
    EXPECT_EQ(fixField()->toPlainText(), QStringLiteral("EN b1")); // starts with the translation
    answerFix(QStringLiteral("  better words \n"));
    ASSERT_EQ(server.fixes.size(), 1);
    // The seq 101 comes from minute 1 plus 100, and "en" from the fixture's application language.
    // The spaces and the newline typed around the words are gone.
    EXPECT_EQ(server.fixes[0], std::make_tuple(QStringLiteral("b1"), qint64(101), QStringLiteral("en"), QStringLiteral("better words")));
    EXPECT_EQ(chat.toasts.last(), t("translate.fixSent"));
    EXPECT_TRUE(texts("b1").contains("better words"));
    EXPECT_FALSE(texts("b1").contains("EN b1"));

    // Cancelled or emptied: nothing is sent.
    ASSERT_TRUE(clickZone("b2", ZoneKind::TrFix));
    answerFix(QStringLiteral("ignored"), false);
    ASSERT_TRUE(clickZone("b2", ZoneKind::TrFix));
    // Only spaces are left, which trim to nothing, so even the done button sends no correction.
    answerFix(QStringLiteral("   "));
    EXPECT_EQ(server.fixes.size(), 1);

    // Failure: the error's toast, the translation unchanged.
    server.fixFails = true;
    ASSERT_TRUE(clickZone("b2", ZoneKind::TrFix));
    answerFix(QStringLiteral("worse"));
    // The server records a correction before refusing it, so the count goes from 1 to 2 although
    // the row keeps its old translation.
    ASSERT_EQ(server.fixes.size(), 2);
    EXPECT_EQ(chat.toasts.last(), errText(std::runtime_error("correction refused")));
    EXPECT_TRUE(texts("b2").contains("EN b2"));
    EXPECT_FALSE(texts("b2").contains("worse"));
}

TEST_F(ChatTrTest, AutomaticTranslationAsksOnceForOthersRowsAsTheyComeIntoView)
{
    QList<openim::Message> history;
    // Ids run from m00 to m35 with two digits. Every third row is alice's own, except m33, which
    // is bob's captioned picture near the newest end. That leaves 24 text rows of bob's that may
    // be asked for automatically.
    for (int i = 0; i < 36; ++i) {
        const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
        if (i == 33)
            history << captioned(id, kBob, i, QStringLiteral("a caption"));
        else
            history << text(id, i % 3 == 0 ? kMe : kBob, at(i), 2, i + 100);
    }
    open(history);
    ChatViewport& viewport = *page->wiring().viewport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewport.visible().isEmpty(); }, 5000));
    const QStringList firstView = viewport.visible();
    ASSERT_FALSE(firstView.contains("m00")); // the oldest rows are off screen

    // While off, rows in view ask nothing.
    EXPECT_EQ(chat.timers.fire(im::Translator::kBatchMs), 0);
    EXPECT_TRUE(server.calls.isEmpty());

    auto switching = tr->setAuto(kChat, true);
    Q_UNUSED(switching);
    QCoreApplication::processEvents();
    state().flush();
    // One timer for all the rows in view: they are gathered into a single batch instead of each
    // starting its own.
    EXPECT_EQ(chat.timers.fire(im::Translator::kBatchMs), 1);
    QCoreApplication::processEvents();
    // Every row of bob's in view, once, in one batch; not mine, not the caption.
    QStringList expected;
    for (const QString& id : firstView)
        if (asksAlone(id))
            expected << id;
    ASSERT_FALSE(expected.isEmpty());
    ASSERT_EQ(server.calls.size(), 1);
    EXPECT_EQ(server.calls[0].trigger, QStringLiteral("auto"));
    EXPECT_EQ(server.calls[0].ids, expected);
    for (const QString& id : expected)
        EXPECT_TRUE(texts(id).contains("EN " + id)) << id.toStdString();

    // Redrawn and scrolled a little: nothing is asked twice.
    list().verticalScrollBar()->setValue(list().verticalScrollBar()->value() - 40);
    state().rebuild();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport.visible() != firstView; }, 5000));
    chat.timers.fire(im::Translator::kBatchMs);
    QCoreApplication::processEvents();
    QStringList asked = autoAsked();
    asked.removeDuplicates();
    EXPECT_EQ(asked.size(), autoAsked().size());

    // Rows passed over before their batch goes are dropped from it.
    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum() / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewport.visible().isEmpty() && !viewport.visible().contains(firstView.first()); }, 5000));
    const QStringList passed = viewport.visible();
    list().verticalScrollBar()->setValue(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport.visible().contains("m00"); }, 5000));
    const QStringList top = viewport.visible();
    chat.timers.fire(im::Translator::kBatchMs);
    QCoreApplication::processEvents();
    const QStringList last = server.calls.last().ids;
    for (const QString& id : passed)
        if (!top.contains(id)) {
            EXPECT_FALSE(last.contains(id)) << id.toStdString();
        }
    // Both directions are checked: bob's texts at the top must be in the last batch, and alice's
    // own rows must not be.
    for (const QString& id : top)
        EXPECT_EQ(last.contains(id), asksAlone(id)) << id.toStdString();
    asked = autoAsked();
    asked.removeDuplicates();
    EXPECT_EQ(asked.size(), autoAsked().size());

    // Switched off: rows coming into view again ask nothing.
    auto off = tr->setAuto(kChat, false);
    Q_UNUSED(off);
    QCoreApplication::processEvents();
    const auto calls = server.calls.size();
    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport.visible().contains("m35"); }, 5000));
    // Fires whatever might have been queued by the scroll, so that an unchanged call count means
    // nothing was asked and not merely that a batch was still waiting.
    chat.timers.fire(im::Translator::kBatchMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.calls.size(), calls);
}

} // namespace
} // namespace kesh::ui::chat::testing
