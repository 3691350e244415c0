// The pair page and the pair flows through their widgets, over a scripted
// pair server: what each action sends, what is toasted, when the page leaves.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/pairs/pairs_store.h"
#include "src/ui/us/pair_flows.h"
#include "src/ui/us/pair_page.h"
#include "src/ui/us/peer_name.h"
#include "src/util/one_shot.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

using ui::us::PairPage;

// Builds a pair with the three fields the page needs. The default start day fits the fixed clock
// in pairPeople(), which gives a known number of days.
api::Pair pairWith(const QString& peer, const QString& kind, const QString& since = QStringLiteral("2024-02-14"))
{
    api::Pair p;
    p.peer = peer;
    p.kind = kind;
    p.since = since;
    return p;
}

// The server's pairs, and what the flows sent to it.
struct PairWorld {
    // The server's side of the truth. Tests and the scripted actions edit it, and the store sees
    // it only on a reload or through set().
    api::PairsStatus status;
    // How the server answers a proposal: apply it at once, or keep it pending.
    bool applyAtOnce = false;
    // Makes the requests that go through act(), and proposals, throw. Ending a pair doesn't look
    // at it.
    bool fails = false;
    // Requests in the order made, refused ones included, since each is logged before the failure
    // is thrown.
    QStringList sent;
    std::unique_ptr<im::Pairs> store;

    PairWorld()
    {
        // The loader keeps a pointer to this object, so a world has to stay at its address for as
        // long as its store is in use.
        store = std::make_unique<im::Pairs>([this]() -> QCoro::Task<api::PairsStatus> {
            const auto copy = status;
            co_return copy;
        });
        store->attach();
    }

    // Turns each action into a line of text in the log. Most go through act() and leave the status
    // alone; propose and end also change it, because the page's behaviour afterwards depends on
    // what a reload brings. The lambdas and the store pointer refer to this world, which must
    // outlive every page given these actions.
    ui::us::PairActions actions()
    {
        ui::us::PairActions a;
        a.invite = [this](QString to, QString kind, bool isPublic, QString since) {
            return act(QStringLiteral("invite %1 %2 %3 [%4]").arg(to, kind, isPublic ? "public" : "private", since));
        };
        a.cancel = [this](QString to) { return act(QStringLiteral("cancel ") + to); };
        a.accept = [this](QString from, bool isPublic) { return act(QStringLiteral("accept %1 %2").arg(from, isPublic ? "public" : "private")); };
        a.decline = [this](QString from) { return act(QStringLiteral("decline ") + from); };
        a.agree = [this](QString peer) { return act(QStringLiteral("agree ") + peer); };
        a.reject = [this](QString peer) { return act(QStringLiteral("reject ") + peer); };
        a.propose = [this](QString peer, QString kind, QString since) -> QCoro::Task<> {
            sent << QStringLiteral("propose %1 [%2] [%3]").arg(peer, kind, since);
            if (fails)
                throw std::runtime_error("refused by the server");
            // A proposal for a peer without a pair changes nothing, though it is still logged.
            for (api::Pair& p : status.pairs)
                if (p.peer == peer) {
                    if (applyAtOnce) {
                        // An empty kind or day means "leave as it is": proposing "bestie" with no
                        // day to a family pair since 2024-02-14 changes the kind and keeps the
                        // date.
                        p.kind = kind.isEmpty() ? p.kind : kind;
                        p.since = since.isEmpty() ? p.since : since;
                    } else {
                        // The pair itself stays as it was; the proposed values wait beside it, and
                        // a reload hands both to the page.
                        p.pending = api::PairChange{true, kind, since};
                    }
                }
            co_return;
        };
        a.setPublic = [this](QString peer, bool on) { return act(QStringLiteral("public %1 %2").arg(peer, on ? "on" : "off")); };
        a.end = [this](QString peer) -> QCoro::Task<> {
            sent << QStringLiteral("end ") + peer;
            // Gone before the reload, so the page gets two reasons to leave: its own action and
            // the missing pair. One test relies on exactly that.
            status.pairs.removeIf([&](const api::Pair& p) { return p.peer == peer; });
            co_return;
        };
        // A plain pointer; the world keeps the store.
        a.pairs = store.get();
        return a;
    }

private:
    // The text is taken by value, so it lives in the coroutine frame and doesn't depend on the
    // temporary the caller built it from.
    QCoro::Task<> act(QString what)
    {
        sent << what;
        if (fails)
            throw std::runtime_error("refused by the server");
        co_return;
    }
};

ui::us::PairPeople pairPeople()
{
    ui::us::PairPeople p;
    p.me = [] { return QStringLiteral("alice"); };
    p.myName = [] { return QStringLiteral("ALICE"); };
    p.myFace = [] { return QString(); };
    // Answers with the same name for any peer, without a face, so a page for another id would be
    // called "BOB" as well.
    p.peer = [](QString) -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
        co_return std::make_pair(QStringLiteral("BOB"), QString());
    };
    // A fixed day and hour, without which the day count checked on the page would change with the
    // calendar.
    p.now = [] { return QDateTime(QDate(2024, 2, 24), QTime(12, 0)); };
    return p;
}

class PairPageTest : public ::testing::Test {
protected:
    PairWorld world;
    std::unique_ptr<ui::Navigator> nav;

    // The pages hold actions that point into the world, so the navigator goes while the world is
    // still there.
    void TearDown() override { nav.reset(); }

    // The page pushed over a first page, once the store has loaded.
    PairPage* open(const QString& peer = QStringLiteral("bob"))
    {
        // Puts the scripted status into the store directly. The page then finds its pair when it
        // is built, with no load to wait for.
        world.store->set(world.status);
        // Replaces the navigator of an earlier call together with its pages, so a page pointer
        // from before must not be used after this.
        nav = std::make_unique<ui::Navigator>(new QWidget);
        nav->resize(480, 900);
        nav->show();
        auto* page = new PairPage(peer, world.actions(), pairPeople());
        auto pushing = nav->push(page);
        Q_UNUSED(pushing);
        EXPECT_TRUE(QTest::qWaitFor([&] { return nav->topPage() == page; }, 5000));
        return page;
    }

    // Waits up to five seconds for a visible dialog and returns null if none comes. An empty name
    // accepts any dialog; the visibility test skips one that was answered earlier but not deleted
    // yet.
    ui::ModalDialog* dialog(const QString& name = {})
    {
        ui::ModalDialog* dlg = nullptr;
        (void)QTest::qWaitFor([&] {
            for (auto* d : nav->findChildren<ui::ModalDialog*>())
                if (d->isVisible() && (name.isEmpty() || d->objectName() == name))
                    dlg = d;
            return dlg != nullptr;
        }, 5000);
        return dlg;
    }
    // The assertions end only this helper, not the calling test, so after a failure the caller
    // runs on and its own checks may fail as well.
    static void press(QWidget* page, const QString& name)
    {
        auto* b = page->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        // Checked beforehand, because a click on a disabled button is silently dropped and the
        // cause would be hard to see later.
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Empty when no toast is up, which lets callers compare texts without a null check.
    QString toastText() const { return ui::currentToast() ? ui::currentToast()->text() : QString(); }
};

TEST_F(PairPageTest, ShowsThePairAndLeavesOnceWhenItEnds)
{
    // No pair: the title and nothing else.
    PairPage* stranger = open(QStringLiteral("carol"));
    // Neither the day count nor the end button may be built for a peer who is no partner.
    EXPECT_EQ(stranger->findChild<QLabel*>(QStringLiteral("days")), nullptr);
    EXPECT_EQ(stranger->findChild<QPushButton*>(QStringLiteral("end")), nullptr);

    world.status.pairs = {pairWith(QStringLiteral("bob"), QStringLiteral("couple"))};
    PairPage* page = open();
    // The peer's name comes from an asynchronous lookup, so the label can show something else at
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* name = page->findChild<QLabel*>(QStringLiteral("peerName"));
        return name && name->text() == QStringLiteral("BOB");
    }, 5000));
    // Both ends count: from 2024-02-14 to the fixed 2024-02-24 are 10 days, and the first day
    // makes it 11.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("days"))->text(), t(QStringLiteral("couple.daysBig"), {{QStringLiteral("n"), QStringLiteral("11")}}));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("sinceLine"))->text(),
              t(QStringLiteral("couple.since"), {{QStringLiteral("date"), QStringLiteral("2024-02-14")}}));
    EXPECT_NE(page->findChild<QLabel*>(QStringLiteral("onlyUs")), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("publicState"))->text(), t(QStringLiteral("pairs.publicHint")));

    // Ending: asked first, toasted, one pop although the reload also drops the pair.
    press(page, QStringLiteral("end"));
    ui::ModalDialog* ask = dialog();
    ASSERT_NE(ask, nullptr);
    ask->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    // The navigator deletes the page once it has left: on a slow machine, before the next look.
    const QPointer<PairPage> ending(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ending || (ending->left() && !ending->busy()); }, 5000));
    EXPECT_EQ(world.sent, QStringList{QStringLiteral("end bob")});
    EXPECT_EQ(toastText(), t(QStringLiteral("pairs.ended")));
    // Gives a second pop time to happen, if the reload were to trigger one; checking at once would
    // miss it.
    QTest::qWait(50);
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(PairPageTest, AProposalReportsWhetherTheServerAppliedIt)
{
    struct Case {
        const char* name;
        bool applyAtOnce;
        // Combined with "kind-" to find the button, so "bestie" clicks "kind-bestie".
        const char* pick; // the kind picked in the sheet
        QStringList sent;
        const char* toast; // nullptr: nothing toasted
    } cases[] = {
        {"applied", true, "bestie", {QStringLiteral("propose bob [bestie] []")}, "pairs.changed"},
        {"waiting", false, "bestie", {QStringLiteral("propose bob [bestie] []")}, "pairs.proposed"},
        {"same kind", true, "family", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.sent.clear();
        world.applyAtOnce = c.applyAtOnce;
        // Starts each case from the same family pair without a pending change; the case before may
        // have altered the status.
        world.status.pairs = {pairWith(QStringLiteral("bob"), QStringLiteral("family"))};
        PairPage* page = open();
        press(page, QStringLiteral("changeKind"));
        ui::ModalDialog* sheet = dialog(QStringLiteral("pairKindSheet"));
        ASSERT_NE(sheet, nullptr);
        for (auto* kind : sheet->findChildren<QPushButton*>()) {
            if (kind->objectName().startsWith(QLatin1String("kind-"))) {
                // One pass over the kind buttons checks both directions: the mark is on family and
                // is missing on the others.
                EXPECT_EQ(kind->findChild<QLabel*>(QStringLiteral("current")) != nullptr, kind->objectName() == QLatin1String("kind-family"))
                    << kind->objectName().toStdString() << ": only the present kind is checked";
            }
        }
        sheet->findChild<QPushButton*>(QStringLiteral("kind-") + QLatin1String(c.pick))->click();
        // Nothing may be sent at all; wait for the page to settle either way.
        (void)QTest::qWaitFor([&] { return !world.sent.isEmpty() && !page->busy(); }, 2000);
        EXPECT_EQ(world.sent, c.sent);
        if (c.toast) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return toastText() == t(QLatin1String(c.toast)); }, 5000)) << toastText().toStdString();
        }
        // True for the waiting case alone: the proposal was sent but not applied, so the reloaded
        // pair carries a pending change.
        if (!c.applyAtOnce && c.toast) {
            EXPECT_NE(page->findChild<QPushButton*>(QStringLiteral("withdraw")), nullptr) << "my pending change offers a withdrawal";
        }
    }
}

TEST_F(PairPageTest, ThePublicSwitchAsksOnlyForASecondPublicCouple)
{
    struct Case {
        const char* name;
        const char* kind;
        bool otherCouple;
        bool on;
        // The question needs all three at once: the pair is a couple, it is being switched on, and
        // there is another couple. Each of the last three cases takes away one of these.
        bool asks;
    } cases[] = {
        {"couple beside another couple", "couple", true, true, true},
        {"family beside a couple", "family", true, true, false},
        {"the only couple", "couple", false, true, false},
        {"switching off", "couple", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.sent.clear();
        api::Pair p = pairWith(QStringLiteral("bob"), QLatin1String(c.kind));
        // The stored state is the opposite of the wanted one, since the click can only flip the
        // switch.
        p.mePublic = !c.on;
        world.status.pairs = {p};
        if (c.otherCouple)
            world.status.pairs << pairWith(QStringLiteral("carol"), QStringLiteral("couple"));
        PairPage* page = open();
        auto* box = page->findChild<QCheckBox*>(QStringLiteral("public"));
        ASSERT_NE(box, nullptr);
        // Aims at the left edge, where the box is drawn. A check box reacts to clicks on its box
        // and label, and the middle of a wide one can lie beside both.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        if (c.asks) {
            ui::ModalDialog* ask = dialog();
            ASSERT_NE(ask, nullptr);
            // Saying no sends nothing and leaves the switch as stored.
            ask->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            // A refusal leaves no event to wait for, so a short pause gives a wrong request the
            // chance to appear in the log.
            QTest::qWait(50);
            EXPECT_TRUE(world.sent.isEmpty());
            // Looked up again rather than through the earlier pointer, since the page may have
            // rebuilt its widgets.
            EXPECT_FALSE(page->findChild<QCheckBox*>(QStringLiteral("public"))->isChecked());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !world.sent.isEmpty() && !page->busy(); }, 5000));
        EXPECT_EQ(world.sent, QStringList{QStringLiteral("public bob ") + (c.on ? "on" : "off")});
    }
}

TEST_F(PairPageTest, AnsweringAnInviteAsksAboutShowingItOnlyWhenTheInviterDid)
{
    // No pair page is needed: the flow only wants a widget to put its dialog over.
    nav = std::make_unique<ui::Navigator>(new QWidget);
    nav->resize(480, 900);
    nav->show();
    QWidget* context = nav->topPage();
    struct Case {
        const char* name;
        bool invitePublic;
        bool accept;
        // Only accepting a public invitation asks. A private one is accepted as private straight
        // away, and declining never raises the question.
        const char* dialogButton; // nullptr: no dialog expected
        bool tick;
        QStringList sent;
    } cases[] = {
        {"private invite", false, true, nullptr, false, {QStringLiteral("accept bob private")}},
        {"public invite, shown", true, true, "okButton", true, {QStringLiteral("accept bob public")}},
        {"public invite, kept private", true, true, "okButton", false, {QStringLiteral("accept bob private")}},
        {"public invite, dialog cancelled", true, true, "cancelButton", false, {}},
        {"declined", true, false, nullptr, false, {QStringLiteral("decline bob")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.sent.clear();
        // The task is kept and awaited at the end of the round; awaiting it here would block,
        // because the dialog is answered by the lines that follow.
        auto answering = ui::us::answerPairInvite(context, world.actions(), api::PairInvite{QStringLiteral("bob"), QStringLiteral("couple"), c.invitePublic}, c.accept);
        if (c.dialogButton) {
            ui::ModalDialog* dlg = dialog(QStringLiteral("pairAcceptDialog"));
            ASSERT_NE(dlg, nullptr);
            // Set explicitly in both directions, so the outcome doesn't hang on how the box is
            // ticked when the dialog opens.
            dlg->findChild<QCheckBox*>(QStringLiteral("public"))->setChecked(c.tick);
            dlg->findChild<QPushButton*>(QLatin1String(c.dialogButton))->click();
        } else {
            EXPECT_EQ(nav->findChild<ui::ModalDialog*>(QStringLiteral("pairAcceptDialog")), nullptr);
        }
        QCoro::waitFor(std::move(answering));
        // Cancelling sends neither an acceptance nor a refusal, so the log stays empty and the
        // invitation remains open.
        EXPECT_EQ(world.sent, c.sent);
    }
}

TEST_F(PairPageTest, TheInvitationSheetSendsTheChoiceAndTheDayPickerEndsToday)
{
    nav = std::make_unique<ui::Navigator>(new QWidget);
    nav->resize(480, 900);
    nav->show();
    QWidget* context = nav->topPage();
    // A start day ahead opens the picker on today, which is also its last day.
    const QDate today(2024, 3, 1);
    // Today is passed in, so the limits can be checked against a fixed day. The wished day,
    // 2030-01-01, lies after it and is pulled back to 2024-03-01.
    auto picking = ui::us::pickAnniversary(context, QStringLiteral("2030-01-01"), today);
    ui::ModalDialog* picker = dialog(QStringLiteral("pickAnniversary"));
    ASSERT_NE(picker, nullptr);
    auto* calendar = picker->findChild<QCalendarWidget*>();
    EXPECT_EQ(calendar->selectedDate(), today);
    EXPECT_EQ(calendar->maximumDate(), today);
    EXPECT_EQ(calendar->minimumDate(), QDate(1970, 1, 1));
    calendar->setSelectedDate(QDate(2021, 7, 9));
    picker->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    // The chosen day comes back as ISO text, the form in which a pair's start day is kept.
    EXPECT_EQ(QCoro::waitFor(std::move(picking)), std::optional<QString>(QStringLiteral("2021-07-09")));

    // The sheet: a family invitation, public, from today (no day sent).
    auto inviting = ui::us::invitePair(context, world.actions(), QStringLiteral("bob"), QStringLiteral("BOB"));
    ui::ModalDialog* sheet = dialog(QStringLiteral("pairInviteSheet"));
    ASSERT_NE(sheet, nullptr);
    // Couple is the kind picked from the start; the refused invitation further down relies on it,
    // as it sends without choosing.
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("kind-couple"))->isChecked());
    sheet->findChild<QPushButton*>(QStringLiteral("kind-family"))->click();
    // The kinds exclude each other: picking family has to release couple.
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("kind-couple"))->isChecked());
    sheet->findChild<QCheckBox*>(QStringLiteral("public"))->setChecked(true);
    sheet->findChild<QPushButton*>(QStringLiteral("send"))->click();
    QCoro::waitFor(std::move(inviting));
    // The brackets hold the start day, and being empty they show that none was sent.
    EXPECT_EQ(world.sent, QStringList{QStringLiteral("invite bob family public []")});
    EXPECT_EQ(toastText(), t(QStringLiteral("pairs.sent")));

    // A refused invitation shows the server's text.
    world.sent.clear();
    world.fails = true;
    auto refused = ui::us::invitePair(context, world.actions(), QStringLiteral("bob"), QStringLiteral("BOB"));
    sheet = dialog(QStringLiteral("pairInviteSheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>(QStringLiteral("send"))->click();
    // Also shows that the flow deals with the refusal itself: waitFor would throw an exception
    // that left the task.
    QCoro::waitFor(std::move(refused));
    EXPECT_EQ(world.sent, QStringList{QStringLiteral("invite bob couple private []")});
    // Looks for the text within the toast, which leaves room for words around it.
    EXPECT_TRUE(toastText().contains(QStringLiteral("refused by the server"))) << toastText().toStdString();
}

TEST(PeerNameView, ShowsTheIdUntilALoadNamesThePeerAndAChatNameWins)
{
    // Loads answer when the test says.
    QMap<QString, kesh::OneShot<std::optional<ui::us::PeerLook>>> answers;
    // Read through a reference at each lookup, so setting it later acts like a chat that has just
    // become known.
    std::optional<ui::us::PeerLook> chatName;
    ui::us::PeerNameSource source;
    source.now = [&](const QString&) { return chatName; };
    source.load = [&](QString id) -> QCoro::Task<std::optional<ui::us::PeerLook>> {
        // Takes the answer as a parameter, so the waiting coroutine has its own handle and doesn't
        // depend on the map, which may grow meanwhile. Asking for a new id creates its entry.
        return [](kesh::OneShot<std::optional<ui::us::PeerLook>> answer) -> QCoro::Task<std::optional<ui::us::PeerLook>> {
            co_return co_await answer.wait();
        }(answers[id]);
    };
    // Grows with each build and is never emptied, so a wrong name that was shown only briefly
    // would still be found in it.
    QStringList built; // every name a build was given
    QString builtFace;
    // Stands in for the real drawing code: it notes what it was given and puts a label into the
    // host, as a build is expected to fill it.
    ui::us::PeerName view(QStringLiteral("bob"), [&](QWidget* host, const QString& name, const QString& face) {
        built << name;
        builtFace = face;
        new QLabel(name, host);
    }, source);
    EXPECT_EQ(built, QStringList{QStringLiteral("bob")}) << "the id until a name is found";
    EXPECT_TRUE(builtFace.isEmpty());

    // A name found later rebuilds the view with it.
    answers[QStringLiteral("bob")].complete(ui::us::PeerLook{QStringLiteral("Bobby"), QStringLiteral("https://faces/b.png")});
    // The answer resumes the waiting load, and the rebuild may follow through the event loop, so
    // it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return built.last() == QStringLiteral("Bobby"); }, 5000));
    EXPECT_EQ(builtFace, QStringLiteral("https://faces/b.png"));

    // Another user: the earlier result is forgotten, and a late answer for the
    // user shown before is ignored (answers arrive in the order given).
    view.setUserID(QStringLiteral("carol"));
    // Back to an id at once: Bobby's name must not stay up while carol is being looked up.
    EXPECT_EQ(built.last(), QStringLiteral("carol"));
    view.setUserID(QStringLiteral("dave"));
    // Carol is answered first although dave is shown by now. Once Dave has appeared, her answer
    // has had its turn, so its absence from the list means that it was ignored.
    answers[QStringLiteral("carol")].complete(ui::us::PeerLook{QStringLiteral("Carol"), {}});
    answers[QStringLiteral("dave")].complete(ui::us::PeerLook{QStringLiteral("Dave"), {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return built.last() == QStringLiteral("Dave"); }, 5000));
    EXPECT_FALSE(built.contains(QStringLiteral("Carol"))) << built.join(' ').toStdString();

    // A user nobody can name keeps the id; a chat's name wins over anything loaded.
    view.setUserID(QStringLiteral("erin"));
    answers[QStringLiteral("erin")].complete(std::nullopt);
    // With no name found, the id serves as the name and the face is empty.
    EXPECT_EQ(view.shown(), (ui::us::PeerLook{QStringLiteral("erin"), {}}));
    chatName = ui::us::PeerLook{QStringLiteral("Erin from chat"), {}};
    // No rebuild is needed for this: shown() asks for the chat's name when it is called.
    EXPECT_EQ(view.shown().name, QStringLiteral("Erin from chat"));
    view.setUserID(QStringLiteral("frank"));
    // The chat's name is used from the first build for frank, so his id never appears.
    EXPECT_EQ(built.last(), QStringLiteral("Erin from chat"));
    answers[QStringLiteral("frank")].complete(std::nullopt);
    // Lets the answered loads run to their end while the view and the captured locals still exist.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace kesh::test
