/*
 * Checks the marks on a chat row at three stages: which ones tileFacts grants, where tileFirstLine
 * places them, and which one the delegate finds under a point. The facts depend on the kind of
 * chat, so the same flags are tried on a one-to-one chat and on a group. The layout tests work on
 * the returned boxes without painting. The hit test reuses those boxes to aim its points, which
 * only works while the delegate and the test build their facts from equal inputs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QTimeZone>

#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/ui/home/chat_tile_delegate.h"
#include "src/ui/home/tile_facts.h"
#include "tests/ui_home/sample_chats.h"

using namespace kesh;
using namespace kesh::ui::home;

namespace {

const QDateTime kMarksNow(QDate(2026, 3, 31), QTime(10, 0), QTimeZone("Europe/Berlin"));

// Falls back to an empty conversation when no sample has the id.
openim::ConversationInfo markChat(const QString& id)
{
    for (const auto& c : test::sampleChats(kMarksNow, "me"))
        if (c.conversationID == id)
            return c;
    return {};
}

// The three flags in a row are easy to swap at a call: the order is channel, couple, live.
TileInputs markInputs(bool channel, bool couple, bool live, std::optional<QString> streak)
{
    TileInputs in;
    in.me = "me";
    in.now = kMarksNow;
    in.channel = channel;
    in.couple = couple;
    in.live = live;
    in.streak = std::move(streak);
    return in;
}

// The marks of one-to-one chats never show on a group's row, and a channel's
// row drops the typing line, the sender prefix and the delivery mark.
TEST(TileMarks, WhichRowsCarryWhichMarks)
{
    // The first fields are inputs and the want fields are the expected facts. c1 is a one-to-one
    // chat and c2 a group. With every input set, c2 keeps only the channel mark, and a refused or
    // missing streak comes out as an empty string.
    struct Case {
        const char* id;
        bool channel, couple, live;
        std::optional<QString> streak;
        bool wantChannel, wantCouple, wantLive;
        QString wantStreak;
    };
    const Case cases[] = {
        {"c1", false, true, true, QStringLiteral("🔥5"), false, true, true, QStringLiteral("🔥5")},
        {"c1", false, false, false, std::nullopt, false, false, false, QString()},
        {"c1", true, false, false, std::nullopt, false, false, false, QString()},  // a one-to-one is never a channel
        {"c2", true, true, true, QStringLiteral("🔥5"), true, false, false, QString()},
        {"c2", false, true, true, QStringLiteral("🔥5"), false, false, false, QString()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        const TileFacts f = tileFacts(markChat(k.id), markInputs(k.channel, k.couple, k.live, k.streak));
        EXPECT_EQ(f.channel, k.wantChannel);
        EXPECT_EQ(f.couple, k.wantCouple);
        EXPECT_EQ(f.live, k.wantLive);
        EXPECT_EQ(f.streak, k.wantStreak);
    }
}

TEST(TileMarks, ChannelRowHasNoPrefixTypingOrDelivery)
{
    // c2: a group whose latest message is mine.
    TileInputs group = markInputs(false, false, false, std::nullopt);
    // The same typing line is given to both rows, so the different summary kinds come from the
    // channel flag alone.
    group.typing = QStringLiteral("Ann is typing…");
    const TileFacts asGroup = tileFacts(markChat("c2"), group);
    EXPECT_EQ(asGroup.summaryKind, SummaryKind::typing);

    TileInputs channel = markInputs(true, false, false, std::nullopt);
    channel.typing = QStringLiteral("Ann is typing…");
    const TileFacts asChannel = tileFacts(markChat("c2"), channel);
    EXPECT_EQ(asChannel.summaryKind, SummaryKind::text);
    EXPECT_EQ(asChannel.summary, "I pushed the new icons to the shared folder");
    EXPECT_FALSE(asChannel.delivery.has_value());
    // The same chat without the channel flag does have a delivery mark, which proves that its
    // absence above is due to the flag and not to the sample.
    EXPECT_TRUE(tileFacts(markChat("c2"), markInputs(false, false, false, std::nullopt)).delivery.has_value());
}

TEST(TileMarks, RevokedChannelPostShowsTheRevokedText)
{
    openim::ConversationInfo c = markChat("c2");
    // Only the content type changes; the old text is still in the message, so the summary must be
    // chosen by type before the text is used.
    c.latestMsg->contentType = 2101;
    const TileFacts f = tileFacts(c, markInputs(true, false, false, std::nullopt));
    EXPECT_EQ(f.summary, t("im.summary.revoked"));
}

QList<TileMark> tileMarksOf(const QList<TileLine>& line)
{
    QList<TileMark> out;
    for (const TileLine& l : line)
        out.append(l.mark);
    return out;
}

// Returns the first box with this mark, or an empty rectangle when the line has none.
QRectF tileBoxOf(const QList<TileLine>& line, TileMark m)
{
    for (const TileLine& l : line)
        if (l.mark == m)
            return l.box;
    return {};
}

TEST(TileMarks, FirstLineOrderAndNoOverlap)
{
    // Starts with every one-to-one mark set, then adds mute and an overlong name, so that the line
    // is as crowded as it can get with these marks.
    TileFacts f = tileFacts(markChat("c1"), markInputs(false, true, true, QStringLiteral("🔥12")));
    f.muted = true;
    f.name = QStringLiteral("A rather long display name that will not fit into a narrow row at all");
    const QFont font = QApplication::font();
    for (const qreal width : {360.0, 260.0}) {
        SCOPED_TRACE(width);
        const QRectF row(0, 0, width, 76);
        const auto line = tileFirstLine(f, row, font);
        // Name, then the marks after it, then the bell and the time on the right.
        QList<TileLine> sorted = line;
        // Sorted by left edge because the expected order is the one on screen; the order of the
        // returned list is not checked.
        std::sort(sorted.begin(), sorted.end(),
                  [](const TileLine& a, const TileLine& b) { return a.box.left() < b.box.left(); });
        EXPECT_EQ(tileMarksOf(sorted), (QList<TileMark>{TileMark::name, TileMark::couple, TileMark::live,
                                                    TileMark::streak, TileMark::muted, TileMark::time}));
        // Neighbours may touch but not overlap; the 0.01 absorbs floating-point rounding.
        for (int i = 1; i < sorted.size(); ++i)
            EXPECT_LE(sorted[i - 1].box.right(), sorted[i].box.left() + 0.01) << i;
        // The time must leave 16 pixels free at the right: it ends by 344 in the 360 row and by
        // 244 in the 260 row.
        EXPECT_LE(tileBoxOf(line, TileMark::time).right(), width - 16 + 0.01);
        // Couple and live keep their 15 pixels at both widths, so a narrow row has to take the
        // space from elsewhere, not from these icons.
        EXPECT_EQ(tileBoxOf(line, TileMark::couple).width(), 15);
        EXPECT_EQ(tileBoxOf(line, TileMark::live).width(), 15);
    }
    // A short name keeps the marks right after it, not pushed to the right.
    f.name = QStringLiteral("Ann");
    const auto shortLine = tileFirstLine(f, QRectF(0, 0, 360, 76), font);
    // The first mark follows the name at a gap of 4 pixels.
    EXPECT_NEAR(tileBoxOf(shortLine, TileMark::couple).left(), tileBoxOf(shortLine, TileMark::name).right() + 4, 0.01);
    // More than 20 pixels stay free between the streak and the bell, so the spare width lies
    // between the two groups.
    EXPECT_LT(tileBoxOf(shortLine, TileMark::streak).right() + 20, tileBoxOf(shortLine, TileMark::muted).left());
}

TEST(TileMarks, HitTestFindsEachMarkOnARealRow)
{
    kesh::home::ChatListModel model;
    // The checks below rely on c1 being at index 0 and c2 at index 1.
    model.setConversations({markChat("c1"), markChat("c2")});
    ChatTileDelegate delegate([](const openim::ConversationInfo& c) {
        const bool one = c.conversationID == QStringLiteral("c1");
        // c1 gets the one-to-one marks and c2 the channel mark. These values must match the inputs
        // used for the expected boxes below; a longer streak text, for instance, could shift the
        // boxes and make the points miss.
        TileInputs in = markInputs(!one, one, one, one ? std::optional<QString>(QStringLiteral("🔥3")) : std::nullopt);
        return in;
    });
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(400, 300);
    QStyleOptionViewItem opt;
    // Takes the font from the viewport, so that the boxes computed here and those inside markAt
    // are measured alike. The rectangle is set by hand because the view is never shown.
    opt.initFrom(view.viewport());
    opt.rect = QRect(0, 0, 400, ChatTileDelegate::kRowHeight);
    const QModelIndex one = model.index(0);
    const TileFacts f = tileFacts(markChat("c1"), markInputs(false, true, true, QStringLiteral("🔥3")));
    const auto line = tileFirstLine(f, opt.rect, opt.font);
    for (const TileMark m : {TileMark::couple, TileMark::live, TileMark::streak, TileMark::name, TileMark::time}) {
        SCOPED_TRACE(int(m));
        // Aims at the centre of each box, where rounding to whole pixels cannot leave the mark.
        EXPECT_EQ(delegate.markAt(opt, one, tileBoxOf(line, m).center().toPoint()), m);
    }
    EXPECT_EQ(ChatTileDelegate::markLabel(TileMark::couple), "couple.heart");
    EXPECT_EQ(ChatTileDelegate::markLabel(TileMark::live), "live.sharingNow");
    // The avatar and the second line hold no mark.
    EXPECT_EQ(delegate.markAt(opt, one, QPoint(40, 38)), TileMark::none);
    EXPECT_EQ(delegate.markAt(opt, one, QPoint(200, 70)), TileMark::none);
    // The group row of a channel: the kind icon is the channel's.
    const QModelIndex two = model.index(1);
    QStyleOptionViewItem opt2 = opt;
    const TileFacts g = tileFacts(markChat("c2"), markInputs(true, false, false, std::nullopt));
    EXPECT_TRUE(g.channel);
    const auto gline = tileFirstLine(g, opt2.rect, opt2.font);
    EXPECT_EQ(delegate.markAt(opt2, two, tileBoxOf(gline, TileMark::kind).center().toPoint()), TileMark::kind);
    // Uses the spot where the c1 row has its heart. Both rows have the same rectangle, so a hit
    // here would mean that the marks of one row leak into the other.
    EXPECT_EQ(delegate.markAt(opt2, two, tileBoxOf(line, TileMark::couple).center().toPoint()) == TileMark::couple, false);
}

} // namespace
