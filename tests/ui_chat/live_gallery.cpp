/*
 * Shows the live-location screens filled with fixed data and hands them to a save callback, each
 * under its own picture name. liveGallery first builds a map page per MapCase, then a column of
 * invitation cards, then the banners and the pin. Small coroutines answer in place of the share
 * calls, while map tiles come from a development server started at the top. A single time taken at
 * the start feeds the shares and the clocks, so remaining times and ages do not drift while
 * pictures are taken. The widgets are deleted right after saving, so the callback has to finish
 * with its widget before it returns.
 */
#include "tests/ui_chat/live_gallery.h"

#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/theme/build_theme.h"
#include "src/ui/viewer/live_map_page.h"
#include "src/ui/viewer/live_widgets.h"
#include "src/ui/map/map_view.h"
#include "tests/support/dev_server_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

namespace kesh::test {

namespace {

using api::LiveFix;
using api::LivePoint;
using api::LiveShare;
using api::LiveShareDetail;

// The detail is taken by value, so the coroutine frame owns a copy and the answer does not depend
// on the caller's variable staying alive.
QCoro::Task<LiveShareDetail> answer(LiveShareDetail d)
{
    co_return d;
}

QCoro::Task<> nothing(QString, QString)
{
    co_return;
}

QCoro::Task<QList<LiveShare>> listOf(QList<LiveShare> shares)
{
    co_return shares;
}

QCoro::Task<> sendNothing(LiveFix, std::optional<qint64>)
{
    co_return;
}

// Answers that there is no position, so the own position on a page is the one liveGallery puts
// into lastFix by hand.
class NoFix : public im::PositionReader {
public:
    QCoro::Task<std::optional<LiveFix>> fix() override { co_return std::nullopt; }
};

class NoBattery : public im::BatteryReader {
public:
    QCoro::Task<std::optional<int>> level() override { co_return std::nullopt; }
};

// Runs the event loop until the map is complete or 8 seconds have passed. A timeout is not
// reported: the caller goes on with whatever tiles have arrived.
void waitForTiles(map::MapView* view)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Read again on every pass, because the set of visible tiles can change while events are
        // processed.
        const auto keys = view->visibleTiles();
        // all_of is true for an empty list, so missing keys alone would pass; the ready check and
        // the count of open requests have to hold as well.
        if (view->isReady() && view->tiles().openRequests() == 0 &&
            std::all_of(keys.begin(), keys.end(), [view](const map::TileKey& k) { return view->tiles().tile(k); }))
            return;
    }
}

// Builds a chat message whose custom element carries the share operation as compact JSON. Only an
// invitation has a duration, fixed at 60 minutes.
openim::Message tip(const QString& op, const QString& share, const QString& sender, const QString& nickname)
{
    openim::Message m;
    m.contentType = 110;
    m.sendID = sender;
    m.senderNickname = nickname;
    QJsonObject data{{"type", "kesh.live"}, {"op", op}, {"share", share}};
    if (op == QLatin1String("invite"))
        data["minutes"] = 60;
    m.customElem.emplace().data = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    return m;
}

// One map picture: the share and the peer's point go into the server's answer, the own fix into
// the reporter.
struct MapCase {
    const char* name;
    QString me;
    LiveShare share;
    std::optional<LivePoint> peer;
    std::optional<LiveFix> mine;
    // When set, the answer carries no share at all, whatever the share field holds.
    bool ended = false;
};

} // namespace

void liveGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    DevServerFixture server;
    server.exportEnvironment();
    server.server().createUser("u_me", "Amy");
    const QString token = server.server().issueToken("u_me", devserver::TokenKind::Im);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const LiveShare pendingFromPeer{"s1", "u_ben", "u_ben", "pending", std::nullopt, false, false};
    const LiveShare pendingMine{"s1", "u_ben", "u_me", "pending", std::nullopt, false, false};
    // Ends 42 minutes (2,520,000 ms) after the fixed now, so the remaining time is the same on
    // every run.
    const LiveShare active{"s1", "u_ben", "u_me", "active", now + 42 * 60000, false, false};
    LiveShare pausedMe = active;
    pausedMe.pausedMe = true;
    // The two peer points share a place but differ in charge and age: 62 percent and three minutes
    // old here, 12 percent and 40 seconds old below. The second is under the limit of 14 at which
    // the battery warning appears.
    const LivePoint peer{39.9163, 116.3972, 62, now - 3 * 60000};
    const LivePoint lowPeer{39.9163, 116.3972, 12, now - 40000};
    const LiveFix mine{39.9087, 116.3975, 10};
    const MapCase cases[] = {
        {"live-map-invited", "u_me", pendingFromPeer, std::nullopt, mine},
        {"live-map-waiting", "u_me", pendingMine, std::nullopt, mine},
        {"live-map-sharing", "u_me", active, peer, mine},
        {"live-map-paused-lowbat", "u_me", pausedMe, lowPeer, mine},
        {"live-map-ended", "u_me", active, std::nullopt, std::nullopt, true},
    };
    for (const MapCase& c : cases) {
        // The page is given pointers to this store and to the reporter, and the reporter refers to
        // the store. Both are therefore declared before the page and outlive it within the loop
        // body.
        im::LiveShares shares([] { return listOf({}); }, [now] { return now; });
        im::LiveReporter reporter(shares, sendNothing, std::make_shared<NoFix>(), std::make_shared<NoBattery>());
        reporter.lastFix.set(c.mine);
        ui::viewer::LiveMapDeps deps;
        // Wrapping the share in std::optional gives both branches of the conditional a common type
        // with nullopt.
        LiveShareDetail detail{c.ended ? std::nullopt : std::optional(c.share), c.peer};
        deps.liveShare = [detail](QString) { return answer(detail); };
        deps.liveOp = nothing;
        deps.shares = &shares;
        deps.reporter = &reporter;
        deps.myID = c.me;
        deps.myName = QStringLiteral("Amy");
        // Reports failure without opening anything, so no outside program can start during a
        // gallery run.
        deps.openUrl = [](const QUrl&) { return false; };
        deps.now = [now] { return now; };
        deps.map = map::MapSettings{server.httpsBase() + "/tiles/{z}/{x}/{y}.png", map::mapUserAgent("gallery"), 15000,
                                    [token] { return token; }};
        auto* page = new ui::viewer::LiveMapPage("s1", "u_ben", QStringLiteral("Ben Li"), std::nullopt, deps);
        applyTheme(page, buildTheme(b));
        page->resize(430, 780);
        page->show();
        // Tiles arrive through the event loop, so saving straight after show() could catch a map
        // with gaps.
        waitForTiles(page->map());
        save(page, QString::fromLatin1(c.name));
        // Deleted at once rather than with deleteLater, because the store and the reporter it
        // points to go out of scope at the end of this pass.
        delete page;
    }

    // The invitation card in each of its kinds, on the chat background.
    {
        const LiveShare sharing{"s3", "u_ben", "u_ben", "active", now + 3600000, false, false};
        im::LiveShares loaded([pendingFromPeer, sharing] {
            LiveShare withdraw = pendingFromPeer;
            withdraw.id = "s2";
            withdraw.from = "u_me";
            return listOf({pendingFromPeer, withdraw, sharing});
        }, [now] { return now; });
        // Only this store is attached. The one below stays without a load and stands for a chat
        // whose shares are not known yet.
        loaded.attach();
        im::LiveShares unloaded([] { return listOf({}); }, [now] { return now; });
        // The position in this list matters, since the cards below pick their message by index.
        // Index 4 is the decline tip for s4: it gets no card of its own but is in the list that
        // the card for s4 receives.
        const QList<openim::Message> chat{tip("invite", "s1", "u_ben", "Ben Li"), tip("invite", "s2", "u_me", "Amy"),
                                          tip("invite", "s3", "u_ben", "Ben Li"), tip("invite", "s4", "u_ben", "Ben Li"),
                                          tip("decline", "s4", "u_me", "Amy"), tip("invite", "s5", "u_ben", "Ben Li")};
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->setAutoFillBackground(true);
        QPalette pal = win->palette();
        pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
        win->setPalette(pal);
        win->resize(420, 10);
        auto* column = new QVBoxLayout(win);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(14);
        // In order: an invitation from the peer, an own invitation, a running share, one that was
        // declined, and one whose store knows nothing. s4 is absent from the loaded store, so its
        // card has only the decline tip to go by.
        const std::pair<int, im::LiveShares*> cards[] = {
            {0, &loaded}, {1, &loaded}, {2, &loaded}, {3, &loaded}, {5, &unloaded}};
        for (const auto& [index, store] : cards) {
            auto* card = new ui::viewer::LiveInviteCard(chat[index], QStringLiteral("u_me"), store, chat,
                                                      QStringLiteral("Ben Li"), {}, {}, win);
            column->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
        }
        // The height of 10 set earlier is only a start; the real one can be worked out once the
        // cards are in the layout, as their height may depend on the width of 420.
        win->resize(420, column->totalHeightForWidth(420));
        win->show();
        save(win, QStringLiteral("live-cards"));
        delete win;
    }

    // The banner over a chat and the pin beside a conversation name.
    {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(420, 130);
        auto* column = new QVBoxLayout(win);
        column->setContentsMargins(0, 0, 0, 16);
        column->setSpacing(10);
        // 95 minutes left, so the banner has to show a time of more than an hour; the share after
        // it has no end time.
        const LiveShare timed{"s1", "u_ben", "u_me", "active", now + 95 * 60000, false, false};
        column->addWidget(new ui::viewer::LiveBanner(timed, {}, win, [now] { return now; }));
        const LiveShare endless{"s1", "u_ben", "u_me", "active", std::nullopt, false, false};
        column->addWidget(new ui::viewer::LiveBanner(endless, {}, win, [now] { return now; }));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(6);
        auto* name = new QLabel(QStringLiteral("Ben Li"), win);
        row->addWidget(name);
        row->addWidget(new ui::viewer::LivePin(15, win), 0, Qt::AlignVCenter);
        // Takes up the spare width, so that the pin stays next to the name instead of being spread
        // across the row.
        row->addStretch(1);
        column->addLayout(row);
        win->show();
        save(win, QStringLiteral("live-banner-pin"));
        delete win;
    }
}

} // namespace kesh::test
