/*
 * Normalises typed text so that different spellings of a word compare equal. stickerFold is the
 * base step; stickerTypedKey strips its result down to a lookup key, and stickerTypedUnits splits
 * it on blanks to measure length in words. Both rely on the fold leaving single spaces as the only
 * blanks.
 */
#include "src/im/stickers/sticker_fold.h"

#include <QRegularExpression>

namespace kesh::im {

namespace {

const QRegularExpression& spaceRun()
{
    static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& edgeRun()
{
    // One branch matches at the start and one at the end, so marks inside a word, as in "don't",
    // stay. The joiner U+200D and the selector U+FE0F are listed because they are neither
    // punctuation nor symbols, yet occur inside emoji.
    static const QRegularExpression re(QStringLiteral("^[\\p{P}\\p{S}\\p{Z}\\s\\x{200D}\\x{FE0F}]+|[\\p{P}\\p{S}\\p{Z}\\s\\x{200D}\\x{FE0F}]+$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool isCjk(char32_t c)
{
    const QChar::Script s = QChar::script(c);
    return s == QChar::Script_Han || s == QChar::Script_Hiragana || s == QChar::Script_Katakana || s == QChar::Script_Hangul;
}

} // namespace

QString stickerFold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        char32_t f = c;
        // Full-width forms lie 0xFEE0 above ASCII: U+FF21 becomes 0x41, "A", and is lowered to "a"
        // below.
        if (c >= 0xFF01 && c <= 0xFF5E)
            f = c - 0xFEE0;
        else if (c == 0x2018 || c == 0x2019)
            f = U'\'';
        else if (c == 0x3000)
            f = U' ';
        out += QString::fromUcs4(&f, 1);
    }
    return out.toLower().trimmed().replace(spaceRun(), QStringLiteral(" "));
}

QString stickerTypedKey(const QString& text)
{
    const QString folded = stickerFold(text);
    QString key = QString(folded).remove(edgeRun());
    // Text made only of marks, such as "?!", would lose everything, so it keeps its folded form as
    // the key.
    if (key.isEmpty())
        key = folded;
    return key.remove(QLatin1Char(' '));
}

int stickerTypedUnits(const QString& text)
{
    int units = 0;
    for (const QString& part : stickerFold(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool other = false;
        for (const char32_t c : part.toUcs4()) {
            if (isCjk(c))
                ++units;
            else
                other = true;
        }
        // The non-CJK characters of a part count once together, so "ok好的" gives 2 + 1 = 3.
        units += other ? 1 : 0;
    }
    return units;
}

} // namespace kesh::im
