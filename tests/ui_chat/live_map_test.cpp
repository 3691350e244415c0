// The live map page against the in-process development server, two users.
#include "src/i18n/i18n.h"
#include "src/im/live/live_texts.h"
#include "src/ui/viewer/live_map_page.h"
#include "src/ui/map/map_view.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui_chat/live_fixture.h"
#include "src/api/live/live_client.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kesh;
using kesh::test::await;
using kesh::ui::viewer::LiveMapPage;
using kesh::ui::viewer::LiveMapPanel;
using Mode = LiveMapPanel::Mode;

namespace {

// Drives the pages of several users against one server. Stores, reporters and request counters are
// kept per user name, while opCalls counts the operations sent through a page's dependencies.
// Operations sent directly with api() are not counted, so a test can prepare a share that way and
// still expect zero.
class LiveMap : public test::LiveUsers {
protected:
    // Returns once the first answer has been handled, so callers can look at the panel at once.
    // The peer's name on the page is the user name in capitals, ben becoming BEN. If no answer
    // comes within 5 seconds the test is marked failed, but the page is still returned.
    std::unique_ptr<LiveMapPage> open(const QString& user, const QString& share, const QString& peer)
    {
        auto page = std::make_unique<LiveMapPage>(share, peer, peer.toUpper(), std::nullopt, deps(user));
        QSignalSpy loaded(page.get(), &LiveMapPage::loaded);
        page->resize(420, 760);
        page->show();
        EXPECT_TRUE(loaded.wait(5000));
        return page;
    }

    // Runs one poll and waits for its answer.
    static void reload(LiveMapPage& page)
    {
        // The spy has to exist before load() is called, or a signal sent during the call would be
        // missed.
        QSignalSpy loaded(&page, &LiveMapPage::loaded);
        page.load();
        // wait() notices only signals that come after it starts, so the count is looked at first.
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
    }

    // Gives null when the panel has no such button; the tests use that to check that an action is
    // not offered.
    static QPushButton* button(LiveMapPage& page, const char* key)
    {
        return page.panel()->findChild<QPushButton*>(QString::fromLatin1(key));
    }
    // A missing label and an empty one both give an empty string, so this cannot tell them apart.
    static QString label(LiveMapPage& page, const char* key)
    {
        auto* l = page.panel()->findChild<QLabel*>(QString::fromLatin1(key));
        return l ? l->text() : QString();
    }
    // ASSERT macros need a function returning void, and a failure leaves only this helper: the
    // calling test runs on.
    static void waitIdle(LiveMapPage& page)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page.busy(); }, 5000));
    }

    // Checks with EXPECT because the function returns a value, and gives an empty id on failure.
    QString invite(const QString& from, const QString& to, qint64 minutes)
    {
        const auto share = await(api(from).live().inviteLive(to, minutes));
        EXPECT_TRUE(share);
        return share ? share->id : QString();
    }
};

// Follows one share from invitation to stop with both pages open. The acting user's page changes
// when its operation finishes; the other page has to poll first, hence the reload() before its
// checks.
TEST_F(LiveMap, InviteAcceptPauseAndStopBetweenTwoUsers)
{
    const QString id = invite("amy", "ben", 60);
    auto amy = open("amy", id, "ben");
    auto ben = open("ben", id, "amy");

    // The inviter may withdraw; the invited user answers.
    EXPECT_EQ(amy->panel()->mode(), Mode::waiting);
    EXPECT_TRUE(button(*amy, "live-map-cancel"));
    EXPECT_FALSE(button(*amy, "live-map-accept"));
    EXPECT_EQ(label(*amy, "live-map-waiting"), t("live.map.waiting"));
    ASSERT_TRUE(button(*ben, "live-map-accept"));
    EXPECT_TRUE(button(*ben, "live-map-decline"));
    EXPECT_FALSE(button(*ben, "live-map-cancel"));

    // The click only starts the request; the new mode can be read after the page is idle again.
    button(*ben, "live-map-accept")->click();
    waitIdle(*ben);
    EXPECT_EQ(ben->panel()->mode(), Mode::sharing);
    // liveCall refreshed ben's store with the active share.
    ASSERT_TRUE(stores["ben"]->byId(id));
    EXPECT_EQ(stores["ben"]->byId(id)->status, "active");
    reload(*amy);
    EXPECT_EQ(amy->panel()->mode(), Mode::sharing);
    EXPECT_EQ(label(*amy, "live-map-status"), t("live.map.noPosition"));
    // Ben has not sent a point yet, so there is no place to move the view to or to navigate to.
    EXPECT_FALSE(button(*amy, "live-view-peer")->isEnabled());
    EXPECT_FALSE(button(*amy, "live-navigate")->isEnabled());

    // Ben pauses: his panel offers resume, amy sees the peer paused; no tip.
    button(*ben, "live-pause")->click();
    waitIdle(*ben);
    EXPECT_EQ(button(*ben, "live-pause")->text(), t("live.map.resume"));
    EXPECT_EQ(label(*ben, "live-map-me-paused"), t("live.map.mePaused"));
    reload(*amy);
    EXPECT_EQ(label(*amy, "live-map-status"), t("live.map.peerPaused"));

    // Amy stops, after saying yes.
    button(*amy, "live-stop")->click();
    // The stop button opens a question inside the page, and the operation is sent only after its
    // OK button.
    auto* dialog = amy->findChild<ui::ModalDialog*>("confirmDialog");
    ASSERT_TRUE(dialog);
    dialog->findChild<QPushButton*>("okButton")->click();
    // The three calls are accept, pause and stop. Waiting for an idle page alone could end too
    // early, because the page is also idle before the stop request begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opCalls == 3 && !amy->busy(); }, 5000));
    EXPECT_EQ(amy->panel()->mode(), Mode::over);
    EXPECT_EQ(label(*amy, "live-map-ended"), t("live.map.ended"));
    reload(*ben);
    EXPECT_EQ(ben->panel()->mode(), Mode::over);

    QStringList events;
    for (const auto& [tip, sender] : tips("amy", "ben"))
        events.append(tip.op + ":" + sender);
    // The pause in between leaves no entry: it changes the share without posting a tip.
    EXPECT_EQ(events, QStringList({"invite:amy", "accept:ben", "stop:amy"}));
}

// Tries both sides of the limit: 15 percent shows without a warning, 14 with one. A point sent
// without a charge must leave the label empty, which also differs from a charge of zero.
TEST_F(LiveMap, PeerBatteryWarnsAtFourteenAndBelow)
{
    const QString id = invite("amy", "ben", 0);
    // Accepted directly on the server, so the page opens in the sharing mode without any clicks.
    await(api("ben").live().liveOp(id, "accept"));
    auto amy = open("amy", id, "ben");
    struct Case {
        std::optional<qint64> battery;
        QString shown;
        bool warns;
    };
    const Case cases[] = {{15, "15%", false}, {14, "14%", true}, {3, "3%", true}, {std::nullopt, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        if (c.battery)
            await(api("ben").live().putLivePoint({39.91, 116.40, 8}, *c.battery));
        else
            await(api("ben").live().putLivePoint({39.91, 116.40, 8}));
        // The new point is only on the server until the page polls again.
        reload(*amy);
        const QString text = label(*amy, "live-battery");
        EXPECT_EQ(text.isEmpty(), !c.battery);
        if (c.battery) {
            EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
        }
        EXPECT_EQ(text.contains(t("live.map.lowBattery")), c.warns) << text.toStdString();
    }
    // Without an own position only the age of the peer's fix shows.
    EXPECT_EQ(label(*amy, "live-map-status"), t("live.ago.now"));
    // No reload follows: setting the value must be enough for the page to bring its status line up
    // to date.
    reporters["amy"]->lastFix.set(api::LiveFix{39.90, 116.40, 5});
    // Filling in an empty distance and trimming leaves the fixed words in front of it, so the
    // check does not depend on the computed distance.
    EXPECT_TRUE(label(*amy, "live-map-status").startsWith(t("live.map.away", {{"d", ""}}).trimmed()));
    EXPECT_TRUE(label(*amy, "live-map-status").endsWith(" · " + t("live.ago.now")));
}

TEST_F(LiveMap, StopAsksFirstAndDecliningSendsNothing)
{
    const QString id = invite("amy", "ben", 0);
    await(api("ben").live().liveOp(id, "accept"));
    auto ben = open("ben", id, "amy");
    ASSERT_EQ(ben->panel()->mode(), Mode::sharing);
    button(*ben, "live-stop")->click();
    auto* dialog = ben->findChild<ui::ModalDialog*>("confirmDialog");
    ASSERT_TRUE(dialog);
    // The page counts as busy only while a request runs, not while the question is open.
    EXPECT_FALSE(ben->busy());
    dialog->findChild<QPushButton*>("cancelButton")->click();
    // The dialog may go away only after further events, so its absence is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ben->findChild<ui::ModalDialog*>("confirmDialog"); }, 5000));
    EXPECT_EQ(opCalls, 0);
    // Asks the server itself, since an unchanged panel would not prove that no stop had arrived.
    EXPECT_EQ(await(api("amy").live().liveShare(id)).share->status, "active");
    EXPECT_EQ(ben->panel()->mode(), Mode::sharing);
}

// Checks the guard twice: the buttons are disabled, and op() itself turns calls away. This relies
// on the request still being open after click() returns, which holds because no events are
// processed in between.
TEST_F(LiveMap, ASecondOperationWhileOneRunsIsIgnored)
{
    const QString id = invite("amy", "ben", 0);
    await(api("ben").live().liveOp(id, "accept"));
    auto amy = open("amy", id, "ben");
    button(*amy, "live-pause")->click();
    EXPECT_TRUE(amy->busy());
    EXPECT_FALSE(button(*amy, "live-pause")->isEnabled());
    EXPECT_FALSE(button(*amy, "live-stop")->isEnabled());
    // Called directly because a disabled button cannot be clicked. The stop must be dropped before
    // its question appears, and the resume must not undo the pause.
    amy->op("stop");
    amy->op("resume");
    EXPECT_FALSE(amy->findChild<ui::ModalDialog*>("confirmDialog"));
    waitIdle(*amy);
    // Only the pause went out, and the share is found paused on the server.
    EXPECT_EQ(opCalls, 1);
    EXPECT_TRUE(await(api("amy").live().liveShare(id)).share->pausedMe);
    EXPECT_TRUE(button(*amy, "live-pause")->isEnabled());
}

TEST_F(LiveMap, AMissingShareEndsThePageAndItsPolling)
{
    // Unknown, and another pair's share: both 404 for amy.
    const QString others = invite("ben", "cal", 0);
    for (const QString& id : {QStringLiteral("no-such-share"), others}) {
        // open() expects the loaded signal, so a page has to send it for a missing share as well.
        auto amy = open("amy", id, "ben");
        ASSERT_TRUE(QTest::qWaitFor([&] { return amy->ended(); }, 5000));
        EXPECT_FALSE(amy->pollTimer().isActive());
        EXPECT_EQ(amy->panel()->mode(), Mode::over);
        EXPECT_EQ(label(*amy, "live-map-ended"), t("live.map.ended"));
        // One request in total: the page must not ask again after learning that the share is
        // missing.
        EXPECT_EQ(shareGets["amy"], 1);
        // Cleared so that the next id in the loop is counted from zero too.
        shareGets["amy"] = 0;
    }
    // An active share keeps polling every 5 seconds.
    const QString id = invite("amy", "ben", 0);
    auto amy = open("amy", id, "ben");
    EXPECT_TRUE(amy->pollTimer().isActive());
    EXPECT_EQ(amy->pollTimer().interval(), 5000);
}

// Open pages are counted, not merely noted: with two open, closing the first keeps the period at
// 5000 ms, and only closing the second clears it. The share id is unknown on purpose, so that no
// active share can keep the reporter going.
TEST_F(LiveMap, OpeningAndClosingKeepTheReporterFastWhileOpen)
{
    auto& reporter = *reporters["amy"];
    reporter.start();
    EXPECT_FALSE(reporter.period());
    auto first = open("amy", "no-such-share", "ben");
    EXPECT_EQ(reporter.period(), 5000);
    auto second = open("amy", "no-such-share", "ben");
    first.reset();
    EXPECT_EQ(reporter.period(), 5000);
    second.reset();
    EXPECT_FALSE(reporter.period());
    reporter.stop();
}

// The automatic fit happens once, when both positions are first known. After that the camera moves
// only by the view buttons or by the user.
TEST_F(LiveMap, TheCameraFitsOnceAndThenLeavesTheMapToTheUser)
{
    const QString id = invite("amy", "ben", 0);
    await(api("ben").live().liveOp(id, "accept"));
    auto amy = open("amy", id, "ben");
    ASSERT_TRUE(QTest::qWaitFor([&] { return amy->map()->isReady(); }, 5000));
    const map::Camera start = amy->map()->camera();
    // The starting view, while neither side has a position.
    EXPECT_EQ(start, (map::Camera{{35.0, 105.0}, 3}));

    // Same point on both sides: the view moves to the own position at zoom 16.
    await(api("ben").live().putLivePoint({39.9, 116.4, 5}));
    // Set before the poll, so both positions are known by the time the answer is handled. Two
    // equal points span no area from which a zoom could be worked out, hence the fixed 16.
    reporters["amy"]->lastFix.set(api::LiveFix{39.9, 116.4, 5});
    reload(*amy);
    EXPECT_TRUE(amy->fitted());
    EXPECT_EQ(amy->map()->camera().zoom, 16);
    EXPECT_NEAR(amy->map()->camera().center.lat, 39.9, 1e-9);

    // Apart: "both" fits them within the margin, at no more than zoom 17.
    await(api("ben").live().putLivePoint({39.95, 116.48, 5}));
    reload(*amy);
    EXPECT_EQ(amy->map()->camera().zoom, 16); // fitted already: no automatic move
    button(*amy, "live-view-both")->click();
    // The limit of 17 keeps two close points from being magnified without end. For each point the
    // x position must keep 80 pixels from either side: between 80 and 340 on a map 420 wide. The
    // small tolerance absorbs rounding in the projection.
    EXPECT_LE(amy->map()->camera().zoom, 17);
    for (const map::GeoPoint& p : {map::GeoPoint{39.9, 116.4}, map::GeoPoint{39.95, 116.48}}) {
        const QPointF s = amy->map()->screenPos(p);
        EXPECT_GE(s.x(), 80 - 1e-6);
        EXPECT_LE(s.x(), amy->map()->width() - 80 + 1e-6);
    }
    // The user drags; later updates leave the camera alone.
    amy->map()->panBy({40, 40});
    const map::Camera moved = amy->map()->camera();
    // Both sources of updates are tried, a new own fix and a poll, and neither may move the
    // camera.
    reporters["amy"]->lastFix.set(api::LiveFix{39.91, 116.41, 5});
    reload(*amy);
    EXPECT_EQ(amy->map()->camera(), moved);
    // "Them" from far out zooms in to 16; from 14 on it keeps the zoom.
    amy->map()->moveCamera({0, 0}, 5);
    // The zoom was 5, below 14, so it is raised to 16. In the next step it is 15 and stays, and
    // only the centre moves, to the own fix set last.
    button(*amy, "live-view-peer")->click();
    EXPECT_EQ(amy->map()->camera(), (map::Camera{{39.95, 116.48}, 16}));
    amy->map()->moveCamera({0, 0}, 15);
    button(*amy, "live-view-me")->click();
    EXPECT_EQ(amy->map()->camera(), (map::Camera{{39.91, 116.41}, 15}));
    // One marker for each side; repeated updates must not add more.
    EXPECT_EQ(amy->map()->markers().size(), 2);
}

// The page tries the directions link first, then the plain map link, and shows a message only if
// both are refused.
TEST_F(LiveMap, NavigationFallsBackToTheOpenMapAndThenToAToast)
{
    const QString id = invite("amy", "ben", 0);
    await(api("ben").live().liveOp(id, "accept"));
    await(api("ben").live().putLivePoint({39.9, 116.4, 5}));
    struct Case {
        const char* name;
        QList<bool> answers; // of the external opener, in turn
        int tried;
        bool toast;
    };
    const Case cases[] = {{"directions open", {true}, 1, false},
                          {"the open map instead", {false, true}, 2, false},
                          {"nothing opens", {false, false}, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the opener uses up the answers while the table is const.
        QList<bool> answers = c.answers;
        QList<QUrl> urls;
        auto d = deps("amy");
        d.openUrl = [&answers, &urls](const QUrl& url) {
            urls.append(url);
            // An empty list counts as a refusal, so an attempt too many shows up in the number of
            // links instead of reading past the end.
            return !answers.isEmpty() && answers.takeFirst();
        };
        // Built by hand because open() uses the standard dependencies. It is declared after the
        // lists that its opener refers to, so it is destroyed before them.
        LiveMapPage amy(id, "ben", "BEN", std::nullopt, d);
        amy.resize(420, 760);
        amy.show();
        reload(amy);
        // Puts up a known text first, so there is always a toast to compare and a message from the
        // previous case cannot be taken for a new one.
        ui::toast(&amy, "-");
        button(amy, "live-navigate")->click();
        // Must stop the case on a mismatch, since the links are read by index below.
        ASSERT_EQ(urls.size(), c.tried);
        EXPECT_EQ(urls[0], QUrl(im::navigateLink(39.9, 116.4)));
        if (c.tried > 1) {
            EXPECT_EQ(urls[1], QUrl(im::osmLink(39.9, 116.4)));
        }
        ASSERT_TRUE(ui::currentToast());
        EXPECT_EQ(ui::currentToast()->text() == t("app.chat.richContent.noMapApp"), c.toast);
    }
}

} // namespace

namespace {

// The panel's state decided from the page's state, without a server.
TEST(LivePanel, StatesAndTheirButtons)
{
    const qint64 now = 1'700'000'000'000;
    const api::LiveShare pendingPeer{"s", "ben", "ben", "pending", std::nullopt, false, false};
    const api::LiveShare pendingMine{"s", "ben", "amy", "pending", std::nullopt, false, false};
    const api::LiveShare active{"s", "ben", "amy", "active", now + 60000, false, false};
    // Its end equals now, which fixes the boundary: a share is over at its end time, not one
    // millisecond later.
    const api::LiveShare expired{"s", "ben", "amy", "active", now, false, false};
    const api::LiveShare stopped{"s", "ben", "amy", "stopped", std::nullopt, false, false};
    struct Case {
        const char* name;
        std::optional<api::LiveShare> share;
        QString me;
        bool ended;
        Mode mode;
        QStringList buttons;
    };
    // In alphabetical order, because the names found are sorted before comparison.
    const QStringList sharing{"live-navigate", "live-pause", "live-stop", "live-view-both", "live-view-me",
                              "live-view-peer"};
    // An ended page wins over an active share. With an empty own id the panel cannot match the
    // user to either side and offers cancel, even though this share came from ben.
    const Case cases[] = {
        {"no share", std::nullopt, "amy", false, Mode::over, {}},
        {"ended by the page", active, "amy", true, Mode::over, {}},
        {"closed by the server", stopped, "amy", false, Mode::over, {}},
        {"past its end", expired, "amy", false, Mode::over, {}},
        {"invited by the peer", pendingPeer, "amy", false, Mode::waiting, {"live-map-accept", "live-map-decline"}},
        {"own invitation", pendingMine, "amy", false, Mode::waiting, {"live-map-cancel"}},
        {"own identifier unknown", pendingPeer, "", false, Mode::waiting, {"live-map-cancel"}},
        {"active", active, "amy", false, Mode::sharing, sharing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::viewer::LivePanelState s;
        s.share = c.share;
        s.myID = c.me;
        s.ended = c.ended;
        s.now = now;
        s.peerName = "BEN";
        LiveMapPanel panel({});
        panel.showState(s);
        EXPECT_EQ(panel.mode(), c.mode);
        QStringList names;
        // Buttons without an object name are skipped, so only the named actions are compared.
        for (auto* b : panel.findChildren<QPushButton*>())
            if (!b->objectName().isEmpty())
                names.append(b->objectName());
        names.sort();
        EXPECT_EQ(names, c.buttons);
        EXPECT_EQ(panel.findChild<QLabel*>("live-map-ended") != nullptr, c.mode == Mode::over);
    }
}

} // namespace
