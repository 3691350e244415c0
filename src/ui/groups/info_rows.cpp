/*
 * Builds the rows and small page parts that information pages are put together from. pageColumn
 * sets up a page under its title bar, rowsArea supplies the scrolling column that rows are added
 * to, swapBody trades one body for another, and closePage ends the page. The rows keep no model of
 * their own: labels and the check box hold the state, and the getters read it back from them.
 * Theme colours are copied into style sheet text at the moment a style is set.
 */
#include "src/ui/groups/info_rows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::groups {
namespace {

// Starts hidden, so a row without a second line leaves no gap for it; the setSubtitle methods show
// it once there is text.
QLabel* mutedLine(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("subtitle"));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textMuted.name(QColor::HexArgb)));
    l->hide();
    return l;
}

} // namespace

InfoRow::InfoRow(const QString& name, const QString& title, std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)), title_(new QLabel(title, this)), subtitle_(mutedLine(this)),
      value_(new QLabel(this))
{
    setObjectName(name);
    setMinimumHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_->setObjectName(QStringLiteral("title"));
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("font-size: 15px;"));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // Stretch 1 gives the texts the spare width, which holds the value at the right edge.
    row->addLayout(texts, 1);
    value_->setObjectName(QStringLiteral("value"));
    value_->hide();
    row->addWidget(value_);
    // Without an action the row keeps the normal cursor and stays out of the Tab order, in step
    // with tappable(), which tests the same action_.
    if (action_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

void InfoRow::setSubtitle(const QString& text)
{
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
}

// Also ends a chevron: a QLabel holds either text or a pixmap, so setText drops the drawing and
// hasChevron() turns false. Empty text hides the label.
void InfoRow::setValue(const QString& text, const QColor& color)
{
    value_->setText(text);
    value_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(color.name(QColor::HexArgb)));
    value_->setVisible(!text.isEmpty());
}

// Takes the place of any value text, so value() is empty until setValue is called again.
void InfoRow::setChevron()
{
    value_->setText(QString());
    value_->setPixmap(lineIcon(QStringLiteral("chevronRight"), tg(this).textMuted, 18).pixmap(QSize(18, 18)));
    value_->show();
}

// Visibility is asked relative to the row, so the answer is right even before the page itself is
// on screen.
bool InfoRow::hasChevron() const
{
    return value_->isVisibleTo(this) && !value_->pixmap().isNull();
}

// A style sheet is replaced as a whole, so the font size from the constructor has to be repeated
// here or the title would lose it.
void InfoRow::setTone(Tone tone)
{
    const Tg& c = tg(this);
    const QColor color = tone == Tone::Accent ? c.accent : tone == Tone::Danger ? c.negative : c.textPrimary;
    title_->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(color.name(QColor::HexArgb)));
}

// The row becomes the owner of the widget. Each call inserts at index 0 and removes nothing, so a
// second widget would stand to the left of the first.
void InfoRow::setLeading(QWidget* leading)
{
    leading->setParent(this);
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, leading);
}

QString InfoRow::title() const
{
    return title_->text();
}

QString InfoRow::subtitle() const
{
    return subtitle_->text();
}

QString InfoRow::value() const
{
    return value_->text();
}

// Acts on release, and only inside the row, so pressing and then dragging off it cancels the tap.
// Nothing of the row is touched after the action returns.
void InfoRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && tappable() && rect().contains(e->position().toPoint())) {
        action_();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

// Other keys, and these on a row that is not tappable, go to the base class, which ignores them so
// that a parent can handle them.
void InfoRow::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && tappable()) {
        action_();
        return;
    }
    QWidget::keyPressEvent(e);
}

SwitchRow::SwitchRow(const QString& name, const QString& title, bool on, std::function<void(bool)> action,
                     QWidget* parent)
    : QWidget(parent), subtitle_(mutedLine(this)), box_(new QCheckBox(this))
{
    setObjectName(name);
    setMinimumHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("title"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 15px;"));
    texts->addWidget(label);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    box_->setObjectName(QStringLiteral("switch"));
    // setChecked does not emit clicked, the signal connected below, so setting the state here or
    // later through box() never runs the action.
    box_->setChecked(on);
    box_->setCursor(Qt::PointingHandCursor);
    row->addWidget(box_);
    // The page reloads after the change; until then the box shows the wish.
    connect(box_, &QCheckBox::clicked, this, [action = std::move(action)](bool checked) {
        if (action)
            action(checked);
    });
}

void SwitchRow::setSubtitle(const QString& text)
{
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
}

QString SwitchRow::subtitle() const
{
    return subtitle_->text();
}

} // namespace kesh::ui::groups

namespace kesh::ui::groups {

QLabel* iconLabel(const QString& icon, const QColor& color, QWidget* parent, int side)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("icon-") + icon);
    // Drawn at the parent's pixel ratio to stay sharp on dense screens; without a parent 1.0 is
    // used. With side 20 and ratio 2 the label still measures 20 by 20.
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    l->setPixmap(linePixmap(icon, color, side, dpr));
    l->setFixedSize(side, side);
    return l;
}

QLabel* noteLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setContentsMargins(16, 6, 16, 6);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textMuted.name(QColor::HexArgb)));
    return l;
}

// The scroll area owns the content widget, whose layout is handed out through column; column must
// not be null. The layout is installed before setWidget, as QScrollArea expects.
QScrollArea* rowsArea(const QString& name, QWidget* page, QVBoxLayout** column)
{
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 8, 0, 24);
    rows->setSpacing(0);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which switches the content's background filling on; done earlier, it
    // would be undone and the page's paper covered.
    content->setAutoFillBackground(false);
    *column = rows;
    return scroll;
}

// Installs the page's layout, so page must not have one yet. The caller adds the body below the
// header.
QVBoxLayout* pageColumn(QWidget* page, const QString& name, const QString& title)
{
    page->setObjectName(name);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(title, page));
    return col;
}

QWidget* loadingIndicator(QWidget* parent)
{
    auto* spinner = new QProgressBar(parent);
    spinner->setObjectName(QStringLiteral("loading"));
    // An empty range from 0 to 0 makes QProgressBar show a moving busy bar instead of a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(120);
    return spinner;
}

QLabel* centredLine(const QString& name, const QString& text, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return l;
}

// Builds on the plain overload, then replaces its style sheet, which is why the colour is given
// again. With px 17 and bold the sheet ends in "font-size: 17px; font-weight: 600;".
QLabel* centredLine(const QString& name, const QString& text, const QColor& color, int px, bool bold, QWidget* parent)
{
    QLabel* l = centredLine(name, text, color, parent);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; %3")
                         .arg(color.name(QColor::HexArgb))
                         .arg(px)
                         .arg(bold ? QStringLiteral("font-weight: 600;") : QString()));
    return l;
}

// body must be the widget now in page's layout. It is a reference, so the caller's pointer already
// names the new widget on return.
void swapBody(QWidget* page, QWidget*& body, QWidget* next)
{
    QWidget* old = body;
    body = next;
    delete page->layout()->replaceWidget(old, next); // the old widget's layout item is ours to free
    // replaceWidget passes the old item's alignment on to the new one; clearing it lets next fill
    // the space even where a centred indicator stood.
    page->layout()->setAlignment(next, Qt::Alignment());
    // Out of the page at once, so that only the new rows are found.
    old->hide();
    old->setParent(nullptr);
    // Deferred, because the swap may be running inside a signal handler of a row in the old body.
    old->deleteLater();
}

// Pops only while this page is the top one, so a result that arrives late cannot close a page
// opened above it.
void closePage(QWidget* page, const QVariant& result)
{
    if (Navigator* nav = Navigator::of(page); nav && nav->topPage() == Navigator::pageOf(page))
        nav->pop(result);
}

} // namespace kesh::ui::groups
