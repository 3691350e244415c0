/*
 * Fades a child widget between its normal look and a dark video look. setOn drives an animation
 * whose steps go through apply, which stores the factor and hands it to the builder; a builder can
 * feed that factor to videoNavBarTheme to get a blended bar style. With reduced motion the factor
 * jumps straight to its end.
 */
#include "src/theme/video_tint.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QVBoxLayout>

namespace kesh {

// Without a start colour the result is b at any t, 0 included. Otherwise each channel moves in a
// straight line: alpha 255 towards 209 at t = 0.5 gives 232.
QColor mixColor(const std::optional<QColor>& a, const QColor& b, double t)
{
    if (t <= 0 && a)
        return *a;
    if (t >= 1 || !a)
        return b;
    auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(ch(a->red(), b.red()), ch(a->green(), b.green()), ch(a->blue(), b.blue()),
                  ch(a->alpha(), b.alpha()));
}

NavBarStyle videoNavBarTheme(const NavBarStyle& base, double t)
{
    const QColor selected = QColor::fromRgba(0xFFFF7B66);
    QColor unselected = Qt::white;
    unselected.setAlphaF(0.72f);
    // Only the colour follows t. A missing size is filled with the default, and a given weight
    // replaces the old one at once, whatever t is.
    auto blend = [t](const NavItemStyle& s, double defSize, const QColor& target, std::optional<int> weight) {
        NavItemStyle r = s;
        r.size = s.size.value_or(defSize);
        r.color = mixColor(s.color, target, t);
        if (weight)
            r.weight = weight;
        return r;
    };
    NavBarStyle r = base;
    r.background = mixColor(base.background, QColor::fromRgba(0xD1110D0C), t);
    r.iconSelected = blend(base.iconSelected, 24, selected, std::nullopt);
    r.iconUnselected = blend(base.iconUnselected, 24, unselected, std::nullopt);
    r.labelSelected = blend(base.labelSelected, 11, selected, 600);
    r.labelUnselected = blend(base.labelUnselected, 11, unselected, 400);
    return r;
}

int videoFadeMs(bool reduce) { return reduce ? 0 : 250; }

bool reduceMotion()
{
    // Qt offers no reduced-motion query; an environment switch stands in for it.
    return qEnvironmentVariableIntValue("KESH_REDUCE_MOTION") != 0;
}

VideoTint::VideoTint(bool on, Builder builder, QWidget* child, QWidget* parent)
    : QWidget(parent), on_(on), factor_(on ? 1.0 : 0.0), builder_(std::move(builder)), child_(child)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the child to this widget, which from then on owns it.
    lay->addWidget(child_);
    anim_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toDouble()); });
    apply(factor_);
}

void VideoTint::setOn(bool on)
{
    if (on == on_)
        return;
    on_ = on;
    anim_.stop();
    const int ms = videoFadeMs(reduceMotion());
    if (ms == 0) {
        apply(on ? 1.0 : 0.0);
        return;
    }
    anim_.setDuration(ms);
    // Starting from the current factor lets a switch in mid-fade turn round without a jump.
    anim_.setStartValue(factor_);
    anim_.setEndValue(on ? 1.0 : 0.0);
    anim_.start();
}

void VideoTint::apply(double f)
{
    factor_ = f;
    if (builder_)
        builder_(child_, f);
}

} // namespace kesh

#include "moc_video_tint.cpp"
