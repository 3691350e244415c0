#pragma once

#include <QColor>

class QWidget;

namespace kesh {

enum class Brightness { Light, Dark };

// The colour vocabulary of every screen, one constant instance per brightness.
struct Tg {
    QColor accent, onAccent, accentAlt, onAccentAlt;
    QColor textPrimary, textSecondary, textMuted;
    QColor hairline, fillRaised, negative, chatChip;
    QColor bubbleIn, onBubbleIn, bubbleInMeta;
    QColor bubbleOut, onBubbleOut, bubbleOutMeta;
    QColor paper, sunken, chatBackground;
    QColor readMark, readMarkOnBubble, badgeMuted, onBadgeMuted;

    static const Tg& light();
    static const Tg& dark();
    static const Tg& of(Brightness b) { return b == Brightness::Dark ? dark() : light(); }
};

// The brightness that applies to a widget: the nearest ancestor (or the widget
// itself) that carries one set with setBrightness, else the application's.
Brightness brightnessOf(const QWidget* w);
void setBrightness(QWidget* w, Brightness b);
void setAppBrightness(Brightness b);

// The palette of the theme a widget is drawn with.
const Tg& tg(const QWidget* w);

// Readable foreground (white or near-black) for text drawn on the colour.
QColor onColor(const QColor& background);

} // namespace kesh
