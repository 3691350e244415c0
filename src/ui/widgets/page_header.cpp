/*
 * Builds a page's title bar and lays it out by hand. Everything that changes the room or the title
 * ends in place, which sets the back button from the left, the actions from the right, and gives
 * the title what remains. The full title stays in text_, while the label holds whatever fits the
 * current width.
 */
#include "src/ui/widgets/page_header.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui {

namespace {
constexpr int kSide = 8;  // from each end to the first button
constexpr int kGap = 4;   // between buttons
} // namespace

QToolButton* pageBackButton(QWidget* page, QWidget* parent)
{
    auto* back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(lineIcon(QStringLiteral("back"), tg(parent).textPrimary, 24));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setAccessibleName(t(QStringLiteral("common.back")));
    back->setToolTip(t(QStringLiteral("common.back")));
    back->setFixedSize(36, 36);
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    // Pops the navigator's page that holds page (page may be a part of it);
    // the first page of the wide layout's right pane closes the pane.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        // Looked up at the click, since the page may enter a navigator, or move to another, after
        // the button is made.
        Navigator* nav = Navigator::of(page);
        // A popped page lives on until its deferred deletion; a second click in that time finds
        // another page on top and does nothing.
        if (!nav || nav->topPage() != Navigator::pageOf(page))
            return;
        if (nav->canPop())
            nav->pop();
        else if (const std::optional<Pane>& shown = pane().value(); shown && shown->paneKey()->navigator == nav)
            setPane(std::nullopt);
    });
    return back;
}

PageHeader::PageHeader(const QString& title, QWidget* page, QWidget* parent)
    : QWidget(parent ? parent : page), back_(pageBackButton(page, this)), title_(new QLabel(title, this)), text_(title)
{
    setObjectName(QStringLiteral("pageHeader"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setObjectName(QStringLiteral("pageTitle"));
    QFont f = title_->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    title_->setFont(f);
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textPrimary.name()));
    title_->setAccessibleName(title);
}

void PageHeader::setTitle(const QString& title)
{
    text_ = title;
    // Screen readers get the whole title even when the label shows it cut short.
    title_->setAccessibleName(title);
    place();
}

void PageHeader::addAction(QWidget* action)
{
    action->setParent(this);
    action->show();
    // Held by QPointer, so an action deleted elsewhere turns null and is skipped by sizeHint and
    // place.
    actions_.append(action);
    updateGeometry();
    place();
}

QSize PageHeader::sizeHint() const
{
    // Measures the whole title and not the label's text; otherwise a narrow bar would ask for no
    // more than its shortened title.
    int w = 2 * kSide + back_->sizeHint().width() + title_->fontMetrics().horizontalAdvance(text_);
    for (const QPointer<QWidget>& a : actions_)
        if (a && !a->isHidden())
            w += kGap + a->sizeHint().width();
    return {w, kHeight};
}

// A minimum width of 0 lets a long title shrink instead of forcing the page wider.
QSize PageHeader::minimumSizeHint() const { return {0, kHeight}; }

void PageHeader::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    place();
}

bool PageHeader::event(QEvent* e)
{
    // A button shown, hidden or resized changes the room of the others.
    if (e->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(e);
}

void PageHeader::place()
{
    const int h = height();
    int left = kSide;
    // A hidden back button takes no room, so left stays at 8.
    if (!back_->isHidden()) {
        const QSize s = back_->sizeHint().boundedTo(back_->maximumSize());
        back_->setGeometry(left, (h - s.height()) / 2, s.width(), s.height());
        left += s.width() + kGap;
    }
    int right = width() - kSide;
    // Walks backwards, which puts the action added last at the far end.
    for (auto it = actions_.crbegin(); it != actions_.crend(); ++it) {
        QWidget* a = *it;
        if (!a || a->isHidden())
            continue;
        // The maximum is applied last, so a fixed size wins over the hint.
        const QSize s = a->sizeHint().expandedTo(a->minimumSize()).boundedTo(a->maximumSize());
        right -= s.width();
        a->setGeometry(right, (h - s.height()) / 2, s.width(), s.height());
        right -= kGap;
    }
    // Centred over the whole bar, as far from both ends as the wider side needs.
    const int inset = std::max(left, width() - right);
    // Width 360, a back button 36 wide and two actions 36 wide: left is 48, right is 272, so the
    // inset is 88 and the title gets 184. The floor of 0 covers a bar too narrow for its buttons.
    const int w = std::max(0, width() - 2 * inset);
    title_->setGeometry(inset, 0, w, h);
    title_->setText(title_->fontMetrics().elidedText(text_, Qt::ElideRight, w));
    // The tooltip gives the full title when it was cut, and is empty otherwise.
    title_->setToolTip(title_->text() == text_ ? QString() : text_);
}

void PageHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Tg& c = tg(this);
    p.fillRect(rect(), c.paper);
    QPen line(c.hairline);
    line.setWidthF(0.5);
    p.setPen(line);
    p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
}

} // namespace kesh::ui

#include "moc_page_header.cpp"
