/*
 * Checks how channel records, username and number rules, media contents and forward marks are read
 * from and written to JSON. Reader cases feed in literals with members of the wrong type and look
 * at what remains, since a bad member must not spoil its neighbours. The forward cases follow an
 * author from a message's ex through the privacy check and back into a new ex.
 */
#include "src/api/channels/channel_records.h"
#include "src/im/channels/channel_marker.h"
#include "src/im/channels/channel_rules.h"
#include "src/im/channels/forward_origin.h"
#include "tests/bots_channels/test_values.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace kesh::channels;
using namespace kesh::api;
using kesh::test::await;

namespace {

// Text that does not parse gives an empty object, so a mistyped literal shows up as failed
// expectations and not as a parse error.
QJsonObject channelRecordObj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The default sender "s1" differs from the "me" used below, so such a message counts as somebody
// else's.
openim::Message withEx(const QString& ex, const QString& sender = "s1", const QString& nickname = "Sam")
{
    return openim::Message::fromJson(QJsonObject{{"sendID", sender}, {"senderNickname", nickname}, {"ex", ex}});
}

TEST(ChannelMarker, OnlyTheBooleanTrueMarks)
{
    EXPECT_TRUE(isChannelEx(QStringLiteral(R"({"channel":true,"x":1})")));
    // A string "true", the number 1, an array and unparsable text must all leave a group unmarked.
    for (const char* ex : {R"({"channel":"true"})", R"({"channel":1})", "", "not json", "[true]", R"({"other":true})"})
        EXPECT_FALSE(isChannelEx(QString::fromLatin1(ex))) << ex;
    EXPECT_FALSE(isChannelEx(std::nullopt));
    EXPECT_FALSE(isChannelGroup(std::optional<openim::GroupInfo>()));
}

TEST(ChannelRecords, Readers)
{
    // Members of the wrong type fall back to defaults: the string "100" gives role 0 and the
    // number 1 is not taken as true. The fraction in 12.7 is cut off.
    const ChannelInfo info = ChannelInfo::fromJson(channelRecordObj(R"({"convertedSeq":12.7,"role":"100","sign":true,"public":1})"));
    EXPECT_EQ(info.convertedSeq, 12);
    EXPECT_EQ(info.role, 0);
    EXPECT_TRUE(info.sign);
    EXPECT_FALSE(info.isPublic);

    // An entry needs a numeric key and an object as value, so "abc" and the plain 7 under "42" are
    // dropped.
    const auto stats = ChannelStat::mapFrom(QJsonObject{{"stats", channelRecordObj(R"({"41":{"views":3,"comments":2},"abc":{"views":1},"42":7})")}});
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats.value(41).views, 3);
    EXPECT_EQ(stats.value(41).comments, 2);

    const ChannelComment c = ChannelComment::fromJson(
        channelRecordObj(R"({"id":"k","at":"yesterday","floor":4,"chain":[{"name":"A","text":"t"},5,{"name":"B","deleted":true}],
               "reactions":{"x":2,"y":"n"},"mine":"x"})"));
    // An unreadable time leaves the field unset. The stray 5 in the chain is skipped, which moves
    // B to index 1, and the non-numeric count of "y" is dropped.
    EXPECT_FALSE(c.at);
    ASSERT_EQ(c.chain.size(), 2);
    EXPECT_EQ(c.chain[1].name, "B");
    EXPECT_TRUE(c.chain[1].deleted);
    EXPECT_EQ(c.reactions.counts, (QList<std::pair<QString, qint64>>{{"x", 2}}));
    EXPECT_EQ(c.withReactions({}).reactions, Reactions{});
    EXPECT_EQ(c.withReactions({}).id, "k");

    // The text depends on the content type: 105 takes the file name and ignores a "content"
    // member, while 101 takes "content".
    EXPECT_EQ(ScheduledPost::fromJson(channelRecordObj(R"({"contentType":105,"content":{"content":"c"}})")).text(), "");
    EXPECT_EQ(ScheduledPost::fromJson(channelRecordObj(R"({"contentType":105,"content":{"fileName":"a.pdf"}})")).text(), "a.pdf");
    EXPECT_EQ(ScheduledPost::fromJson(channelRecordObj(R"({"contentType":101,"content":{"content":"hi"}})")).text(), "hi");
    EXPECT_EQ(ScheduledPost::fromJson(channelRecordObj(R"({"contentType":101,"content":"x"})")).content, QJsonObject());

    const ChannelStat s = ChannelStat::fromJson(channelRecordObj(R"({"views":1,"latest":[{"id":"a"}]})"));
    // An empty list replaces the latest comments, whereas nullopt keeps them, so the two must not
    // be confused.
    EXPECT_EQ(s.copyWith(QList<ChannelComment>{}).latest.size(), 0);
    EXPECT_EQ(s.copyWith(std::nullopt, Reactions{{{"x", 1}}, "x"}).latest.size(), 1);
}

TEST(ChannelRules, StatSeqs)
{
    // Repeats and missing numbers go, and so does whatever is not above the second argument, which
    // removes 3 here. The result is in ascending order.
    EXPECT_EQ(statSeqs({5, 5, 3, std::nullopt}, 3), (QList<qint64>{5}));
    EXPECT_EQ(statSeqs({0, -2, 9, 7}, 0), (QList<qint64>{7, 9}));
    QList<std::optional<qint64>> many;
    for (qint64 i = 1; i <= 150; ++i)
        many.append(10 + i);
    // The candidates run from 11 to 160 and the highest 100 are kept, so the first is 160 - 99 =
    // 61.
    const QList<qint64> seqs = statSeqs(many, 10);
    ASSERT_EQ(seqs.size(), 100);
    EXPECT_EQ(seqs.first(), 61);
    EXPECT_EQ(seqs.last(), 160);
}

TEST(ChannelRules, Usernames)
{
    EXPECT_EQ(cleanUsername("  @kesh_news "), "kesh_news");
    // Only one leading "@" is removed, so a doubled one still leaves a name that the pattern
    // refuses.
    EXPECT_EQ(cleanUsername("@@kesh"), "@kesh");
    const struct {
        QString name;
        bool ok;
    } cases[] = {{"abcd", false},       {"abcde", true},  {QString(32, 'a'), true}, {QString(33, 'a'), false},
                 {"abc-de", false},     {"abc.de", false}, {"Abc_12", true},          {"abcde ", false}};
    // Names of 5 to 32 characters pass. The trailing space in "abcde " fails, so input has to go
    // through cleanUsername first.
    for (const auto& c : cases)
        EXPECT_EQ(channelUsernameRe().match(c.name).hasMatch(), c.ok) << c.name.toStdString();
}

TEST(ChannelRules, ContentBuildersKeepKeyOrder)
{
    // Whole strings are compared because key order matters here; a QJsonObject sorts its keys and
    // would hide a wrong order.
    EXPECT_EQ(fileContent("a.pdf", 10, "https://u", "id1").toJsonString(),
              R"({"filePath":"","uuid":"id1","sourceUrl":"https://u","fileName":"a.pdf","fileSize":10})");
    VideoUpload v{"v1", "https://v", "video/mp4", 100, 7, 20, "https://s", 320, 240};
    EXPECT_EQ(videoContent(v).toJsonString(),
              R"({"videoPath":"","videoUUID":"v1","videoUrl":"https://v","videoType":"video/mp4","videoSize":100,)"
              R"("duration":7,"snapshotPath":"","snapshotUUID":"v1-snap","snapshotSize":20,"snapshotUrl":"https://s",)"
              R"("snapshotWidth":320,"snapshotHeight":240})");
    VideoUpload fresh;
    const QJsonObject made = videoContent(fresh).toObject();
    // Without a given id a new one of 36 characters is made, and the snapshot id must be built
    // from that same one.
    EXPECT_EQ(made.value("videoUUID").toString().size(), 36);
    EXPECT_EQ(made.value("snapshotUUID").toString(), made.value("videoUUID").toString() + "-snap");
    const QString picture = R"({"uuid":"p","type":"image/png","size":5,"width":2,"height":3,"url":"https://p"})";
    EXPECT_EQ(pictureContent({"p", "image/png", 5, 2, 3, "https://p"}).toJsonString(),
              R"({"sourcePath":"","sourcePicture":)" + picture + R"(,"bigPicture":)" + picture + R"(,"snapshotPicture":)"
                  + picture + "}");
}

TEST(ForwardOrigin, Readers)
{
    EXPECT_EQ(forwardedUser(withEx(R"({"fromUser":{"id":"u2","name":"Ann"}})")), (ForwardUser{"u2", "Ann"}));
    // A hidden author is an empty ForwardUser, while nullopt means that the message names no
    // forwarded user at all.
    EXPECT_EQ(forwardedUser(withEx(R"({"fromUser":{"hidden":true}})")), ForwardUser{});
    EXPECT_EQ(forwardedUser(withEx(R"({"fromUser":{"id":""}})")), std::nullopt);
    EXPECT_EQ(forwardedUser(withEx(R"({"note":"fromUser is here"})")), std::nullopt);
    EXPECT_EQ(forwardedUser(withEx(R"(fromUser{)")), std::nullopt);
    EXPECT_EQ(forwardedFrom(withEx(R"({"fromChannel":{"id":"g1","name":"News"}})")), (ForwardedFrom{"g1", "News", ""}));
    EXPECT_EQ(forwardedFrom(withEx(R"({"fromChannel":{"name":"News"}})")), std::nullopt);
}

TEST(ForwardOrigin, Writers)
{
    // An ex that is not a JSON object is replaced, but the members of a valid one are kept, as "k"
    // is below.
    EXPECT_EQ(exWithForwardUser(QStringLiteral("[1,2]"), {"u1", "Ann"}), R"({"fromUser":{"id":"u1","name":"Ann"}})");
    EXPECT_EQ(exWithForwardUser(std::nullopt, {}), R"({"fromUser":{"hidden":true}})");
    EXPECT_EQ(exWithForwardUser(QStringLiteral(R"({"k":1})"), {"u1", "Ann"}), R"({"k":1,"fromUser":{"id":"u1","name":"Ann"}})");
    EXPECT_EQ(exWithForward(QStringLiteral("oops"), {"g1", "News", ""}), R"({"fromChannel":{"id":"g1","name":"News"}})");
    EXPECT_EQ(exWithForward(QString(), {"g1", "News", "kesh_news"}),
              R"({"fromChannel":{"id":"g1","name":"News","username":"kesh_news"}})");
}

QCoro::Task<bool> nameCheck(int* checks, bool answer, bool fail)
{
    // Counted before the failure is thrown, so a check that fails still adds to the total of 3.
    ++*checks;
    if (fail)
        throw std::runtime_error("down");
    co_return answer;
}

TEST(ForwardOrigin, PrivacyAndAuthor)
{
    int checks = 0;
    auto check = [&checks](bool answer, bool fail) -> NameCheck {
        // The lambda only passes on the task of a free coroutine, whose arguments are copied into
        // its own frame. The running check therefore does not depend on the lambda's captures.
        return [&checks, answer, fail](QString) { return nameCheck(&checks, answer, fail); };
    };
    EXPECT_EQ(await(withForwardPrivacy({"u1", "Ann"}, check(true, false))), (ForwardUser{"u1", "Ann"}));
    EXPECT_EQ(await(withForwardPrivacy({"u1", "Ann"}, check(false, false))), ForwardUser{});
    // A check that fails hides the name, just as a refusal does.
    EXPECT_EQ(await(withForwardPrivacy({"u1", "Ann"}, check(true, true))), ForwardUser{});
    EXPECT_EQ(checks, 3);

    // A message that already hides its first author keeps it hidden without a check.
    const openim::Message hidden = withEx(R"({"fromUser":{"hidden":true}})");
    const auto author = authorToKeep(hidden, "me");
    ASSERT_TRUE(author);
    EXPECT_TRUE(author->hidden());
    EXPECT_EQ(await(withForwardPrivacy(*author, check(true, false))), ForwardUser{});
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(exWithForwardUser(QString(), *author), R"({"fromUser":{"hidden":true}})");

    // With no forward mark the sender is the author to keep, unless that is the user himself or
    // the sender is empty.
    EXPECT_EQ(authorToKeep(withEx("", "s1", "Sam"), "me"), (ForwardUser{"s1", "Sam"}));
    EXPECT_EQ(authorToKeep(withEx("", "me", "Me"), "me"), std::nullopt);
    EXPECT_EQ(authorToKeep(withEx("", "", ""), "me"), std::nullopt);
}

} // namespace
