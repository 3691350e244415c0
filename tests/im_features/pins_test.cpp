/*
 * Checks the helpers that read pin tips, lay out the pin bar, offer the pin menu and parse pin
 * replies. Messages and replies are built in memory and passed straight in, mostly from tables of
 * input and expected result. Two tests touch state that outlives a call: the summaries in
 * pinSummaries() and the hooks in keshTipReaders().
 */
#include <gtest/gtest.h>

#include <limits>

#include <QJsonDocument>
#include <QJsonObject>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/pins/kesh_tips.h"
#include "src/im/pins/pins.h"

using namespace kesh::im;

namespace {

// Status and sequence number are those of a delivered message, so when pinnable() refuses one of
// these, the reason lies in its content.
openim::Message custom(const QString& data, const QString& from = QStringLiteral("bob"))
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("c1");
    m.sendID = from;
    m.contentType = 110;
    m.status = 2;
    m.seq = 3;
    m.customElem.emplace().data = data;
    return m;
}

// As built by default this message can be pinned; the menu test changes one property at a time to
// find what prevents it.
openim::Message text(qint64 seq = 5, int status = 2)
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("t1");
    m.contentType = 101;
    m.status = status;
    m.seq = seq;
    return m;
}

QJsonObject pinsObj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(PinTip, ReadsOnlyRealPinTips)
{
    struct Case {
        const char* data;
        std::optional<std::pair<QString, qint64>> pin;
    };
    // The id decides: it must be a non-empty string, or the tip is no pin. The sequence number is
    // forgiving, and a missing or textual one becomes 0. The row of type "other" shows that
    // "kesh.pin" elsewhere in the data is not enough.
    const Case cases[] = {
        {R"({"type":"kesh.pin","id":"m1","seq":9})", std::pair{QStringLiteral("m1"), qint64(9)}},
        {R"({"type":"kesh.pin","id":"m1","seq":"9"})", std::pair{QStringLiteral("m1"), qint64(0)}},
        {R"({"type":"kesh.pin","id":"m1"})", std::pair{QStringLiteral("m1"), qint64(0)}},
        // Beyond the 64-bit range: the nearest end, never a wrapped sign.
        {R"({"type":"kesh.pin","id":"m1","seq":1e300})", std::pair{QStringLiteral("m1"), std::numeric_limits<qint64>::max()}},
        {R"({"type":"kesh.pin","id":"m1","seq":-1e300})", std::pair{QStringLiteral("m1"), std::numeric_limits<qint64>::min()}},
        {R"({"type":"kesh.pin","id":""})", std::nullopt},
        {R"({"type":"kesh.pin","id":12})", std::nullopt},
        {R"({"type":"kesh.pin"})", std::nullopt},
        {R"({"type":"other","note":"kesh.pin","id":"m1"})", std::nullopt},
        {R"(kesh.pin)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pinTipOf(custom(QString::fromUtf8(c.data))), c.pin) << c.data;
}

TEST(PinTip, TextsWithAndWithoutSummary)
{
    const auto tip = custom(QStringLiteral(R"({"type":"kesh.pin","id":"m1"})"));
    // The tip was sent by bob, so bob as the viewer gets the "me" wording. Runs of whitespace in
    // the summary shrink to single spaces.
    EXPECT_EQ(pinTipText(tip, QStringLiteral("bob"), QStringLiteral("  hello \n world ")),
              kesh::t(QStringLiteral("chat.pin.tipMe"), {{QStringLiteral("text"), QStringLiteral("hello world")}}));
    // A summary of nothing but whitespace counts as none and selects the wording without text. The
    // tip carries no sender name, hence the general substitute.
    EXPECT_EQ(pinTipText(tip, QStringLiteral("alice"), QStringLiteral(" \n\t ")),
              kesh::t(QStringLiteral("chat.pin.tipOtherAny"),
                      {{QStringLiteral("name"), kesh::t(QStringLiteral("im.serviceText.other"))}}));
    // The key is the id of the pinned message, m1, not the tip's own id, c1. The stored summary is
    // used when the caller passes none.
    pinSummaries().insert(QStringLiteral("m1"), QStringLiteral("stored"));
    EXPECT_EQ(pinTipText(tip, QStringLiteral("bob")),
              kesh::t(QStringLiteral("chat.pin.tipMe"), {{QStringLiteral("text"), QStringLiteral("stored")}}));
    EXPECT_FALSE(pinTipText(text(), QStringLiteral("bob")));
}

TEST(PinExcerpt, CountsGraphemes)
{
    // One visible character made of two code points, or four UTF-16 units. Twenty of them are 80
    // QChars and still fit the limit of 20, so cutting by QString length would shorten them far
    // too early and could split one.
    const QString thumb = QStringLiteral("👍🏽");
    EXPECT_EQ(pinExcerpt(thumb.repeated(20)), thumb.repeated(20));
    EXPECT_EQ(pinExcerpt(thumb.repeated(21)), thumb.repeated(20) + QStringLiteral("…"));
    EXPECT_EQ(pinExcerpt(QStringLiteral("a").repeated(21)), QStringLiteral("a").repeated(20) + QStringLiteral("…"));
    EXPECT_EQ(pinExcerpt(QStringLiteral("  a \t\n b  ")), QStringLiteral("a b"));
    EXPECT_EQ(pinExcerpt(QString()), QString());
}

TEST(PinBar, Segments)
{
    struct Case {
        int count, index, segments, active;
    };
    // At most four segments are drawn, and the index is held between 0 and the last segment. With
    // 10 pins, index 2 marks segment 2 while 5 and 9 both mark 3; with 3 pins, index 7 marks 2;
    // index -1 marks 0.
    const Case cases[] = {{0, 5, 0, 0}, {3, 7, 3, 2}, {10, 9, 4, 3}, {10, 5, 4, 3}, {10, 2, 4, 2},
                          {6, 0, 4, 0}, {6, 3, 4, 3}, {6, 5, 4, 3}, {4, -1, 4, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(pinSegments(c.count, c.index), std::pair(c.segments, c.active)) << c.count << "," << c.index;
}

TEST(PinBar, HiddenUntilANewerPin)
{
    const QList<Pin> pins{{QStringLiteral("a"), 1, 100, true}, {QStringLiteral("b"), 2, 200, false}};
    EXPECT_FALSE(pinBarHidden(std::nullopt, pins));
    EXPECT_FALSE(pinBarHidden(0, pins));
    // The stored value is compared with the newest pin's time: 200 hides pins up to 200, and a pin
    // at 201 brings the bar back.
    EXPECT_TRUE(pinBarHidden(200, pins));
    EXPECT_FALSE(pinBarHidden(200, pins + QList<Pin>{{QStringLiteral("c"), 3, 201, false}}));
    EXPECT_EQ(pinHideKey(QStringLiteral("u"), QStringLiteral("si_a_b")), QStringLiteral("pin.hide.u.si_a_b"));
    // The pair counts pins for everyone and own pins separately. Without the right to pin for all,
    // the first count drops to 0.
    EXPECT_EQ(unpinAllChoices(pins, true), std::pair(1, 1));
    EXPECT_EQ(unpinAllChoices(pins, false), std::pair(0, 1));
    EXPECT_EQ(pinBarTitle(0, 1), kesh::t(QStringLiteral("chat.pin.title")));
}

TEST(PinQuery, RepliesOfAnyShape)
{
    const auto q = PinQuery::fromJson(pinsObj(
        R"({"same":false,"canPin":true,"version":7,"max":20,"pins":[{"clientMsgID":"a","seq":3,"at":9,"forAll":true},
            {"clientMsgID":""},5,{"seq":1},{"clientMsgID":12,"forAll":1},{"clientMsgID":true,"seq":1e300,"at":-9.5}]})"));
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->canPinAll);
    EXPECT_EQ(q->version, QStringLiteral("7"));
    // Six entries go in and three remain: the empty id, the bare 5 and the object without an id
    // are dropped, while a number or boolean as id is turned into text.
    ASSERT_EQ(q->pins.size(), 3);
    EXPECT_EQ(q->pins[0], (Pin{QStringLiteral("a"), 3, 9, true}));
    // forAll was 1 here, and only a real JSON true counts.
    EXPECT_EQ(q->pins[1], (Pin{QStringLiteral("12"), 0, 0, false}));
    // 1e300 is held at the largest 64-bit value, and -9.5 loses its fraction towards zero.
    EXPECT_EQ(q->pins[2], (Pin{QStringLiteral("true"), std::numeric_limits<qint64>::max(), -9, false}));
    // canPin only stands in when canPinAll is absent, as in the first reply; a canPinAll that is
    // present wins even when false.
    EXPECT_FALSE(PinQuery::fromJson(pinsObj(R"({"canPinAll":false,"canPin":true})"))->canPinAll);
    EXPECT_TRUE(PinQuery::fromJson(pinsObj(R"({"same":true})"))->same);
    // A `max` of the wrong type rejects the whole reply, whereas a wrong `pins` only leaves the
    // list empty.
    EXPECT_FALSE(PinQuery::fromJson(pinsObj(R"({"max":"20"})")));
    EXPECT_TRUE(PinQuery::fromJson(pinsObj(R"({"pins":"none"})"))->pins.isEmpty());
}

TEST(PinMenu, NeverForRevokedBurnOnceNotificationsOrSending)
{
    auto burn = text();
    burn.ex = exWithBurn(QString(), 10);
    auto once = text();
    once.ex = exWithOnce(QString());
    auto notice = text();
    notice.contentType = 1501;
    struct Case {
        const char* what;
        openim::Message m;
        bool revoked;
        bool ok;
    };
    const Case cases[] = {
        {"text", text(), false, true},
        {"revoked", text(), true, false},
        {"sending", text(5, 1), false, false},
        {"no seq", text(0), false, false},
        {"burn", burn, false, false},
        {"once", once, false, false},
        {"notification", notice, false, false},
        {"pin tip", custom(QStringLiteral(R"({"type":"kesh.pin","id":"m"})")), false, false},
        {"burn tip", custom(QStringLiteral(R"({"type":"kesh.burn.shot"})")), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pinnable(c.m, c.revoked), c.ok) << c.what;
        // The menu entry must agree with pinnable() in every row, so that the menu offers no pin
        // that would be refused.
        EXPECT_EQ(pinMenuId(c.m, true, false, c.revoked).has_value(), c.ok) << c.what;
    }
    EXPECT_EQ(pinMenuId(text(), true, true, false), QStringLiteral("unpin"));
    // Without the permission flag there is no entry even for a message that is already pinned, and
    // a revoked one gets none either.
    EXPECT_FALSE(pinMenuId(text(), false, true, false));
    EXPECT_FALSE(pinMenuId(text(), true, true, true));
}

TEST(KeshTips, OtherFeaturesReadersAnswerWhenFilled)
{
    const auto couple = custom(QStringLiteral(R"({"type":"kesh.couple"})"));
    EXPECT_FALSE(isKeshTip(couple));
    // The hook is shared by the whole process, so it is cleared again at the end. The checks in
    // between are EXPECT, not ASSERT, and a failure therefore still reaches that line.
    keshTipReaders().isCoupleTip = [](const openim::Message& m) {
        return m.customElem && m.customElem->data.value_or(QString()).contains(QLatin1String("kesh.couple"));
    };
    EXPECT_TRUE(isKeshTip(couple));
    // Once the hook recognizes the tip, it can no longer be pinned, without pinnable() knowing the
    // type itself.
    EXPECT_FALSE(pinnable(couple, false));
    keshTipReaders().isCoupleTip = nullptr;
}

} // namespace
