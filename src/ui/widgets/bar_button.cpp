/*
 * Supplies the title bar's text button and tab strip, coloured from tg() through style sheets. The
 * button writes its colours in restyle(), which runs at construction and again when its parent or
 * enabled state changes. The strip paints the paper and the bottom hairline itself; the
 * transparent tab bar inside it draws the labels over them and then the accent bar of the selected
 * tab.
 */
#include "src/ui/widgets/bar_button.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QVBoxLayout>

#include "src/theme/tg.h"

namespace kesh::ui {

namespace {
QString rgba(const QColor& c)
{
    // QColor::name() would drop the alpha, and a disabled label's 0.45 would come out opaque.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Tabs whose selected one is underlined by a rounded accent bar under its label.
class UnderlineTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QTabBar::paintEvent(e);
        const int i = currentIndex();
        // A bar without tabs has the current index -1 and nothing to underline.
        if (i < 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        // Measured in DemiBold because the style sheet gives the selected tab weight 600.
        const int textWidth = QFontMetrics(f).horizontalAdvance(tabText(i));
        const QRect r = tabRect(i);
        p.setPen(Qt::NoPen);
        p.setBrush(tg(this).accent);
        // Centred under the label: with the tab's centre at x 49 and a 60-pixel text the bar runs
        // from 19 to 79.
        p.drawRoundedRect(QRectF(r.center().x() - textWidth / 2.0, r.bottom() - 2, textWidth, 2), 2, 2);
    }
};
} // namespace

BarButton::BarButton(const QString& label, std::function<void()> action, QWidget* parent)
    : QPushButton(label, parent), action_(std::move(action))
{
    setObjectName(QStringLiteral("barButton"));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // Tests the member, since the parameter has been moved from by now.
    setEnabled(bool(action_));
    connect(this, &QPushButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    restyle();
}

QColor BarButton::labelColor() const
{
    QColor c = tg(this).textPrimary;
    if (!isEnabled())
        c.setAlphaF(0.45f);
    return c;
}

void BarButton::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    // setStyleSheet() raises a StyleChange, not one of these two, so restyle() does not lead back
    // here.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::EnabledChange)
        restyle();
}

void BarButton::restyle()
{
    // A disabled button gets its label colour for hover too, so pointing at it changes nothing.
    setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-size: 16px;"
                                 " padding: 0 12px; min-height: 36px; font-weight: 400; }"
                                 " QPushButton:hover { color: %2; }")
                      .arg(rgba(labelColor()), rgba(isEnabled() ? tg(this).accent : labelColor())));
}

BarTabs::BarTabs(const QStringList& labels, QWidget* parent) : QWidget(parent), bar_(new UnderlineTabBar(this))
{
    setObjectName(QStringLiteral("barTabs"));
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setDocumentMode(true);
    for (const QString& l : labels)
        bar_->addTab(l);
    const Tg& p = tg(parent);
    bar_->setStyleSheet(QStringLiteral(
        "QTabBar { background: transparent; }"
        "QTabBar::tab { background: transparent; border: none; color: %1; font-size: 15px; font-weight: 400;"
        " padding: 12px 14px 12px 14px; }"
        "QTabBar::tab:selected { color: %2; font-weight: 600; }").arg(p.textMuted.name(), p.textPrimary.name()));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar_);
    setAutoFillBackground(false);
}

QSize BarTabs::sizeHint() const { return bar_->sizeHint(); }

void BarTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Tg& c = tg(this);
    p.fillRect(rect(), c.paper);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.hairline, 0.5));
    // The 0.5 pen is centred 0.25 above the edge, so it fills just the last half pixel.
    p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
}

} // namespace kesh::ui

#include "moc_bar_button.cpp"
