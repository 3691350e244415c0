/*
 * Checks how a channel message is shown: whether it looks like a post, whether a notice is hidden,
 * what the one-line preview says and what the comment tail under a post contains. The helpers
 * build messages and settings in memory, so no server is needed. Much turns on convertedSeq, the
 * last message number from before the conversion: with 40, message 41 is the first post. A missing
 * ChannelInfo stands for settings not loaded yet, which is a different case from loaded settings
 * with default values.
 */
#include "src/im/channels/post_display.h"
#include "tests/bots_channels/test_values.h"

#include <gtest/gtest.h>

using namespace kesh::channels;
using kesh::api::ChannelComment;
using kesh::api::ChannelInfo;
using kesh::api::ChannelStat;

namespace {

openim::Message msg(std::optional<qint64> seq, qint64 contentType = 101, const QString& nickname = "Ann")
{
    QJsonObject o{{"contentType", contentType}, {"senderNickname", nickname}, {"sendID", "u1"}};
    // The key is left out altogether for a message still being sent, which must stay distinct from
    // an explicit seq of 0.
    if (seq)
        o.insert("seq", *seq);
    return openim::Message::fromJson(o);
}

ChannelInfo converted(qint64 seq, bool sign)
{
    ChannelInfo i;
    i.convertedSeq = seq;
    i.sign = sign;
    return i;
}

QString look(const PostLook& l)
{
    // Folds the three fields into one string, so a post in a channel signed by Ann reads
    // "post+channel:Ann" and a plain message reads "-:".
    return QStringLiteral("%1%2:%3").arg(l.asPost ? "post" : "-", l.asChannel ? "+channel" : "", l.signature);
}

TEST(PostDisplay, PostLookAroundTheConversion)
{
    const ChannelInfo signedInfo = converted(40, true);
    const ChannelInfo unsignedInfo = converted(40, false);
    const struct {
        const char* name;
        openim::Message m;
        std::optional<ChannelInfo> info;
        bool isChannel;
        QString expected;
    } cases[] = {
        {"not a channel", msg(50), signedInfo, false, "-:"},
        {"settings not loaded", msg(50), std::nullopt, true, "-+channel:"},
        {"message 40 is before the conversion", msg(40), signedInfo, true, "-:"},
        {"message 41 is a post", msg(41), signedInfo, true, "post+channel:Ann"},
        {"being sent is a post", msg(std::nullopt), signedInfo, true, "post+channel:Ann"},
        {"seq 0 is a post", msg(0), signedInfo, true, "post+channel:Ann"},
        {"sign off", msg(41), unsignedInfo, true, "post+channel:"},
        {"never converted", msg(1), converted(0, true), true, "post+channel:Ann"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(look(postLook(c.m, c.info, c.isChannel)), c.expected) << c.name;
}

TEST(PostDisplay, HiddenNotices)
{
    const ChannelInfo info = converted(40, false);
    for (qint64 type : {1501, 1504, 1508, 1509, 1510}) {
        EXPECT_TRUE(hiddenInChannel(msg(41, type), info)) << type;
        EXPECT_FALSE(hiddenInChannel(msg(12, type), info)) << type;
        EXPECT_FALSE(hiddenInChannel(msg(40, type), info)) << type;
        // Without settings the conversion point is unknown, so even message 12 is hidden; once 40
        // is known, 12 and 40 are ordinary group history and stay visible.
        EXPECT_TRUE(hiddenInChannel(msg(12, type), std::nullopt)) << type;
        EXPECT_TRUE(hiddenInChannel(msg(std::nullopt, type), info)) << type;
    }
    for (qint64 type : {101, 1502, 1520, 2101})
        EXPECT_FALSE(hiddenInChannel(msg(41, type), std::nullopt)) << type;
}

TEST(PostDisplay, Preview)
{
    const ChannelInfo info = converted(40, false);
    const SummaryOf summary = [](const openim::Message& m, const QString& me) {
        // The stub echoes its arguments, so the expected text proves both that the callback was
        // used and what it was given.
        return QStringLiteral("summary %1 for %2").arg(m.seq.value_or(0)).arg(me);
    };
    EXPECT_EQ(channelPreview(msg(41, 1510), "me", info, "revoked", summary), "");
    EXPECT_EQ(channelPreview(msg(12, 1510), "me", info, "revoked", summary), "summary 12 for me");
    EXPECT_EQ(channelPreview(msg(41, 2101), "me", info, "revoked", summary), "revoked");
    EXPECT_EQ(channelPreview(msg(41, 101), "me", info, "revoked", summary), "summary 41 for me");
}

TEST(PostDisplay, Tail)
{
    ChannelInfo on;
    on.comments = true;
    ChannelInfo folded = on;
    folded.commentFold = true;
    ChannelStat three;
    // The count differs from the two listed comments on purpose: "count 3" can only come from the
    // statistic, not from the length of the list.
    three.comments = 3;
    three.latest = {ChannelComment{}, ChannelComment{}};
    ChannelStat none;

    auto dump = [](const PostTail& t) {
        return QStringLiteral("%1%2 latest %3 count %4").arg(t.open ? "open" : "closed", t.folded ? " folded" : "")
            .arg(t.latest.size()).arg(t.count);
    };
    EXPECT_EQ(dump(postTail(on, three)), "open latest 2 count 3");
    EXPECT_EQ(dump(postTail(folded, three)), "open folded latest 0 count 0");
    // With no comments, or no statistic at all, the tail takes the folded form although
    // commentFold is off.
    EXPECT_EQ(dump(postTail(on, none)), "open folded latest 0 count 0");
    EXPECT_EQ(dump(postTail(on, std::nullopt)), "open folded latest 0 count 0");
    EXPECT_EQ(dump(postTail(ChannelInfo{}, three)), "closed latest 0 count 0");
    EXPECT_EQ(dump(postTail(std::nullopt, three)), "closed latest 0 count 0");
}

} // namespace
