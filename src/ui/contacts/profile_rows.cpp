/*
 * Provides the two clickable pieces the profile is made of: a button row with a title over a
 * subtitle, and a plain area that runs a callback. The row is a QPushButton whose own text stays
 * unset; its labels sit in a layout, which is why both size hints are overridden.
 */
#include "src/ui/contacts/profile_rows.h"

#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "src/theme/tg.h"

namespace kesh::ui::contacts {

ProfileRow::ProfileRow(const QString& name, const QString& title, const QString& subtitle, QColor color,
                       QWidget* parent)
    : QPushButton(parent)
{
    setObjectName(name);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    const Tg& pal = tg(parent);
    const QColor ink = color.isValid() ? color : pal.textPrimary;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 10, 20, 10);
    col->setSpacing(2);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("rowTitle"));
    title_->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(ink.name(QColor::HexArgb)));
    col->addWidget(title_);
    subtitle_ = new QLabel(subtitle, this);
    subtitle_->setObjectName(QStringLiteral("rowSubtitle"));
    subtitle_->setWordWrap(true);
    subtitle_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(pal.textMuted.name(QColor::HexArgb)));
    subtitle_->setVisible(!subtitle.isEmpty());
    col->addWidget(subtitle_);
    // The labels cover the button, so they let the mouse through; otherwise they could take the
    // clicks and hovering meant for it.
    for (QLabel* l : {title_, subtitle_})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 0; border-bottom: 1px solid %1;"
                                 " text-align: left; }"
                                 "QPushButton:hover { background: %2; }"
                                 "QPushButton:disabled { background: transparent; }")
                      .arg(pal.hairline.name(QColor::HexArgb), pal.sunken.name(QColor::HexArgb)));
}

// The button's own hint knows nothing of the labels, so the height comes from the layout, with the
// minimum as floor. If the layout needs 38, the row is 48 tall; if it needs 55, it is 55.
QSize ProfileRow::sizeHint() const
{
    return {QPushButton::sizeHint().width(), qMax(minimumHeight(), layout()->sizeHint().height())};
}

QSize ProfileRow::minimumSizeHint() const
{
    return {QPushButton::minimumSizeHint().width(), qMax(minimumHeight(), layout()->minimumSize().height())};
}

QString ProfileRow::title() const
{
    return title_->text();
}

QString ProfileRow::subtitle() const
{
    return subtitle_->text();
}

// An empty text hides the label, which frees its space, and updateGeometry() makes the parent
// layout ask for the new height.
void ProfileRow::setSubtitle(const QString& text)
{
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
    updateGeometry();
}

TapArea::TapArea(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void TapArea::mouseReleaseEvent(QMouseEvent* e)
{
    // The release may arrive after the pointer was dragged off the area, and that counts as no
    // tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap)
        onTap();
    QWidget::mouseReleaseEvent(e);
}

} // namespace kesh::ui::contacts
