// liveCall, the invitation card, the banner and the pin.
#include "src/i18n/i18n.h"
#include "src/im/live/live_texts.h"
#include "src/ui/viewer/live_widgets.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui_chat/live_fixture.h"
#include "src/api/live/live_client.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kesh;
using kesh::test::await;
using kesh::ui::viewer::LiveBanner;
using kesh::ui::viewer::LiveInviteCard;
using kesh::ui::viewer::LivePin;
using kesh::ui::viewer::liveCall;

namespace {

// Builds invitation cards on the users' real stores and messages and records what the cards ask
// for. Nothing is sent to the server by a card's callbacks, so the tests change the share
// themselves and then refresh a store.
class LiveWidgets : public test::LiveUsers {
protected:
    // Keeps a card together with the operations and map openings it asked for, written as
    // "share:op" and as the share id.
    struct Card {
        std::unique_ptr<LiveInviteCard> card;
        QStringList ops;
        QStringList opened;
    };

    void refresh(const QString& user)
    {
        await(stores[user]->refresh());
    }

    // Without a store the user's own is taken; passing one allows a card whose store has no answer
    // yet.
    std::unique_ptr<Card> cardFor(const QString& user, const openim::Message& invite, const QString& peer,
                                  im::LiveShares* store = nullptr)
    {
        auto c = std::make_unique<Card>();
        // The callbacks keep this plain pointer. It stays valid when the unique_ptr is returned,
        // because moving that does not move the Card.
        Card* raw = c.get();
        c->card = std::make_unique<LiveInviteCard>(
            invite, user, store ? store : stores[user].get(), messages(user, peer), peer.toUpper(),
            [raw](const QString& share, const QString& op) { raw->ops.append(share + ":" + op); },
            [raw](const QString& share) { raw->opened.append(share); });
        c->card->show();
        return c;
    }

    // Only named buttons, sorted, so a comparison does not depend on the order in which the card
    // created them.
    static QStringList buttons(const LiveInviteCard& card)
    {
        QStringList out;
        for (auto* b : card.findChildren<QPushButton*>())
            if (!b->objectName().isEmpty())
                out.append(b->objectName());
        out.sort();
        return out;
    }
    static QString text(const LiveInviteCard& card, const char* key)
    {
        auto* l = card.findChild<QLabel*>(QString::fromLatin1(key));
        return l ? l->text() : QString();
    }
};

TEST_F(LiveWidgets, TheInvitationCardFollowsTheShare)
{
    const auto share = await(api("amy").live().inviteLive("ben", 60));
    ASSERT_TRUE(share);
    // The invitation was made through the API, past the stores, so both have to load it first.
    refresh("amy");
    refresh("ben");
    const auto invite = messages("ben", "amy").last();

    // Ben answers; amy waits and may withdraw.
    auto ben = cardFor("ben", invite, "amy");
    EXPECT_EQ(buttons(*ben->card), QStringList({"live-accept", "live-decline"}));
    EXPECT_EQ(text(*ben->card, "live-card-title"), t("live.card.titleOther", {{"name", "AMY"}}));
    EXPECT_EQ(text(*ben->card, "live-card-duration"), t("live.card.duration", {{"time", im::durationText(60)}}));
    // Two answers in a row both reach the callback: the card only reports clicks, and the share
    // stays pending as the callback merely records them.
    ben->card->findChild<QPushButton*>("live-decline")->click();
    ben->card->findChild<QPushButton*>("live-accept")->click();
    EXPECT_EQ(ben->ops, QStringList({share->id + ":decline", share->id + ":accept"}));
    auto amy = cardFor("amy", invite, "ben");
    EXPECT_EQ(buttons(*amy->card), QStringList({"live-cancel"}));
    EXPECT_EQ(text(*amy->card, "live-card-title"), t("live.card.titleMe"));
    amy->card->findChild<QPushButton*>("live-cancel")->click();
    EXPECT_EQ(amy->ops, QStringList({share->id + ":cancel"}));

    // Accepted elsewhere: the map button once the store has refreshed.
    await(api("ben").live().liveOp(share->id, "accept"));
    // The server has moved on, but the card shows what the store holds, so its buttons change only
    // after the refresh.
    EXPECT_EQ(buttons(*ben->card), QStringList({"live-accept", "live-decline"}));
    refresh("ben");
    ASSERT_EQ(buttons(*ben->card), QStringList({"live-open"}));
    ben->card->findChild<QPushButton*>("live-open")->click();
    EXPECT_EQ(ben->opened, QStringList({share->id}));
    EXPECT_FALSE(ben->card->graphicsEffect());

    // Over: the label of the stop tip among the loaded messages, else expired; faded.
    await(api("amy").live().liveOp(share->id, "stop"));
    refresh("ben");
    // The card searches the messages it was given, so the stop tip counts only once the new list
    // is handed over.
    ben->card->setMessages(messages("ben", "amy"));
    EXPECT_TRUE(buttons(*ben->card).isEmpty());
    EXPECT_EQ(text(*ben->card, "live-over"), t("live.card.ended"));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(ben->card->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_DOUBLE_EQ(fade->opacity(), 0.6);
    // Without the stop tip the card knows that the share is over but not why, so the label falls
    // back to expired.
    ben->card->setMessages({invite});
    EXPECT_EQ(text(*ben->card, "live-over"), t("live.card.expired"));

    // Nothing known yet (no store answer, no closing tip): no action line at all.
    im::LiveShares unloaded([] { return test::loadShares(nullptr); }, [] { return qint64(0); });
    // The messages still include the stop tip, which is enough for the ended label although the
    // store knows nothing.
    auto early = cardFor("ben", invite, "amy", &unloaded);
    EXPECT_EQ(text(*early->card, "live-over"), t("live.card.ended"));
    early->card->setMessages({invite});
    EXPECT_TRUE(buttons(*early->card).isEmpty());
    EXPECT_TRUE(text(*early->card, "live-over").isEmpty());
    EXPECT_EQ(text(*early->card, "live-card-title"), t("live.card.titleOther", {{"name", "AMY"}}));
}

TEST_F(LiveWidgets, LiveCallReportsAndRefreshesEitherWay)
{
    const auto share = await(api("amy").live().inviteLive("ben", 15));
    // Supersedes the stores' first loads, so that only liveCall's refreshes are counted.
    refresh("amy");
    // After both refreshes the spies below see only the signals that liveCall causes.
    refresh("ben");
    QWidget screen;
    screen.resize(300, 300);
    screen.show();
    api::BizApi* ben = apis["ben"].get();
    api::BizApi* amy = apis["amy"].get();
    const QString id = share->id;

    // The inviter cannot accept: false, the failure's text, and the store refreshed all the same.
    QSignalSpy refreshed(stores["amy"].get(), &im::LiveShares::changed);
    // Amy sent the invitation, so the server refuses her accept. The result is false and the text
    // shown must be the failure's, not the one meant for success.
    const bool failed = await(liveCall(&screen, stores["amy"].get(), [amy, id] { return test::runLiveOp(amy, id, "accept"); },
                                       QStringLiteral("done!")));
    EXPECT_FALSE(failed);
    // Exactly one change: the refresh follows a failure too, and is not repeated.
    EXPECT_EQ(refreshed.size(), 1);
    EXPECT_TRUE(stores["amy"]->byId(id));
    ASSERT_TRUE(ui::currentToast());
    EXPECT_NE(ui::currentToast()->text(), "done!");
    EXPECT_FALSE(ui::currentToast()->text().isEmpty());

    // Success: the ok text.
    EXPECT_TRUE(await(liveCall(&screen, stores["ben"].get(), [ben, id] { return test::runLiveOp(ben, id, "accept"); },
                               QStringLiteral("done!"))));
    ASSERT_TRUE(ui::currentToast());
    EXPECT_EQ(ui::currentToast()->text(), "done!");
    EXPECT_EQ(stores["ben"]->byId(id)->status, "active");

    // The calling screen closed meanwhile: no text, the store still refreshed.
    ui::toast(&screen, "before");
    // A separate widget from the one holding the "before" text, so deleting it does not take that
    // toast away.
    auto* gone = new QWidget;
    gone->show();
    QSignalSpy benRefreshed(stores["ben"].get(), &im::LiveShares::changed);
    // The call is started but not awaited, which allows its widget to be deleted while the request
    // is still open.
    auto running = liveCall(gone, stores["ben"].get(), [ben, id] { return test::runLiveOp(ben, id, "pause"); },
                            QStringLiteral("paused!"));
    delete gone;
    // The outcome is still true: losing the screen suppresses the text, not the operation or the
    // refresh.
    EXPECT_TRUE(await(std::move(running)));
    ASSERT_TRUE(ui::currentToast());
    EXPECT_EQ(ui::currentToast()->text(), "before");
    EXPECT_EQ(benRefreshed.size(), 1);
    EXPECT_TRUE(stores["ben"]->byId(id)->pausedMe);
}

TEST(LiveBannerTest, RefreshesEveryTwentySecondsOnlyWithAnEndTime)
{
    // The banner's clock refers to this variable, so the test moves time by changing it.
    qint64 now = 1'700'000'000'000;
    // 90 minutes ahead of now; after the step of 31 minutes below, 59 remain.
    api::LiveShare share{"s1", "ben", "amy", "active", now + 90 * 60000, false, false};
    int taps = 0;
    LiveBanner banner(share, [&taps] { ++taps; }, nullptr, [&now] { return now; });
    banner.resize(360, 40);
    banner.show();
    EXPECT_EQ(banner.objectName(), "live-banner");
    EXPECT_TRUE(banner.timer().isActive());
    EXPECT_EQ(banner.timer().interval(), 20000);
    EXPECT_EQ(banner.text(), im::bannerText(share, now));
    now += 31 * 60000;
    // The text has to follow the clock without a new setShare() or a timer tick; the next check
    // makes sure that it really differs from the text for the earlier time.
    EXPECT_EQ(banner.text(), im::bannerText(share, now));
    EXPECT_NE(banner.text(), im::bannerText(share, now - 31 * 60000));
    QTest::mouseClick(&banner, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    EXPECT_EQ(taps, 1);

    share.until.reset();
    banner.setShare(share);
    // With no end time there is nothing to count down, so removing it stops a running timer. A
    // banner created without one must not start it either.
    EXPECT_FALSE(banner.timer().isActive());
    EXPECT_EQ(banner.text(), im::bannerText(share, now));
    LiveBanner endless(share, {}, nullptr, [&now] { return now; });
    EXPECT_FALSE(endless.timer().isActive());
}

TEST(LivePinTest, IsALabelledMarkOfItsSize)
{
    // Two sizes, so that a fixed size inside the widget would be noticed.
    for (int size : {15, 24}) {
        LivePin pin(size);
        EXPECT_EQ(pin.objectName(), "live-pin");
        EXPECT_EQ(pin.size(), QSize(size, size));
        EXPECT_EQ(pin.accessibleName(), t("live.sharingNow"));
        const QImage shot = pin.grab().toImage();
        // Samples one point in the middle, a third of the way down: (7, 5) at size 15 and (12, 8)
        // at size 24, using whole-number division.
        EXPECT_NE(shot.pixelColor(size / 2, size / 3).alpha(), 0);
    }
}

} // namespace
