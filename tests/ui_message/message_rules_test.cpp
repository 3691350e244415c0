/*
 * Checks the layout and text rules behind message bubbles with tables of plain inputs and expected
 * results, without building a widget. The functions return data such as text pieces, boxes, bars
 * or coloured items, which the tests compare directly. Palette colours and wave seeds are passed
 * in, so those results depend on the arguments alone.
 */
#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/message/message_rules.h"

using namespace kesh;
using namespace kesh::ui::message;

TEST(BubbleRadiiTest, SenderSideFollowsTheRunMarks)
{
    struct Case {
        bool mine, first, last;
        BubbleRadii want;
    };
    // For own bubbles first decides the second radius and last the third; for others' bubbles
    // first decides the first radius and last the fourth. A set mark gives 20, a clear one 6, so
    // own, first but not last is {20, 20, 6, 20}.
    const Case cases[] = {
        {true, true, true, {20, 20, 20, 20}},
        {false, true, true, {20, 20, 20, 20}},
        {true, false, false, {20, 6, 6, 20}},   // middle of an own run
        {false, false, false, {6, 20, 20, 6}},  // middle of another's run
        {true, true, false, {20, 20, 6, 20}},
        {false, false, true, {6, 20, 20, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bubbleRadii(c.mine, c.first, c.last), c.want) << c.mine << c.first << c.last;
}

TEST(MessageUrlTest, LinksEndWhereTheyShould)
{
    struct Case {
        QString text;
        QStringList links;
    };
    // Spaces, double quotes, ">" and full-width marks such as 。 and （ end a link, while an ASCII
    // full stop or comma stays in it. The scheme matches in either letter case, must be http or
    // https, and needs something after the slashes.
    const Case cases[] = {
        {QStringLiteral("see https://a.example/x。next"), {QStringLiteral("https://a.example/x")}},
        {QStringLiteral("https://a.example/y（注）"), {QStringLiteral("https://a.example/y")}},
        {QStringLiteral("HTTPS://A.EXAMPLE/Z ok"), {QStringLiteral("HTTPS://A.EXAMPLE/Z")}},
        {QStringLiteral("end https://a.example/p."), {QStringLiteral("https://a.example/p.")}},
        {QStringLiteral("x http://h/1, y <https://h/2> \"https://h/3\""),
         {QStringLiteral("http://h/1,"), QStringLiteral("https://h/2"), QStringLiteral("https://h/3")}},
        {QStringLiteral("ftp://h/1 and www.h.example"), {}},
        {QStringLiteral("http://"), {}},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const TextPiece& p : splitLinks(c.text))
            if (p.link)
                got.append(p.text);
        EXPECT_EQ(got, c.links) << c.text.toStdString();
    }
}

TEST(MessageUrlTest, PiecesCoverTheTextInOrder)
{
    const QString text = QStringLiteral("a https://h/1 b https://h/2");
    // Gives "a " at 0, the first link at 2, " b " at 13 and the second link at 16.
    const QList<TextPiece> pieces = splitLinks(text);
    QString joined;
    for (const auto& p : pieces) {
        EXPECT_EQ(text.mid(p.start, p.text.size()), p.text);
        joined += p.text;
    }
    EXPECT_EQ(joined, text);
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_TRUE(pieces[3].link);
    // No link: one plain piece.
    EXPECT_EQ(splitLinks(QStringLiteral("plain")), (QList<TextPiece>{{QStringLiteral("plain"), false, 0}}));
    // Empty text still gives one piece, so the list is not empty even then.
    EXPECT_EQ(splitLinks(QString()).size(), 1);
}

TEST(MediaBoxTest, AspectClamps)
{
    struct Case {
        bool video;
        qint64 w, h;
        qreal wantH;
    };
    // The height is 250 / ratio, with w / h clamped to 0.5..2.2 for pictures and 0.5..2 for
    // videos: a 3000x1000 video has ratio 3, cut to 2, so it is 125 high. A picture with a zero or
    // negative side becomes a square, a 0x0 video 16:9.
    const Case cases[] = {
        {false, 4000, 1000, 250 / 2.2}, {false, 100, 1000, 500}, {false, 0, 300, 250}, {false, 300, -1, 250},
        {false, 800, 600, 187.5},       {true, 0, 0, 140.625},   {true, 3000, 1000, 125}, {true, 100, 1000, 500},
        {true, 1920, 1080, 140.625},
    };
    for (const auto& c : cases) {
        const QSizeF s = c.video ? videoBox(c.w, c.h) : pictureBox(c.w, c.h);
        EXPECT_DOUBLE_EQ(s.width(), 250);
        EXPECT_NEAR(s.height(), c.wantH, 1e-9) << c.video << " " << c.w << "x" << c.h;
    }
    EXPECT_NEAR(pictureBox(4000, 1000).height(), 113.6, 0.05);
}

TEST(VoiceTest, WaveWidthFollowsDuration)
{
    // The width is 60 plus 3 per second, kept within 60 and 150: 29 s gives 147, 30 s reaches the
    // limit, and a negative duration counts as 0.
    const std::pair<qint64, qreal> cases[] = {{40, 150}, {5, 75}, {0, 60}, {-4, 60}, {10, 90}, {30, 150}, {29, 147}};
    for (const auto& [secs, want] : cases)
        EXPECT_DOUBLE_EQ(voiceWaveWidth(secs), want) << secs;
}

TEST(VoiceTest, WaveformIsStableAcrossDrawsAndWidths)
{
    const qint64 seed = waveSeed(QStringLiteral("msg-1"));
    EXPECT_GE(seed, 0);
    EXPECT_LT(seed, qint64(1) << 31);
    EXPECT_EQ(seed, waveSeed(QStringLiteral("msg-1")));
    const QList<QLineF> narrow = waveBars(seed, 75, 18);
    const QList<QLineF> wide = waveBars(seed, 150, 18);
    EXPECT_EQ(narrow, waveBars(seed, 75, 18));
    ASSERT_GT(wide.size(), narrow.size());
    EXPECT_EQ(wide.mid(0, narrow.size()), narrow); // a wider box only adds bars at the end
    for (const QLineF& bar : wide) {
        // Bars stand on the bottom edge, and a top no lower than 15 leaves each at least 3 high.
        EXPECT_DOUBLE_EQ(bar.y2(), 18);
        EXPECT_GE(bar.y1(), 0);
        EXPECT_LE(bar.y1(), 15);
        EXPECT_LT(bar.x1(), 150);
    }
    EXPECT_NE(waveBars(waveSeed(QStringLiteral("msg-2")), 150, 18), wide);
    // The generator of the bars: the first bar of seed 0 comes from state 12345.
    EXPECT_DOUBLE_EQ(waveBars(0, 5, 103).value(0).y1(), 103 - (3 + 45 / 100.0 * 100));
}

TEST(MetaTest, ItemsInOrderWithTheirColours)
{
    // Four distinct colours, so that a mark taking the wrong palette entry fails the comparison.
    const MetaColors pal{QColor(1, 1, 1), QColor(2, 2, 2), QColor(3, 3, 3), QColor(4, 4, 4)};
    Meta m;
    m.color = QColor(9, 9, 9);
    // No delivery: just the time.
    auto items = metaItems(m, pal);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].kind, MetaItem::Time);
    EXPECT_EQ(items[0].text, timeLabel(0));
    EXPECT_EQ(items[0].gapBefore, 0);

    m.pinned = true;
    m.edited = true;
    m.delivery = Delivery::sent;
    items = metaItems(m, pal);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].kind, MetaItem::Pin);
    EXPECT_EQ(items[1].kind, MetaItem::Edited);
    EXPECT_EQ(items[1].text, t(QStringLiteral("chat.edited")) + QLatin1Char(' '));
    EXPECT_EQ(items[2].kind, MetaItem::Time);
    EXPECT_EQ(items[3].kind, MetaItem::Tick);
    EXPECT_EQ(items[3].gapBefore, 3);
    EXPECT_EQ(items[3].color, m.color);

    struct Case {
        Delivery d;
        bool onMedia;
        QColor line;
        MetaItem::Kind kind;
        qreal size;
        QColor want;
    };
    // Off media, allRead compares the line colour with the first palette colour: equal gives the
    // third, different the second. On media, sending turns white and allRead a fixed blue, but
    // failed keeps the fourth palette colour.
    const Case cases[] = {
        {Delivery::sending, false, QColor(9, 9, 9), MetaItem::Clock, 14, QColor(9, 9, 9)},
        {Delivery::sending, true, QColor(9, 9, 9), MetaItem::Clock, 14, QColor(Qt::white)},
        {Delivery::read, false, QColor(9, 9, 9), MetaItem::DoubleTick, 16, QColor(9, 9, 9)},
        {Delivery::allRead, true, QColor(1, 1, 1), MetaItem::DoubleTick, 16, QColor::fromRgba(0xFF1AA0F0)},
        {Delivery::allRead, false, QColor(1, 1, 1), MetaItem::DoubleTick, 16, QColor(3, 3, 3)},
        {Delivery::allRead, false, QColor(9, 9, 9), MetaItem::DoubleTick, 16, QColor(2, 2, 2)},
        {Delivery::failed, true, QColor(9, 9, 9), MetaItem::Error, 15, QColor(4, 4, 4)},
    };
    for (const auto& c : cases) {
        Meta x;
        x.color = c.line;
        x.onMedia = c.onMedia;
        x.delivery = c.d;
        const auto got = metaItems(x, pal);
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[1].kind, c.kind) << toString(c.d).toStdString();
        EXPECT_EQ(got[1].size, c.size);
        EXPECT_EQ(got[1].color, c.want) << toString(c.d).toStdString() << c.onMedia;
        EXPECT_EQ(got[0].color, c.onMedia ? QColor(Qt::white) : c.line);
    }
}

TEST(MetaTest, ReserveKeepsTheTimeLineClear)
{
    // The two flags add up independently: 64 with neither, 44 more for the first, 14 more for the
    // second, 122 with both.
    EXPECT_EQ(textReserve(false, false), 64);
    EXPECT_EQ(textReserve(true, false), 108);
    EXPECT_EQ(textReserve(false, true), 78);
    EXPECT_EQ(textReserve(true, true), 122);
}
