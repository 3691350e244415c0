/*
 * Recolours a picture by a named colour matrix. applyStoryFilter looks the matrix up, turns it
 * into integer tables once per image, then gets each output channel from three table reads and a
 * sum, so the pixel loop needs no floating point. A filter must be entered both in the matrix
 * table, which decides what can be applied, and in the name list, which fixes the order offered.
 */
#include "src/stories/story_filter.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kesh::stories {

namespace {

const QHash<QString, ColorMatrix>& filters()
{
    // tablesOf reads only the first three rows and skips the fourth column, so alpha terms entered
    // here would have no effect.
    static const QHash<QString, ColorMatrix> all{
        {QStringLiteral("mono"), {0.2126, 0.7152, 0.0722, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0, 0.2126, 0.7152, 0.0722, 0, 0,
                                  0, 0, 0, 1, 0}},
        {QStringLiteral("warm"), {1.1, 0, 0, 0, 10, 0, 1.0, 0, 0, 5, 0, 0, 0.85, 0, -10, 0, 0, 0, 1, 0}},
        {QStringLiteral("cool"), {0.9, 0, 0, 0, -5, 0, 1.0, 0, 0, 0, 0, 0, 1.15, 0, 15, 0, 0, 0, 1, 0}},
        {QStringLiteral("vintage"), {0.6358, 0.4614, 0.1134, 0, 0, 0.2094, 0.8116, 0.1008, 0, 0, 0.1632, 0.3204, 0.4786, 0,
                                     0, 0, 0, 0, 1, 0}},
        {QStringLiteral("vivid"), {1.31496, -0.28608, -0.02888, 0, 0, -0.08504, 1.11392, -0.02888, 0, 0, -0.08504, -0.28608,
                                   1.37112, 0, 0, 0, 0, 0, 1, 0}},
        {QStringLiteral("fade"), {0.649213, 0.182376, 0.018411, 0, 30, 0.054213, 0.777376, 0.018411, 0, 30, 0.054213,
                                  0.182376, 0.613411, 0, 30, 0, 0, 0, 1, 0}},
    };
    return all;
}

// Fixed point with 8 fractional bits.
constexpr int kOne = 256;

struct Tables {
    // lut[out][in][value]: the term of one input channel in one output channel.
    int lut[3][3][256];
    int offset[3];
};

Tables tablesOf(const ColorMatrix& m)
{
    Tables t{};
    for (int out = 0; out < 3; ++out) {
        for (int in = 0; in < 3; ++in) {
            for (int v = 0; v < 256; ++v)
                t.lut[out][in][v] = int(std::lround(m[size_t(out * 5 + in)] * v * kOne));
        }
        // The half unit makes the later shift round to nearest instead of down. Warm on red 200:
        // 1.1 * 200 * 256 = 56320, plus 2560 + 128, is 59008, and 59008 >> 8 = 230.
        t.offset[out] = int(std::lround(m[size_t(out * 5 + 4)] * kOne)) + kOne / 2; // with rounding
    }
    return t;
}

inline int channel(const Tables& t, int out, int r, int g, int b)
{
    const int sum = t.lut[out][0][r] + t.lut[out][1][g] + t.lut[out][2][b] + t.offset[out];
    // Offsets and negative factors can leave the byte range: warm turns red 255 into 291, cut to
    // 255, and blue 0 into -10, raised to 0.
    return std::clamp(sum >> 8, 0, 255);
}

} // namespace

std::optional<ColorMatrix> storyColorFilter(const QString& name)
{
    const auto it = filters().constFind(name);
    if (it == filters().constEnd())
        return std::nullopt;
    return *it;
}

const QStringList& storyFilterNames()
{
    static const QStringList names{QStringLiteral("mono"), QStringLiteral("warm"),  QStringLiteral("cool"),
                                   QStringLiteral("vintage"), QStringLiteral("vivid"), QStringLiteral("fade")};
    return names;
}

QImage applyStoryFilter(const QImage& image, const QString& name)
{
    const std::optional<ColorMatrix> m = storyColorFilter(name);
    if (!m || image.isNull())
        return image;
    const Tables t = tablesOf(*m);
    // This format is not premultiplied, so the matrix sees the true colours and alpha can be
    // copied as it is. If the result still shares the caller's pixels, the non-const scanLine
    // detaches it first.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            line[x] = qRgba(channel(t, 0, r, g, b), channel(t, 1, r, g, b), channel(t, 2, r, g, b), qAlpha(p));
        }
    }
    return out;
}

} // namespace kesh::stories
