#include "src/ui/auth/area_code_picker.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/auth/auth_elements.h"
#include "src/util/account.h"

namespace kesh::ui {

AreaCodePicker::AreaCodePicker(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("area-code"));
    // Labels come from the packs directly: the rules library may not have its
    // text lookup wired yet.
    const QString labelKey = QStringLiteral("components.phoneInput.a");
    for (const auto& entry : areaCodes()) {
        const QString& code = entry.first;
        addItem(code + QLatin1Char(' ') + t(labelKey + code.mid(1)), code);
    }
    // The pop-up list takes the page's colours, not the platform's white.
    const Tg& c = tg(this);
    setStyleSheet(QStringLiteral("QComboBox { font-size: %6px; border: none; background: transparent; }"
                                 "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
                                 " selection-background-color: %4; selection-color: %2; outline: 0;"
                                 " font-size: %7px; }"
                                 "QComboBox QAbstractItemView::item { color: %2; background: transparent; padding: 4px %5px; }"
                                 "QComboBox QAbstractItemView::item:selected { background: %4; color: %2; }")
                      .arg(c.paper.name(), c.textPrimary.name(), c.hairline.name(QColor::HexArgb),
                           c.fillRaised.name(QColor::HexArgb))
                      .arg(kItemPadding)
                      .arg(type::kLarge)
                      .arg(type::kLabel));
    QPalette pal = view()->palette();
    pal.setColor(QPalette::Base, c.paper);
    pal.setColor(QPalette::Window, c.paper);
    pal.setColor(QPalette::Text, c.textPrimary);
    pal.setColor(QPalette::WindowText, c.textPrimary);
    pal.setColor(QPalette::Highlight, c.fillRaised);
    pal.setColor(QPalette::HighlightedText, c.textPrimary);
    view()->setPalette(pal);
}

QSize AreaCodePicker::sizeHint() const
{
    // Wide enough for the longest code, not for the country names of the list.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(itemData(i).toString()));
    const QSize text(widest + fontMetrics().horizontalAdvance(QLatin1Char(' ')), fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, this);
}

void AreaCodePicker::showPopup()
{
    // The list's window, with its scroll arrows, is a window of its own: the
    // toolkit gives it the platform menu's palette, not the page's.
    QWidget* popup = view()->parentWidget();
    QPalette pal = view()->palette();
    pal.setColor(QPalette::Button, pal.color(QPalette::Base));
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::Text));
    popup->setPalette(pal);
    for (QWidget* part : popup->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (part != view())
            part->setPalette(pal);
    QComboBox::showPopup();
    widenPopup();
}

// Unless the style opens the list as a pop-up over the box, the toolkit opens
// it only as wide as the box; country names need more.
void AreaCodePicker::widenPopup()
{
    QWidget* popup = view()->window();
    if (popup == window() || !popup->isVisible())
        return;
    int widest = 0;
    for (int row = 0; row < count(); ++row) {
        const QModelIndex item = model()->index(row, modelColumn(), rootModelIndex());
        widest = std::max(widest, view()->sizeHintForIndex(item).width());
    }
    // Frames, margins and the scroll bar around the items.
    const int chrome = popup->width() - view()->viewport()->width();
    const QRect area = popup->screen()->availableGeometry();
    QRect geometry = popup->geometry();
    geometry.setWidth(std::min(std::max(geometry.width(), widest + chrome), area.width()));
    if (geometry.right() > area.right())
        geometry.moveRight(area.right());
    if (geometry.left() < area.left())
        geometry.moveLeft(area.left());
    // A long list can come out a few pixels taller than the screen.
    geometry.setHeight(std::min(geometry.height(), area.height()));
    if (geometry.bottom() > area.bottom())
        geometry.moveBottom(area.bottom());
    if (geometry.top() < area.top())
        geometry.moveTop(area.top());
    popup->setGeometry(geometry);
}

void AreaCodePicker::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.currentText.clear();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    // The code in the accent colour; the list keeps the text colour.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    p.setPen(tg(this).accent);
    p.drawText(field, Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

PhoneField::PhoneField(const QString& areaCode, std::function<void(QString)> changed, QWidget* parent)
    : QWidget(parent), changed_(std::move(changed))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    picker_ = new AreaCodePicker(this);
    setAreaCode(areaCode);
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString code = picker_->itemData(index).toString();
        if (changed_)
            changed_(code);
    });
    edit_ = authField(t(QStringLiteral("register.phone")), QString(), false, this);
    edit_->setObjectName(QStringLiteral("phone"));
    edit_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    row->addWidget(picker_, 0, Qt::AlignBottom);
    row->addWidget(edit_, 1, Qt::AlignBottom);
}

void PhoneField::setAreaCode(const QString& code)
{
    const int i = picker_->findData(code);
    if (i >= 0)
        picker_->setCurrentIndex(i);
}

QString PhoneField::areaCode() const
{
    return picker_->currentData().toString();
}

} // namespace kesh::ui

#include "moc_area_code_picker.cpp"
