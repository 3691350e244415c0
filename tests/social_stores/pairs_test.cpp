/*
 * Checks the reading and wording of couple tips, the day arithmetic, the kinds of pairs and the
 * pairs store, all without a server. Small helpers build JSON text that becomes a chat message or
 * a PairsStatus, and the results are compared with literal values or with the translated text of a
 * key. The store tests put a fake in place of the loading call and answer it by index, counted
 * from 0 in the order of asking. That lets a test answer an older call after a newer one, or after
 * the store was detached.
 */
#include "src/i18n/i18n.h"
#include "src/im/pairs/couple_days.h"
#include "src/im/pairs/couple_tip.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "tests/social_stores/fake_calls.h"
#include "tests/social_stores/messages.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using kesh::api::PairsStatus;
using kesh::test::customMessage;

namespace {

// Noon is twelve hours from either midnight, and the zone is UTC whatever the machine uses, so a
// test that counts days does not depend on where it runs.
QDateTime at(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC); }

// The extra text goes in right before the closing brace and must bring its own leading comma. Both
// markers are filled in one arg() call, so a "%2" inside op would not be replaced again.
QString tipData(const QString& op, const QString& extra = {})
{
    return QStringLiteral(R"({"type":"kesh.couple","op":"%1"%2})").arg(op, extra);
}

// Text that does not parse reaches fromJson as an empty object and not as an error, so a slip in a
// test's JSON shows only through the expectations that follow.
PairsStatus statusOf(const char* json)
{
    return PairsStatus::fromJson(QJsonDocument::fromJson(json).object());
}

TEST(CoupleTip, ReadsBothCarriersAndRejectsLookAlikes)
{
    // The "p:" before the op is dropped, and a tip without a "kind" counts as "couple".
    const auto tip = coupleTipOf(customMessage(tipData("p:invite", R"(,"since":"2024-05-20")")));
    ASSERT_TRUE(tip);
    EXPECT_EQ(*tip, (CoupleTip{"couple", "invite", "2024-05-20", ""}));

    // The second carrier is a "keshTip" object beside an ordinary text message. Its numeric "to"
    // reads as empty and leaves the tip valid, while a numeric "op", as below, rejects it.
    const auto viaEx = coupleTipOf(
        test::textMessage("hi", R"({"keshTip":{"type":"kesh.couple","op":"end","kind":"bro","to":5}})"));
    ASSERT_TRUE(viaEx);
    EXPECT_EQ(*viaEx, (CoupleTip{"bro", "end", "", ""}));

    // Every entry contains the text "kesh.couple", so finding that text cannot decide. The data
    // must be an object of this type whose op is text and not empty after the prefix.
    const QString notTips[] = {
        R"({"type":"kesh.live","op":"invite","note":"kesh.couple"})", // mentions the kind, another type
        R"({"type":"kesh.couple","op":"p:"})",                       // the prefix alone
        R"({"type":"kesh.couple","op":7})",
        R"({"type":"kesh.couple"})",
        R"(["kesh.couple"])",
        R"({"type":"kesh.couple", bad)",
    };
    for (const QString& data : notTips)
        EXPECT_FALSE(isCoupleTip(customMessage(data))) << data.toStdString();
    // Here "keshTip" is JSON written out as text. It is not parsed a second time, so this is no
    // tip.
    EXPECT_FALSE(isCoupleTip(test::textMessage("hi", R"({"keshTip":"{\"type\":\"kesh.couple\",\"op\":\"invite\"}"})")));
    openim::Message picture = customMessage(tipData("invite"));
    // The data alone would make a valid tip; the content type has to fit as well.
    picture.contentType = 102;
    EXPECT_FALSE(isCoupleTip(picture));
}

TEST(CoupleTip, TextKeysBySideOpAndKind)
{
    // One tip as "me" sees it: the data and sender, then the expected key and the one argument
    // that goes with the name.
    struct Case {
        QString data;
        QString sender;
        QString key;
        QString argName;
        QString argValue;
    };
    const QString other = t("im.serviceText.other");
    const Case cases[] = {
        // Own invite with an empty peer name: the "other" text and the Me key.
        {tipData("invite", R"(,"since":"2024-01-02")"), "me", "couple.tip.inviteMe", "date", "2024-01-02"},
        {tipData("invite", R"(,"since":"2024-01-02")"), "bob", "couple.tip.inviteOther", "date", "2024-01-02"},
        // "accept" has one key for both sides.
        {tipData("accept"), "me", "couple.tip.accept", "date", ""},
        {tipData("accept"), "bob", "couple.tip.accept", "date", ""},
        {tipData("date", R"(,"since":"2024-03-01")"), "bob", "couple.tip.dateOther", "date", "2024-03-01"},
        {tipData("invite", R"(,"kind":"bro")"), "bob", "pairs.tip.inviteOther", "kind", pairKindName("bro")},
        {tipData("accept", R"(,"kind":"family")"), "me", "pairs.tip.accept", "kind", pairKindName("family")},
        {tipData("end", R"(,"kind":"bestie")"), "me", "pairs.tip.endMe", "kind", pairKindName("bestie")},
        // A proposal of both a kind and a date shows the kind.
        {tipData("propose", R"(,"to":"family","since":"2024-02-02")"), "bob", "pairs.tip.proposeKindOther", "kind",
         pairKindName("family")},
        {tipData("propose", R"(,"since":"2024-02-02")"), "me", "pairs.tip.proposeSinceMe", "date", "2024-02-02"},
    };
    for (const Case& c : cases) {
        // The nickname is "Bob" even on messages sent by "me". An own tip names the peer, whose
        // name is passed as empty here and becomes the "other" text; a peer's tip names its
        // sender.
        const openim::Message m = customMessage(c.data, c.sender, "Bob");
        const QString name = c.sender == "me" ? other : QStringLiteral("Bob");
        const auto text = coupleTipText(m, "me", "");
        ASSERT_TRUE(text) << c.data.toStdString();
        EXPECT_EQ(*text, t(c.key, {{"name", name}, {c.argName, c.argValue}})) << c.key.toStdString();
    }
    // A tip that fits no text of its own still gets the general summary: a proposal of neither
    // kind nor date, a "date" op for another kind than couple, an unknown op. Data that is no tip
    // gives nothing, so the caller can tell the two apart.
    const QString generic = t("im.summary.message");
    EXPECT_EQ(coupleTipText(customMessage(tipData("propose"), "bob"), "me", "x"), generic);
    EXPECT_EQ(coupleTipText(customMessage(tipData("date", R"(,"kind":"bro")"), "bob"), "me", "x"), generic);
    EXPECT_EQ(coupleTipText(customMessage(tipData("wave"), "bob"), "me", "x"), generic);
    EXPECT_FALSE(coupleTipText(customMessage("{}"), "me", "x"));
    // A peer's tip without a nickname falls back to the "other" text.
    EXPECT_EQ(coupleTipText(customMessage(tipData("cancel"), "bob"), "me", "Peer"),
              t("couple.tip.cancelOther", {{"name", other}, {"date", ""}}));
}

TEST(CoupleTip, AnswerableOnlyForAnOpenInvitationFromThePeer)
{
    const PairsStatus invited = statusOf(R"({"incoming":[{"from":"bob","kind":"couple"}]})");
    // Bob stands in both lists, so an incoming entry alone is not enough to make the tip
    // answerable.
    const PairsStatus paired = statusOf(R"({"incoming":[{"from":"bob"}],"pairs":[{"peer":"bob","kind":"couple"}]})");
    const openim::Message invite = customMessage(tipData("invite"), "bob");
    EXPECT_TRUE(coupleTipAnswerable(invite, "me", invited));
    // Without an own id nothing can be answered, and an own id equal to the sender's means the
    // invitation is one's own.
    EXPECT_FALSE(coupleTipAnswerable(invite, "", invited));
    EXPECT_FALSE(coupleTipAnswerable(invite, "bob", invited));
    EXPECT_FALSE(coupleTipAnswerable(invite, "me", paired));
    EXPECT_FALSE(coupleTipAnswerable(invite, "me", PairsStatus{}));
    EXPECT_FALSE(coupleTipAnswerable(customMessage(tipData("accept"), "bob"), "me", invited));
    EXPECT_FALSE(coupleTipAnswerable(customMessage(tipData("invite")), "me", invited));
}

TEST(CoupleDays, ParseAndFormat)
{
    EXPECT_EQ(parseDay(" 2024-02-29 "), QDate(2024, 2, 29));
    // Impossible days and wrong shapes both fail. The full-width digits are digits in Unicode too,
    // so a check by Unicode class would let them through.
    for (const char* bad : {"2023-02-29", "2023-02-30", "2024-00-10", "2024-1-05", "２０２４-01-05", "2024/01/05",
                            "2024-01-05x", ""})
        EXPECT_FALSE(parseDay(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(formatDay(QDate(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(formatDay(QDate(987, 3, 5)), "0987-03-05");
}

TEST(CoupleDays, DaysTogetherAndMilestones)
{
    // The start day counts as day 1, so the result is the distance plus one: 20 to 21 May gives 2.
    // A start still ahead and a date that does not parse both give 0.
    EXPECT_EQ(daysTogether("2024-05-20", at(2024, 5, 20)), 1);
    EXPECT_EQ(daysTogether("2024-05-20", at(2024, 5, 21)), 2);
    EXPECT_EQ(daysTogether("2024-05-20", at(2024, 5, 19)), 0);
    EXPECT_EQ(daysTogether("2024-1-05", at(2024, 5, 19)), 0);
    // Day 1 runs to midnight of the moment's own zone.
    EXPECT_EQ(daysTogether("2024-05-20", QDateTime(QDate(2024, 5, 20), QTime(23, 59), Qt::UTC)), 1);

    struct Case {
        const char* since;
        QDateTime now;
        std::optional<Milestone> want;
    };
    // A Milestone holds the day count, start day included, and then the years, 0 if the day is no
    // anniversary. From 1 January 2024, January to March give 31 + 29 + 31 = 91 days, so 9 April
    // is day 100 and the 10th is nothing.
    const Case cases[] = {
        {"2024-01-01", at(2024, 4, 9), Milestone{100, 0}},
        {"2023-03-01", at(2024, 3, 1), Milestone{367, 1}}, // 29 February 2024 lies between
        {"2022-03-01", at(2023, 3, 1), Milestone{366, 1}},
        {"2024-01-01", at(2024, 4, 10), std::nullopt},
        {"2024-02-29", at(2025, 2, 28), std::nullopt}, // anniversaries of 29 February only in leap years
        {"2024-02-29", at(2025, 3, 1), std::nullopt},
        {"2024-02-29", at(2028, 2, 29), Milestone{1462, 4}},
        {"2024-05-01", at(2024, 4, 1), std::nullopt},
        {"nonsense", at(2024, 4, 1), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(milestone(c.since, c.now), c.want) << c.since << " " << c.now.toString().toStdString();

    EXPECT_EQ(milestoneText({100, 0}), t("couple.milestoneDays", {{"n", 100}}));
    // With a year count set, the text names the years and leaves out the 366 days.
    EXPECT_EQ(milestoneText({366, 1}), t("couple.milestoneYears", {{"n", 1}}));
    EXPECT_EQ(milestoneKey("me", "bob", at(2024, 3, 5)), "couple.milestone.me.bob.2024-03-05");
}

TEST(PairKinds, NamesEmojiTintsAndTexts)
{
    EXPECT_EQ(pairKindName("friend"), t("pairs.detail"));
    EXPECT_EQ(pairKindName("bro"), t("pairs.kind.bro"));
    // The heart is followed by U+FE0F, and both code points are compared, so a heart without it
    // would fail.
    EXPECT_EQ(pairEmoji("couple"), QString::fromUtf8("\u2764\uFE0F"));
    EXPECT_EQ(pairEmoji(""), QString::fromUtf8("\u2728"));
    EXPECT_EQ(pairTint(""), 0xFF8A8A8Au);
    EXPECT_EQ(pairTint("bro"), 0xFF2F72C4u);

    const PairsStatus s = statusOf(R"({"pairs":[
        {"peer":"a","kind":"couple","since":"2024-05-20","pending":{"by":"peer","since":"2024-06-01"}},
        {"peer":"b","kind":"bro","since":"2024-05-20","pending":{"by":"me","kind":"family","since":"2024-06-01"}},
        {"peer":"c","kind":"bro","pending":{"by":"me"}}]})");
    ASSERT_EQ(s.pairs.size(), 3);
    // The side that proposed decides between asking and waiting, and a kind goes before a date:
    // the second pair has both and shows "family". With neither there is no text.
    EXPECT_EQ(pendingText(s.pairs[0]), t("pairs.askSince", {{"date", "2024-06-01"}}));
    EXPECT_EQ(pendingText(s.pairs[1]), t("pairs.waitingKind", {{"kind", pairKindName("family")}}));
    EXPECT_FALSE(pendingText(s.pairs[2]));
    EXPECT_EQ(daysText(s.pairs[0], at(2024, 5, 21)), t("pairs.daysCouple", {{"n", 2}}));
    EXPECT_EQ(daysText(s.pairs[1], at(2024, 5, 19)), t("pairs.days", {{"n", 0}}));
}

TEST(PairKinds, PairsNotice)
{
    const QString pairs = R"({"key":"renka.pairs"})";
    EXPECT_TRUE(isPairsNotice(pairs));
    EXPECT_TRUE(isPairsNotice(QJsonDocument::fromJson(pairs.toUtf8()).object()));
    // The text in "detail" is unwrapped and decides, although the outer key is "other".
    QJsonObject wrapped{{"key", "other"}, {"detail", pairs}};
    EXPECT_TRUE(isPairsNotice(wrapped));
    // A "detail" object is not unwrapped: the notice's own key decides.
    EXPECT_TRUE(isPairsNotice(QJsonObject{{"key", "renka.pairs"}, {"detail", QJsonObject{{"key", "x"}}}}));
    // A "detail" text that is no object gives false whatever the own key.
    EXPECT_FALSE(isPairsNotice(QJsonObject{{"key", "renka.pairs"}, {"detail", "nope"}}));
    EXPECT_FALSE(isPairsNotice(QString("{bad")));
    EXPECT_FALSE(isPairsNotice(QString(R"({"key":"renka.moments"})")));
    EXPECT_FALSE(isPairsNotice(QJsonValue(3)));
}

// Members are built in the order of declaration, so server must stay above pairs, which takes its
// call from it.
class PairsStoreTest : public ::testing::Test {
protected:
    test::FakeCalls<PairsStatus> server;
    Pairs pairs{server.op()};
    PairsStatus one = statusOf(R"({"pairs":[{"peer":"bob","kind":"couple"}]})");
    PairsStatus two = statusOf(R"({"pairs":[{"peer":"amy","kind":"bro"}]})");
};

TEST_F(PairsStoreTest, OnlyTheNewestLoadOfTheAttachmentApplies)
{
    pairs.load(); // not attached: nothing asked
    EXPECT_EQ(server.count(), 0u);
    pairs.attach();
    // attach() has already asked once as call 0, so this load is call 1.
    pairs.load();
    ASSERT_EQ(server.count(), 2u);
    server.answer(1, one);
    server.answer(0, two); // overtaken by the newer load
    EXPECT_TRUE(pairs.isCouple("bob"));
    EXPECT_EQ(pairs.peers(), QStringList{"bob"});

    pairs.load();
    // A failed load keeps the last good status instead of emptying the store.
    server.fail(2);
    EXPECT_TRUE(pairs.isCouple("bob"));
}

TEST_F(PairsStoreTest, DetachEmptiesAndDropsLateAnswers)
{
    QSignalSpy spy(&pairs, &Pairs::changed);
    pairs.detach(); // empty: nobody told
    EXPECT_EQ(spy.count(), 0);
    pairs.attach();
    server.answer(0, one);
    EXPECT_EQ(spy.count(), 1);
    pairs.load();
    pairs.detach();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(pairs.status().isEmpty());
    // Call 1 is still open when the store is attached again. Checking for "attached" would let it
    // in and show one account the pairs of another, so an answer must be matched to the attachment
    // that asked; call 2 is the one that counts.
    pairs.attach(); // the next account
    server.answer(1, one); // the former account's answer
    EXPECT_TRUE(pairs.status().isEmpty());
    server.answer(2, two);
    EXPECT_EQ(pairs.peers(), QStringList{"amy"});
}

} // namespace
