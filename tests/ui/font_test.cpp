/*
 * Checks that the application font can draw the scripts and emoji in its table, and that the
 * fallback families are appended after the base font's own without duplicates. The first test lays
 * text out for real, so its result depends on the fonts installed on the machine.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include "src/ui/app/app_font.h"

namespace {

// Glyph indexes the font gives text once laid out with fallback; 0 is the missing glyph.
QList<quint32> glyphsOf(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    // No width is set, so this single line takes the whole text.
    layout.createLine();
    layout.endLayout();
    QList<quint32> glyphs;
    // Fallback splits the text into runs, one font each. An index counts within its own run's
    // font, so it can be compared with 0 but not across runs.
    for (const QGlyphRun& run : layout.glyphRuns())
        glyphs += run.glyphIndexes();
    return glyphs;
}

TEST(AppFont, EveryShippedScriptAndEmojiHaveRealGlyphs)
{
    const QFont font = kesh::ui::appFont(QApplication::font());
    EXPECT_EQ(font.families().mid(font.families().size() - 2), kesh::ui::fallbackFamilies());
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"simplified Chinese", QStringLiteral("你好，世界！消息发送")},
        {"emoji", QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xE2\x9D\xA4")},
        {"mixed", QString::fromUtf8("好的 \xF0\x9F\x8E\x89 ok")},
        {"thai", QStringLiteral("ส่งข้อความแล้ว")},
        {"vietnamese", QStringLiteral("Tin nhắn đã được gửi")},
        {"korean and japanese", QStringLiteral("메시지 メッセージ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<quint32> glyphs = glyphsOf(font, c.text);
        // An empty list would pass the next check without proving anything.
        ASSERT_FALSE(glyphs.isEmpty());
        EXPECT_FALSE(glyphs.contains(0u)) << "a character shows as an empty box";
    }
}

TEST(AppFont, TheFallbacksComeAfterTheBaseAndOnlyOnce)
{
    // The base already names one fallback, so only the other may be added, at the end.
    QFont base(QStringList{QStringLiteral("Nimbus Sans"), QStringLiteral("Noto Color Emoji")});
    base.setPixelSize(17);
    const QFont font = kesh::ui::appFont(base);
    EXPECT_EQ(font.families(),
              QStringList({QStringLiteral("Nimbus Sans"), QStringLiteral("Noto Color Emoji"),
                           QStringLiteral("Noto Sans CJK SC")}));
    EXPECT_EQ(font.pixelSize(), 17);
}

} // namespace
