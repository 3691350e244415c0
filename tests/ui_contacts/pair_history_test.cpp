// The pair history behind the couple-space PIN, its record pages and the
// timeline, through their widgets over a scripted history server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_texts.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/us/us_lock.h"
#include "src/platform/preferences.h"
#include "src/ui/us/pair_card_pages.h"
#include "src/ui/us/pair_distance.h"
#include "src/ui/us/pair_history_page.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/pair_timeline.h"
#include "src/ui/us/us_lock_pages.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"
#include "tests/support/await.h"
#include "tests/ui_contacts/contacts_waits.h"

namespace kesh::test {
namespace {

using api::PairHistory;
using api::PairMilestone;
using api::PairRecord;
using im::PinResult;

// Builds the plain running pair the other builders and tests start from. The display name is the
// peer id in capitals, so "bob" is shown as "BOB" and a check can tell the id from the name.
// Without the second argument the record carries no milestones.
PairRecord histActive(const QString& peer, QList<PairMilestone> milestones = {})
{
    PairRecord r;
    r.peer = peer;
    r.kind = QStringLiteral("bestie");
    r.since = QStringLiteral("2025-01-01");
    r.days = 30;
    r.canShowPeer = true;
    r.peerName = peer.toUpper();
    r.milestones = std::move(milestones);
    return r;
}

// Starts from a running record and turns it into an ended one. The record id and the peer id
// differ on purpose of the checks: "h1" belongs to peer "old-h1". Rows, hide and delete go by the
// record id, so a mix-up of the two would show in the object names and in the logged calls.
PairRecord histEnded(const QString& id, bool hidden = false, bool gone = false)
{
    PairRecord r = histActive(QStringLiteral("old-") + id);
    r.ended = true;
    r.id = id;
    r.endDate = QStringLiteral("2025-03-01");
    r.hidden = hidden;
    r.peerGone = gone;
    return r;
}

// The lock's server for the PIN gate: counts the checks.
class HistLockApi : public im::UsLockApi {
public:
    // PINs that reached the server, in order. A PIN turned down before any request leaves no entry
    // here.
    QStringList verified;
    QCoro::Task<QJsonValue> get() override
    {
        // With "on" set, loading the lock makes the space private; until a test calls load() the
        // lock counts as off and no PIN is asked for.
        const QJsonValue v = QJsonObject{{"on", true}, {"hidden", false}, {"autoLock", 60}};
        co_return v;
    }
    // One PIN passes, "2468"; another one is answered as wrong with 3 passed along. The PIN is
    // logged before it is judged, so right and wrong attempts both count as checks.
    QCoro::Task<PinResult> verify(QString pin) override
    {
        verified << pin;
        const PinResult r = pin == QLatin1String("2468") ? PinResult::ok() : PinResult::wrong(3);
        co_return r;
    }
    // This call and the three below exist to satisfy the interface. They answer at once and record
    // nothing, so a test can't tell from this class whether they were called.
    QCoro::Task<im::PinReply> off(QString) override { co_return im::PinReply{PinResult::ok(), std::nullopt}; }
    QCoro::Task<im::PinReply> set(QString, std::optional<QString>) override { co_return im::PinReply{PinResult::ok(), std::nullopt}; }
    QCoro::Task<im::PinReply> reset(QString, QString) override { co_return im::PinReply{PinResult::ok(), std::nullopt}; }
    QCoro::Task<QJsonValue> update(std::optional<bool>, std::optional<qint64>) override { co_return QJsonValue(); }
};

class PairHistoryTest : public ::testing::Test {
protected:
    // Declared before the preferences that keep their file in it: members go in reverse order, so
    // the directory outlives them.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<HistLockApi> lockApi = std::make_shared<HistLockApi>();
    std::unique_ptr<im::UsLock> lock;
    std::unique_ptr<ui::Navigator> nav;
    // What the next history load answers. It is copied when the page asks, so a test has to fill
    // it before open() or before it clicks retry.
    PairHistory served;
    // The record each timeline request returns, whichever peer is asked for.
    PairRecord timeline;
    // Makes the history request throw until a test clears it again; read anew at each request,
    // which lets a retry succeed.
    bool failLoad = false;
    bool failHide = false;
    // Requests in the order they were made, with their arguments. An entry is added before a
    // scripted failure is thrown, so refused requests are listed too.
    QStringList calls;

    // The lock runs on a clock that stands still, so no auto-lock period can pass during a test; a
    // change of its state comes from an explicit call.
    void SetUp() override { lock = std::make_unique<im::UsLock>(lockApi, *prefs, [] { return qint64(1'000'000); }); }
    void TearDown() override
    {
        // The widgets go first: pages and flows are handed lock.get(), a plain pointer, and must
        // not be left with it once the lock is destroyed.
        nav.reset();
        lock.reset();
    }

    // Wires the page's four requests to the fixture. The functions hold a pointer to the test, not
    // copies of its fields, so changes to served, timeline or the failure flags take effect at the
    // next request, even in a source handed out earlier.
    ui::us::PairHistorySource source()
    {
        ui::us::PairHistorySource s;
        s.history = [this]() -> QCoro::Task<PairHistory> {
            calls << QStringLiteral("history");
            if (failLoad)
                throw std::runtime_error("offline");
            co_return served;
        };
        s.timeline = [this](QString peer) -> QCoro::Task<PairRecord> {
            // The outer lambda is no coroutine; it calls a captureless one and passes what that
            // needs as parameters. Parameters are copied into the coroutine frame, while captures
            // stay in the lambda object, so the task keeps working even if the function object is
            // destroyed first.
            return [](PairHistoryTest* test, QString p) -> QCoro::Task<PairRecord> {
                test->calls << QStringLiteral("timeline ") + p;
                co_return test->timeline;
            }(this, std::move(peer));
        };
        s.hide = [this](QString id, bool hidden) -> QCoro::Task<> {
            return [](PairHistoryTest* test, QString i, bool h) -> QCoro::Task<> {
                // The flag is formatted as a number: hiding h1 logs "hide h1 1", unhiding it "hide
                // h1 0".
                test->calls << QStringLiteral("hide %1 %2").arg(i).arg(h);
                // The exception text matters: a test looks for "refused" in the toast.
                if (test->failHide)
                    throw std::runtime_error("refused");
                co_return;
            }(this, std::move(id), hidden);
        };
        s.remove = [this](QString id) -> QCoro::Task<> {
            return [](PairHistoryTest* test, QString i) -> QCoro::Task<> {
                test->calls << QStringLiteral("delete ") + i;
                co_return;
            }(this, std::move(id));
        };
        return s;
    }
    // Shows a history page over an empty first page, so the depth is 2 afterwards. Each call
    // replaces the navigator, which takes the pages of the previous call with it. The pointer
    // returned is owned by the navigator's widgets and is good only until the next call.
    ui::us::PairHistoryPage* open()
    {
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(480, 900);
        nav->show();
        auto* page = new ui::us::PairHistoryPage(source());
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        // Either outcome ends the wait: a loaded history, or the retry button after a failure.
        // Waiting for the history alone would cost a failing load the full five seconds and then
        // fail the expectation.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->history().has_value() || nav->findChild<QPushButton*>(QStringLiteral("hist-retry")); }, 5000));
        return page;
    }
    // The shown widget of that name (a rebuilt body leaves its old one hidden until deleted).
    template <typename W = QWidget> W* find(const QString& name) const
    {
        for (W* w : nav->findChildren<W*>(name))
            if (w->isVisibleTo(nav.get()))
                return w;
        return nullptr;
    }
    // Picks an entry of the row menu that opens next.
    static void pickInMenu(const QString& action)
    {
        // The action name is captured by value because the timer fires after this function has
        // returned. If no menu is up after 50 ms nothing is picked, and the caller's next check is
        // what fails.
        QTimer::singleShot(50, [action] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                if (a->objectName() == action)
                    menu->setActiveAction(a);
            // Making the entry active merely highlights it; the Return key then triggers it and
            // closes the menu, which lets the blocked click go on.
            QTest::keyClick(menu, Qt::Key_Return);
        });
    }
};

TEST_F(PairHistoryTest, SectionsHintAndRingButtonFollowTheHistory)
{
    struct Case {
        const char* name;
        PairHistory history;
        // Which parts the page should show. The hint goes with ended pairs, hidden ones included,
        // but not with a running pair; the ring button is missing only when there is no pair at
        // all.
        bool empty, active, ended, hidden, hint, ring;
    };
    const Case cases[] = {
        {"no pairs", {}, true, false, false, false, false, false},
        {"only active", {{histActive(QStringLiteral("bob"))}, {}}, false, true, false, false, false, true},
        {"ended shown and hidden", {{}, {histEnded(QStringLiteral("h1")), histEnded(QStringLiteral("h2"), true)}}, false, false, true, true, true, true},
        {"only hidden ended", {{}, {histEnded(QStringLiteral("h2"), true)}}, false, false, false, true, true, true},
    };
    // Each round opens a fresh page, so a row left from the case before can't satisfy a check of
    // the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        served = c.history;
        open();
        EXPECT_NE(find(QStringLiteral("hist-header")), nullptr);
        EXPECT_EQ(find(QStringLiteral("hist-empty")) != nullptr, c.empty);
        EXPECT_EQ(find(QStringLiteral("hist-active-bob")) != nullptr, c.active);
        EXPECT_EQ(find(QStringLiteral("hist-ended-h1")) != nullptr, c.ended);
        EXPECT_EQ(find(QStringLiteral("hist-hidden-toggle")) != nullptr, c.hidden);
        // Checked in each case, because h2, where it is served at all, is a hidden record and the
        // toggle hasn't been clicked.
        EXPECT_EQ(find(QStringLiteral("hist-ended-h2")), nullptr) << "hidden rows wait for the toggle";
        EXPECT_EQ(find(QStringLiteral("hist-hint")) != nullptr, c.hint);
        EXPECT_EQ(find(QStringLiteral("hist-make-ring")) != nullptr, c.ring);
    }
}

TEST_F(PairHistoryTest, HidingTheLastShownPairMovesItUnderTheToggleWithoutAReload)
{
    // h1 is an ordinary ended pair, h2 is already hidden, and h3 has lost its peer but still
    // counts as shown.
    served = {{}, {histEnded(QStringLiteral("h1")), histEnded(QStringLiteral("h2"), true), histEnded(QStringLiteral("h3"), false, true)}};
    auto* page = open();
    // A gone peer: the gone name and the anonymous face.
    QWidget* gone = find(QStringLiteral("hist-ended-h3"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->findChild<QLabel*>(QStringLiteral("hist-name"))->text(), t(QStringLiteral("pairsHist.gone")));
    EXPECT_NE(gone->findChild<QWidget*>(QStringLiteral("hist-gone-face")), nullptr);

    // The toggle shows the hidden rows with an unhide entry.
    find<QAbstractButton>(QStringLiteral("hist-hidden-toggle"))->click();
    EXPECT_TRUE(page->showHidden());
    ASSERT_NE(find(QStringLiteral("hist-ended-h2")), nullptr);
    // Folds the hidden rows away again. The loop below takes a vanished row as proof of hiding,
    // and with the section open the row would merely move there and still be found.
    find<QAbstractButton>(QStringLiteral("hist-hidden-toggle"))->click();

    // Two rounds, so the second one hides the last shown pair, when the list above the toggle
    // becomes empty.
    for (const QString& id : {QStringLiteral("h1"), QStringLiteral("h3")}) {
        pickInMenu(QStringLiteral("hist-hide"));
        find<QToolButton>(QStringLiteral("hist-more-") + id)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("hist-ended-") + id) == nullptr; }, 5000)) << id.toStdString();
    }
    // A single "history" entry shows that the page moved the rows in its own copy instead of
    // asking the server for the list again.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("history"), QStringLiteral("hide h1 1"), QStringLiteral("hide h3 1")}));
    // The count covers h2, hidden from the start, plus h1 and h3 hidden just now: 3.
    EXPECT_EQ(find<QLabel>(QStringLiteral("hist-hidden-title"))->text(), t(QStringLiteral("pairsHist.hiddenSec"), {{QStringLiteral("n"), QStringLiteral("3")}}));
    EXPECT_NE(find(QStringLiteral("hist-hint")), nullptr) << "hidden pairs keep the hint";
    EXPECT_TRUE(page->history()->forRings().isEmpty()) << "hidden pairs are not on the ring card";

    // A refused unhide keeps the history and says why.
    failHide = true;
    // Opens the hidden section once more, since h1's menu button can be found only while its row
    // is showing.
    find<QAbstractButton>(QStringLiteral("hist-hidden-toggle"))->click();
    pickInMenu(QStringLiteral("hist-unhide"));
    find<QToolButton>(QStringLiteral("hist-more-h1"))->click();
    EXPECT_TRUE(contacts_waits::toastShown(QStringLiteral("refused")));
    // h1 is first in the list as served. Its flag must still be set, because a refused request may
    // not change the page's copy.
    EXPECT_TRUE(page->history()->ended.first().hidden);
}

TEST_F(PairHistoryTest, ARowHeldDownOpensItsMenuInsteadOfTheRecord)
{
    // One row for the long press and one for the tap, since the first disappears when its menu
    // entry is picked.
    served = {{}, {histEnded(QStringLiteral("h1")), histEnded(QStringLiteral("h2"))}};
    open();
    QWidget* row = find(QStringLiteral("hist-ended-h1"));
    ASSERT_NE(row, nullptr);
    // The menu opens in a loop of its own: watch for it from a timer.
    QStringList offered;
    QTimer watch;
    // Polls instead of firing once: the menu appears only after the row has been held long enough,
    // and the test doesn't assume how long that is.
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stops the polling before the key is sent, so the menu is answered once and its entries
        // aren't collected twice.
        watch.stop();
        for (QAction* a : menu->actions()) {
            offered << a->objectName();
            if (a->objectName() == QLatin1String("hist-hide"))
                menu->setActiveAction(a);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    watch.start();
    // A press without a release; the button stays down until the row decides that it is being
    // held. The centre is used because the row itself should take the press, not the menu button
    // on it.
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    // The row leaves when "hide" has been picked and applied. If it stays, the message lists the
    // entries the menu offered, or nothing if no menu came up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("hist-ended-h1")) == nullptr; }, 10000)) << offered.join(' ').toStdString();
    // The release goes to the navigator because the pressed row is no longer showing. It completes
    // the gesture, so the depth check below would also notice a late tap.
    QTest::mouseRelease(nav.get(), Qt::LeftButton);
    EXPECT_TRUE(offered.contains(QStringLiteral("hist-hide")));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("history"), QStringLiteral("hide h1 1")}));
    // The first page and the history make 2; an opened record would make 3.
    EXPECT_EQ(nav->depth(), 2) << "holding the row did not open the record";

    // A short press is a tap: the record opens.
    QWidget* other = find(QStringLiteral("hist-ended-h2"));
    ASSERT_NE(other, nullptr);
    QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 3; }, 5000));
}

TEST_F(PairHistoryTest, DeletingAsksFirstThenDropsTheRecord)
{
    served = {{}, {histEnded(QStringLiteral("h1")), histEnded(QStringLiteral("h2"))}};
    auto* page = open();
    pickInMenu(QStringLiteral("hist-delete"));
    find<QToolButton>(QStringLiteral("hist-more-h1"))->click();
    // Picking "delete" must lead to a question. The dialog is waited for, as it need not be up
    // when the click returns.
    ui::ModalDialog* ask = contacts_waits::shownDialog(nav.get(), QStringLiteral("confirmDialog"));
    ASSERT_NE(ask, nullptr);
    // The log holds the history request at this point; a delete entry here would mean the record
    // was removed without consent.
    EXPECT_TRUE(calls.filter(QStringLiteral("delete")).isEmpty()) << "nothing before the answer";
    ask->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    EXPECT_TRUE(contacts_waits::toastShown(t(QStringLiteral("pairsHist.deleted"))));
    EXPECT_EQ(calls.last(), QStringLiteral("delete h1"));
    EXPECT_EQ(find(QStringLiteral("hist-ended-h1")), nullptr);
    // Of h1 and h2 one record is left, so the page dropped the deleted one from its data as well
    // as from the screen.
    EXPECT_EQ(page->history()->ended.size(), 1);
}

TEST_F(PairHistoryTest, AFailedLoadOffersRetryWithoutAToast)
{
    failLoad = true;
    auto* page = open();
    // The failed request has to leave a retry button, since the rest of the test depends on
    // clicking it.
    ASSERT_NE(find(QStringLiteral("hist-retry")), nullptr);
    EXPECT_FALSE(page->history());
    // Both the flag and the answer are changed before the click, because the new request reads
    // them when it starts.
    failLoad = false;
    served = {{histActive(QStringLiteral("bob"))}, {}};
    find<QPushButton>(QStringLiteral("hist-retry"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("hist-active-bob")) != nullptr; }, 5000));
    // The failed attempt was logged too, so the two entries are the first load and one retry.
    EXPECT_EQ(calls.count(QStringLiteral("history")), 2);
}

TEST_F(PairHistoryTest, ThePinGateChecksWithoutUnlocking)
{
    nav = std::make_unique<ui::Navigator>(new QWidget);
    nav->show();
    // Off: no dialog at all.
    EXPECT_TRUE(await(ui::us::passUsLock(nav->page(0), lock.get()), 5000));
    await(lock->load(QStringLiteral("alice")), 5000);
    ASSERT_TRUE(lock->isPrivate());

    struct Try {
        const char* pin;
        bool passes;
        // Requests expected to reach the server: "123" is too short and "12ab" isn't all digits,
        // so both give 0; "1357" and "2468" are well formed and give 1 each.
        int checks;
    };
    // A malformed PIN is wrong without a request; a right one passes.
    for (const Try& attempt : {Try{"123", false, 0}, Try{"12ab", false, 0}, Try{"1357", false, 1}, Try{"2468", true, 1}}) {
        SCOPED_TRACE(attempt.pin);
        // Emptied for each attempt, so the count below belongs to this PIN alone.
        lockApi->verified.clear();
        // Started but not awaited yet: the task finishes only when the dialog is answered, and the
        // lines below do that.
        auto gate = ui::us::passUsLock(nav->page(0), lock.get());
        ui::ModalDialog* dlg = contacts_waits::shownDialog(nav.get(), QStringLiteral("askUsPin"));
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<ui::us::PinField*>()->setText(QString::fromLatin1(attempt.pin));
        dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        EXPECT_EQ(await(std::move(gate), 5000), attempt.passes);
        EXPECT_EQ(lockApi->verified.size(), attempt.checks);
        if (!attempt.passes) {
            EXPECT_TRUE(contacts_waits::toastShown(t(QStringLiteral("us.lock.wrong"))));
        }
        // Holds after the right PIN too. The gate proves that the user knows the PIN; opening the
        // space is a separate step, lock->unlock().
        EXPECT_TRUE(lock->locked()) << "the space stays locked";
    }
}

TEST_F(PairHistoryTest, TheLockClosesTheHistoryAndWhatWasOpenedFromIt)
{
    served = {{histActive(QStringLiteral("bob"))}, {histEnded(QStringLiteral("h1"))}};
    nav = std::make_unique<ui::Navigator>(new QWidget);
    nav->resize(480, 900);
    nav->show();
    // Goes through the real entry point instead of open(), since this flow is given the lock and
    // has to close its pages when the lock does.
    auto opening = ui::us::openPairHistory(nav->page(0), lock.get(), source());
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("hist-ended-h1")) != nullptr; }, 5000)) << "not private: no PIN";
    find<QAbstractButton>(QStringLiteral("hist-ended-h1"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 3; }, 5000));
    // The ended record: its range, the timeline title, an empty list and the card button.
    ASSERT_NE(find(QStringLiteral("record-range")), nullptr);
    EXPECT_NE(find(QStringLiteral("pair-timeline")), nullptr);
    find<QPushButton>(QStringLiteral("pair-make-card"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 4; }, 5000));
    // Three pages lie over the first one: history, record and card. Locking has to take away all
    // of them, so the depth falls from 4 to 1, not just by one.
    lock->lock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return nav->depth() == 1; }, 5000)) << nav->depth();
    // The opening flow must end along with its pages. Awaiting it here also keeps it from running
    // on while TearDown destroys the navigator and the lock.
    await(std::move(opening), 5000);
}

TEST_F(PairHistoryTest, APairPageInTheRightPaneClosesOnLockOnlyOnceItShowedTheTimeline)
{
    api::PairsStatus status;
    api::Pair bob;
    bob.peer = QStringLiteral("bob");
    bob.kind = QStringLiteral("couple");
    bob.since = QStringLiteral("2025-01-01");
    status.pairs = {bob};
    // The loader holds its own copy of the status, so a reload during the test finds the same pair
    // again and the page has no reason to leave on that account.
    im::Pairs pairs([status]() -> QCoro::Task<api::PairsStatus> { co_return status; });
    pairs.attach();
    await(pairs.load(), 5000);
    await(lock->load(QStringLiteral("alice")), 5000);
    ASSERT_TRUE(lock->isPrivate());

    auto* sidebar = new QWidget;
    nav = std::make_unique<ui::Navigator>(new ui::SplitView(sidebar, new QWidget));
    // Wide enough for the two-pane layout. Without it the page would not land in the right pane,
    // which is what this test is about.
    nav->resize(1200, 800);
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    ASSERT_TRUE(QTest::qWaitFor([] { return ui::wideLayout(); }, 5000));
    struct Case {
        const char* what;
        bool unlockedFirst; // the space is open when the page opens: the timeline shows
        bool closes;
    };
    // The order matters: the lock is private after loading, which the first case needs. The second
    // one unlocks it first, and lock() puts it back.
    for (const Case& c : {Case{"opened while private", false, false}, Case{"opened while open", true, true}}) {
        SCOPED_TRACE(c.what);
        if (c.unlockedFirst) {
            ASSERT_EQ(await(lock->unlock(QStringLiteral("2468")), 5000).kind, PinResult::Kind::ok);
        }
        ui::us::PairActions actions;
        actions.pairs = &pairs;
        ui::us::PairPeople people;
        people.peer = [](QString) -> QCoro::Task<std::optional<std::pair<QString, QString>>> { co_return std::nullopt; };
        // The function is taken out of a temporary source. That works because it refers to the
        // test itself, not to the source it came from.
        people.timeline = source().timeline;
        people.privateSpace = [this] { return lock->isPrivate(); };
        people.lock = lock.get();
        // The pane may delete the page when it closes, so the page is watched through a pointer
        // that turns null rather than dangling.
        QPointer<ui::us::PairPage> page(new ui::us::PairPage(QStringLiteral("bob"), actions, people));
        auto pushing = ui::push(sidebar, page);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ui::pane().value() && ui::pane().value()->pageView() == page; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page && page->isVisible(); }, 5000));
        // The section exists only if the space was open when the page was built; this is what
        // decides below whether locking must close the page.
        EXPECT_EQ(page->findChild<ui::us::PairTimelineSection*>() != nullptr, c.unlockedFirst);
        lock->lock();
        if (c.closes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !ui::pane().value().has_value(); }, 5000)) << "the pane is emptied";
            // Accepts a deleted page as well as a hidden one, as deletion may follow the closing
            // at some later moment.
            EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull() || !page->isVisible(); }, 5000));
        } else {
            EXPECT_TRUE(ui::pane().value() && ui::pane().value()->pageView() == page) << "nothing private was shown";
            // This page rightly stayed, so the test clears the pane itself. Otherwise the push
            // would never finish below, and the next case would start with a page already shown.
            ui::setPane(std::nullopt);
        }
        await(std::move(pushing), 5000);
    }
    // The pane is reached through free functions and not through the navigator, so it is emptied
    // before the test's local objects go away.
    ui::setPane(std::nullopt);
}

TEST_F(PairHistoryTest, AnActiveTimelineLoadsOnceAndShowsNothingWithoutMilestones)
{
    nav = std::make_unique<ui::Navigator>(new QWidget);
    nav->resize(480, 900);
    nav->show();
    // The record handed over has one milestone and the loaded one has three. A third row, index 2,
    // can thus come only from the loaded timeline.
    const PairRecord given = histActive(QStringLiteral("bob"), {PairMilestone{QStringLiteral("start"), QStringLiteral("2025-01-01")}});
    timeline = histActive(QStringLiteral("bob"),
                          {PairMilestone{QStringLiteral("friend"), QStringLiteral("2024-12-01")}, PairMilestone{QStringLiteral("start"), QStringLiteral("2025-01-01")},
                           PairMilestone{QStringLiteral("today"), QStringLiteral("2025-01-31"), {}, {}, 30}});
    timeline.stats = api::PairStats{120, 4};
    auto pushing = nav->push(new ui::us::PairRecordPage(given, QStringLiteral("Bob"), {}, source().timeline));
    Q_UNUSED(pushing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("pair-ms-2")) != nullptr; }, 5000));
    // One request, although the page already had a record to show and was then redrawn with the
    // loaded one.
    EXPECT_EQ(calls, QStringList{QStringLiteral("timeline bob")});
    EXPECT_NE(find(QStringLiteral("pair-stats")), nullptr) << "stats under a last today";
    EXPECT_NE(find(QStringLiteral("pair-make-card")), nullptr);
    nav->pop();

    // A loaded timeline without milestones replaces the given one: nothing shows.
    timeline.milestones.clear();
    auto* section = new ui::us::PairTimelineSection(QStringLiteral("bob"), QStringLiteral("Bob"), {}, given, source().timeline);
    auto again = nav->push(section);
    Q_UNUSED(again);
    // Nothing appears on screen in this case, so the section's own flag is the one sign that the
    // load is over. Checking earlier could pass merely because it was still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->loaded(); }, 5000));
    EXPECT_EQ(section->findChild<QWidget*>(QStringLiteral("pair-timeline-section")), nullptr);
    EXPECT_EQ(section->findChild<QWidget*>(QStringLiteral("pair-make-card")), nullptr);
}

} // namespace
} // namespace kesh::test

namespace kesh::test {
namespace {

TEST(PairDistanceRow, ShowsTheDistanceOnlyWithAnActiveShareAPeerPointAndAnOwnFix)
{
    QList<api::LiveShare> shares;
    // The loader refers to the test's list, so editing the list and refreshing plays a change on
    // the server. The inner coroutine receives a copy, which a later edit can't touch.
    im::LiveShares live([&shares]() -> QCoro::Task<QList<api::LiveShare>> {
        return [](QList<api::LiveShare> s) -> QCoro::Task<QList<api::LiveShare>> { co_return s; }(shares);
    }, [] { return qint64(1'000'000); });
    Observable<std::optional<api::LiveFix>> fix;
    QStringList fetched;
    ui::us::PairDistanceSource source;
    source.shares = &live;
    source.fix = &fix;
    source.detail = [&fetched](QString id) -> QCoro::Task<api::LiveShareDetail> {
        // Logs each detail request; the count at the end shows whether a moving fix causes new
        // ones.
        fetched << id;
        return []() -> QCoro::Task<api::LiveShareDetail> {
            api::LiveShareDetail d;
            d.peer = api::LivePoint{31.2304, 121.4737, std::nullopt, 0}; // Shanghai
            co_return d;
        }();
    };
    // Built before any share exists, so the texts checked later also show that the row follows its
    // sources by itself.
    ui::us::PairDistance row(QStringLiteral("bob"), source);
    const QString off = t(QStringLiteral("us.distanceOff"));
    EXPECT_EQ(row.value(), off) << "no share";

    api::LiveShare share;
    share.id = QStringLiteral("s1");
    share.peer = QStringLiteral("bob");
    share.status = QStringLiteral("active");
    shares = {share};
    live.attach();
    await(live.refresh(), 5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched == QStringList{QStringLiteral("s1")}; }, 5000));
    // The share and the peer's point are there, but a distance needs both ends.
    EXPECT_EQ(row.value(), off) << "no own fix yet";
    fix.set(api::LiveFix{39.9042, 116.4074, 10}); // Beijing
    const QString far = row.value();
    EXPECT_NE(far, off);
    // Roughly a thousand kilometres, compared through the same two functions instead of a fixed
    // text, so the check doesn't depend on wording or rounding.
    EXPECT_EQ(far, im::distanceText(im::distanceMeters(39.9042, 116.4074, 31.2304, 121.4737)));
    // Now a few hundred metres from the peer's point, far enough from the first distance that the
    // text must differ.
    fix.set(api::LiveFix{31.23, 121.47, 10});
    EXPECT_NE(row.value(), far) << "my fix moves the distance";
    EXPECT_EQ(fetched.size(), 1) << "the peer's point is fetched once per share";

    // The own fix and the fetched point are still known here; losing the share alone has to switch
    // the distance off.
    shares.clear();
    await(live.refresh(), 5000);
    EXPECT_EQ(row.value(), off) << "the share ended";
}

} // namespace
} // namespace kesh::test
