/*
 * Checks the rules behind moments that need no server: who can see a post, media sizes, times,
 * tags, what may be published, note lines and the parsing of notices. The functions are called
 * directly with small hand-made values. Times are measured against one fixed moment, so the
 * results do not depend on when the tests run.
 */
#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments_notice.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using namespace kesh::api;

namespace {

// The wrapping shows whether a summary went through the name lookup or printed the raw id.
QString nameOf(const QString& id) { return "N(" + id + ")"; }

// Local time, because "yesterday" and dates follow the local calendar. Noon leaves room on both
// sides, so an hour earlier is still the same day.
const QDateTime kNow(QDate(2024, 6, 15), QTime(12, 0), Qt::LocalTime);

TEST(MomentRules, VisibilitySummaries)
{
    const QList<MomentTag> tags = {{"t1", "Family", {}}, {"t2", "Work", {}}};
    auto vis = [](const char* json) { return MomentVisibility::fromJson(QJsonDocument::fromJson(json).object()); };
    EXPECT_EQ(visibilitySummary(vis(R"({"mode":"private"})"), tags, nameOf), t("im.moments.private"));
    EXPECT_EQ(visibilitySummary(vis(R"({"mode":"square"})"), tags, nameOf), t("im.moments.square"));
    // A mode that is not known is worded as public.
    EXPECT_EQ(visibilitySummary(vis(R"({"mode":"odd"})"), tags, nameOf), t("im.moments.public"));
    // The one tag is not in the list and gives no name, so the title stands alone without an empty
    // list behind it.
    EXPECT_EQ(visibilitySummary(vis(R"({"mode":"include","tags":["nope"]})"), tags, nameOf),
              t("im.moments.includeTitle"));
    const QString sep = t("im.moments.listSep");
    // Tag names come before user names, and the users go through the lookup.
    EXPECT_EQ(visibilitySummary(vis(R"({"mode":"exclude","tags":["t2"],"users":["a"]})"), tags, nameOf),
              t("app.im.moments.headNames", {{"head", t("im.moments.excludeTitle")}, {"names", "Work" + sep + "N(a)"}}));
    // Six names: the first four and the total.
    const QString six = t("app.im.moments.listMore",
                          {{"names", QStringList{"Family", "Work", "N(a)", "N(b)"}.join(sep)}, {"n", 6}});
    EXPECT_EQ(visibilitySummary(vis(R"({"mode":"include","tags":["t1","t2"],"users":["a","b","c","d"]})"), tags,
                                nameOf),
              t("app.im.moments.headNames", {{"head", t("im.moments.includeTitle")}, {"names", six}}));
}

TEST(MomentRules, SingleMediaSizes)
{
    struct Case {
        qint64 w, h;
        QSizeF want;
    };
    // The longer side gets the full 200 and the ratio is held between 1:3 and 3:1, so 4000 by 1000
    // is treated as 3:1 and becomes 200 by 66.7. Within the limits the ratio is kept: 300 by 200
    // becomes 200 by 133.3. If a side is missing, the result is a square of 150.
    const Case cases[] = {
        {4000, 1000, {200, 200.0 / 3}}, {1000, 4000, {200.0 / 3, 200}}, {0, 0, {150, 150}},
        {800, 0, {150, 150}},           {300, 200, {200, 200.0 / 1.5}}, {200, 300, {200 * 2.0 / 3, 200}},
    };
    for (const Case& c : cases) {
        MomentMedia m;
        m.w = c.w;
        m.h = c.h;
        const QSizeF got = singleMediaSize(m, 200);
        EXPECT_NEAR(got.width(), c.want.width(), 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(got.height(), c.want.height(), 1e-9) << c.w << "x" << c.h;
    }
}

TEST(MomentRules, RelativeTimesAndAlbumDates)
{
    struct Case {
        QDateTime time;
        QString want;
    };
    // Elapsed time decides below 24 hours, the calendar after that. 23:59:59 ago falls on the day
    // before and still reads 23 hours, while 8:00 on the 14th, 28 hours back, is "yesterday".
    // 23:00 on the 13th is just 37 hours back but two calendar days, so it gets a date. A time
    // ahead of now reads as "just now".
    const Case cases[] = {
        {kNow.addSecs(-59), t("im.moments.justNow")},
        {kNow.addSecs(300), t("im.moments.justNow")},
        {kNow.addSecs(-61), t("im.moments.minutesAgo", {{"n", 1}})},
        {kNow.addSecs(-90 * 60), t("im.moments.hoursAgo", {{"n", 1}})},
        {kNow.addSecs(-(23 * 3600 + 3599)), t("im.moments.hoursAgo", {{"n", 23}})},
        {QDateTime(QDate(2024, 6, 14), QTime(8, 0), Qt::LocalTime), t("im.moments.yesterday")},
        {QDateTime(QDate(2024, 6, 13), QTime(23, 0), Qt::LocalTime), t("im.moments.dateMD", {{"m", 6}, {"d", 13}})},
        {QDateTime(QDate(2023, 12, 31), QTime(23, 0), Qt::LocalTime),
         t("im.moments.dateYMD", {{"y", 2023}, {"m", 12}, {"d", 31}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(momentTime(c.time, kNow), c.want) << c.time.toString().toStdString();

    // The pair holds a main text and a month. Today and yesterday leave the month empty; older
    // days give the day without a leading zero.
    EXPECT_EQ(albumDate(kNow.addSecs(-3600), kNow), std::pair(t("im.timeline.today"), QString()));
    EXPECT_EQ(albumDate(kNow.addDays(-1), kNow), std::pair(t("im.moments.yesterday"), QString()));
    EXPECT_EQ(albumDate(QDateTime(QDate(2024, 3, 9), QTime(1, 0), Qt::LocalTime), kNow),
              std::pair(QString("9"), t("app.im.moments.monthShort", {{"m", 3}})));
    EXPECT_TRUE(sameDay(kNow, QDateTime(QDate(2024, 6, 15), QTime(0, 0), Qt::LocalTime)));
    EXPECT_FALSE(sameDay(kNow, kNow.addDays(1)));
}

TEST(MomentRules, TagsPublishingAndInboxLines)
{
    const QList<MomentTag> tags = {{"t1", "A", {"u1"}}, {"t2", "B", {"u2", "u1"}}, {"t3", "C", {}}};
    EXPECT_EQ(tagsOf(tags, "u1").size(), 2);
    // Adding a member twice changes nothing. The results are read by index below, so the tags must
    // keep their order.
    EXPECT_EQ(withTagMember(tags, "t1", "u1", true), tags); // already a member
    EXPECT_EQ(withTagMember(tags, "t3", "u9", true)[2].members, QStringList{"u9"});
    EXPECT_EQ(withTagMember(tags, "t2", "u1", false)[1].members, QStringList{"u2"});
    EXPECT_TRUE(newTagID().startsWith('t'));
    // toLongLong gives 0 for text it cannot read, so a value other than 0 shows that the rest of
    // the id is a base 36 number.
    EXPECT_NE(newTagID().mid(1).toLongLong(nullptr, 36), 0);

    // 2000 characters is the last length allowed. Text of blanks counts as empty, which is fine
    // with one media item and not without. The last argument blocks a post that would otherwise
    // pass.
    EXPECT_TRUE(canPublish(0, QString(2000, 'x'), false));
    EXPECT_FALSE(canPublish(0, QString(2001, 'x'), false));
    EXPECT_TRUE(canPublish(1, "  ", false));
    EXPECT_FALSE(canPublish(0, " \n ", false));
    EXPECT_FALSE(canPublish(1, "hi", true));

    // An unknown kind shows the note's own text, and a like or mention leaves that text out.
    for (const auto& [kind, want] : std::initializer_list<std::pair<const char*, QString>>{
             {"like", t("im.moments.noteLike")},
             {"reply", t("im.moments.noteReply", {{"text", "hey"}})},
             {"story_comment", t("im.moments.noteStoryComment", {{"text", "hey"}})},
             {"mention", t("im.moments.noteMention")},
             {"other", "hey"}}) {
        MomentNote n;
        n.kind = kind;
        n.text = "hey";
        EXPECT_EQ(noteSummary(n), want) << kind;
    }
    EXPECT_EQ(rangeLabel("6m"), t("im.moments.range6m"));
    // A range that is not known is labelled as all.
    EXPECT_EQ(rangeLabel("2y"), t("im.moments.rangeAll"));

    MomentPost post;
    EXPECT_FALSE(previewImage(post));
    MomentMedia video;
    video.type = "video";
    video.url = "v.mp4";
    post.media = {video};
    // The video's own address is not offered as an image; without a thumb there is no preview.
    EXPECT_FALSE(previewImage(post)); // a video without a poster
    post.media[0].thumb = "p.jpg";
    EXPECT_EQ(previewImage(post), "p.jpg");

    MomentComment reply;
    reply.user = "a";
    reply.replyTo = "b";
    EXPECT_EQ(commentHead(reply, nameOf), std::pair(QString("N(a)"), std::optional<QString>("N(b)")));
    reply.replyTo.clear();
    EXPECT_FALSE(commentHead(reply, nameOf).second);
}

TEST(MomentsNotice, KindOfTheNotice)
{
    // The data here is itself JSON packed in a string, so it has to be parsed twice. The same
    // notice is also accepted inside a "detail" field and with data as a plain object.
    const QString plain = R"({"key":"renka.moments","data":"{\"kind\":\"like\"}"})";
    EXPECT_EQ(parseMomentsNotice(plain), "like");
    EXPECT_EQ(parseMomentsNotice(QJsonObject{{"detail", plain}}), "like");
    EXPECT_EQ(parseMomentsNotice(QJsonObject{{"key", "renka.moments"}, {"data", QJsonObject{{"kind", "reply"}}}}),
              "reply");
    // Refused in turn: no kind, an empty kind, another key, no usable data, broken text and a
    // number.
    for (const QJsonValue& v : {QJsonValue(R"({"key":"renka.moments","data":{}})"),
                                QJsonValue(R"({"key":"renka.moments","data":{"kind":""}})"),
                                QJsonValue(R"({"key":"renka.pairs","data":{"kind":"like"}})"),
                                QJsonValue(QJsonObject{{"key", "renka.moments"}, {"detail", "x"}}), QJsonValue("{"),
                                QJsonValue(5)})
        EXPECT_FALSE(parseMomentsNotice(v));
}

} // namespace
