#pragma once

#include <QFont>
#include <QString>

namespace kesh {

// The one type scale of every screen, in logical pixels (never points: a point
// size renders about a third larger than the same number of pixels).
namespace type {
inline constexpr int kCaption = 11;  // badges, navigation labels, foot notes under forms
inline constexpr int kSmall = 13;    // notes under a field, secondary lines
inline constexpr int kLabel = 14;    // buttons, chips, section headers
inline constexpr int kBody = 15;     // fields, tab labels, rows of settings
inline constexpr int kLarge = 16;    // list titles, the primary form button
inline constexpr int kTitle = 17;    // page headers
inline constexpr int kHeadline = 20; // centred titles of lock and confirmation screens
inline constexpr int kDisplay = 24;  // the title of the sign-in pages

// Every size above, smallest first.
inline constexpr int kAll[] = {kCaption, kSmall, kLabel, kBody, kLarge, kTitle, kHeadline, kDisplay};

// "font-size: Npx;" for a style sheet.
inline QString css(int px) { return QStringLiteral("font-size: %1px;").arg(px); }

// The font at a size of the scale, with a weight.
inline QFont font(QFont base, int px, QFont::Weight weight = QFont::Normal)
{
    base.setPixelSize(px);
    base.setWeight(weight);
    return base;
}
} // namespace type

} // namespace kesh
