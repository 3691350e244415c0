// Laid-out texts shared through the delegate's cache, and the time line's
// labels drawn without QPainter::drawText.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "src/ui/message/layout_parts.h"

namespace kesh::ui::message {
namespace {

MessageRow cacheTextRow(const QString& id, const QString& text, bool edited)
{
    MessageRow row;
    row.message.clientMsgID = id;
    row.message.sendID = QStringLiteral("peer");
    row.message.contentType = 101;
    row.message.sendTime = 1700000000000LL;
    row.message.textElem.emplace().content = text;
    row.edited = edited;
    row.showName = true;
    row.decor.name = QStringLiteral("Peer");
    return row;
}

QImage paintedRow(const RowLayout& layout, const MessageRow& row, const LayoutEnv& env)
{
    QImage image(layout.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    paintRow(p, layout, row, PaintState{}, env);
    return image;
}

// Rows laid out through a cache look and measure exactly as without one, at
// the first layout and when the layouts come from the cache.
TEST(TextLayoutCacheTest, CachedRowsMatchUncachedOnes)
{
    const QList<MessageRow> rows = {
        cacheTextRow(QStringLiteral("a"), QStringLiteral("Short"), false),
        cacheTextRow(QStringLiteral("b"), QStringLiteral("今天天气很好 😀🎉 see https://127.0.0.1/x for more, and a line long enough to wrap twice over"), true),
        cacheTextRow(QStringLiteral("c"), QStringLiteral("Short"), true),
    };
    LayoutEnv plain;
    plain.font.setPixelSize(14);
    LayoutEnv cached = plain;
    cached.textCache = makeTextLayoutCache();
    for (int pass = 0; pass < 2; ++pass) {
        for (const MessageRow& row : rows) {
            for (const int width : {420, 900}) {
                SCOPED_TRACE(QStringLiteral("%1 at %2, pass %3").arg(row.id()).arg(width).arg(pass).toStdString());
                const RowLayout a = layoutRow(row, RowState{}, width, plain);
                const RowLayout b = layoutRow(row, RowState{}, width, cached);
                ASSERT_EQ(a.size, b.size);
                ASSERT_EQ(a.texts.size(), b.texts.size());
                for (qsizetype i = 0; i < a.texts.size(); ++i) {
                    EXPECT_EQ(a.texts[i].size, b.texts[i].size);
                    EXPECT_EQ(a.texts[i].pos, b.texts[i].pos);
                    EXPECT_EQ(a.texts[i].visibleLines, b.texts[i].visibleLines);
                }
                EXPECT_EQ(paintedRow(a, row, plain), paintedRow(b, row, cached));
            }
        }
    }
}

// The same text with the same limits is shaped once; other limits shape it
// again.
TEST(TextLayoutCacheTest, RepeatedTextSharesItsLayout)
{
    LayoutEnv env;
    env.textCache = makeTextLayoutCache();
    const MessageRow row = cacheTextRow(QStringLiteral("a"), QStringLiteral("Same words"), false);
    const RowLayout first = layoutRow(row, RowState{}, 900, env);
    const RowLayout again = layoutRow(cacheTextRow(QStringLiteral("b"), QStringLiteral("Same words"), false), RowState{}, 901, env);
    ASSERT_EQ(first.texts.size(), again.texts.size());
    for (qsizetype i = 0; i < first.texts.size(); ++i)
        EXPECT_EQ(first.texts[i].layout.get(), again.texts[i].layout.get());
    // A narrow row caps the bubble lower: the message text is laid out anew.
    const RowLayout narrow = layoutRow(row, RowState{}, 260, env);
    EXPECT_NE(first.texts.last().layout.get(), narrow.texts.last().layout.get());
}

// A label draws the pixels QPainter::drawText draws in the same box, left
// or centred, whole or fractional positions, Latin, CJK, emoji and trailing
// spaces alike.
TEST(TextLayoutCacheTest, LabelDrawsAsDrawText)
{
    QFont font;
    font.setPixelSize(12);
    const LayoutEnv env;
    const QStringList texts = {QStringLiteral("09:14"), QStringLiteral("已编辑 "), QStringLiteral("edited "),
                               QStringLiteral("🔥 12")};
    for (const Qt::Alignment align : {Qt::AlignLeft | Qt::AlignVCenter, Qt::Alignment(Qt::AlignCenter)})
    for (const QString& text : texts) {
        for (const qreal x : {3.0, 7.37, 11.5}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2, align %3").arg(text).arg(x).arg(int(align)).toStdString());
            const detail::OneLineLabel label = detail::oneLineLabel(text, font, env);
            const QRectF box(x, 4.25, label.advance + (align & Qt::AlignHCenter ? 7.5 : 1), 16);
            QImage expected(120, 28, QImage::Format_ARGB32_Premultiplied), drawn = expected;
            expected.fill(Qt::white);
            drawn.fill(Qt::white);
            QPainter a(&expected);
            a.setRenderHint(QPainter::Antialiasing);
            a.setFont(font);
            a.setPen(QColor(40, 60, 200));
            a.drawText(box, int(align), text);
            a.end();
            QPainter b(&drawn);
            b.setRenderHint(QPainter::Antialiasing);
            b.setFont(font);
            b.setPen(QColor(40, 60, 200));
            detail::drawLabel(b, box, label, align);
            b.end();
            EXPECT_EQ(expected, drawn);
        }
    }
}

} // namespace
} // namespace kesh::ui::message
