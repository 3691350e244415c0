#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace kesh {

// Mix from a (possibly absent) colour towards b by factor t.
QColor mixColor(const std::optional<QColor>& a, const QColor& b, double t);

struct NavItemStyle {
    std::optional<double> size;
    std::optional<QColor> color;
    std::optional<int> weight;
};

// The style of a bottom navigation bar, per state.
struct NavBarStyle {
    std::optional<QColor> background;
    NavItemStyle iconSelected, iconUnselected;
    NavItemStyle labelSelected, labelUnselected;
};

// base blended towards the dark translucent video look by t (0 = base, 1 = video look).
NavBarStyle videoNavBarTheme(const NavBarStyle& base, double t);

// Fade time of the video look: 250 ms, or 0 when animations are reduced.
int videoFadeMs(bool reduceMotion);
// Whether the platform asks for reduced animations.
bool reduceMotion();

// Runs a factor towards 1 while on and towards 0 while off, calling the
// builder with the factor on every step so it can restyle its child.
class VideoTint : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<void(QWidget* child, double factor)>;
    VideoTint(bool on, Builder builder, QWidget* child, QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    double factor() const { return factor_; }

private:
    void apply(double f);

    bool on_;
    double factor_;
    Builder builder_;
    QWidget* child_;
    QVariantAnimation anim_;
};

} // namespace kesh
