/*
 * Implements the tappable rows of the account and settings pages, each holding an action that a
 * left-button release inside the row runs. The account row adds a pill button for the same action,
 * and the settings row also answers keys. That settings row keeps its full value in value_ and
 * derives the visible, possibly cut text from it again whenever width, font, style or badge
 * changes. Its setters also rebuild the accessible description, so screen readers get the uncut
 * value.
 */
#include "src/ui/me/account_rows.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/a11y_names.h"
#include "src/ui/widgets/avatar.h"
#include "src/theme/type_scale.h"
#include "src/ui/widgets/elided_label.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui {

namespace {

// A round badge of 40 with a plus.
class PlusBadge : public QWidget {
public:
    // Same size as the avatar in AccountRow, so with equal margins and spacing the text of both
    // rows starts at 16 + 40 + 12 = 68.
    explicit PlusBadge(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = tg(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.fillRaised);
        p.drawEllipse(rect());
        p.setPen(QPen(c.accent, 2.4, Qt::SolidLine, Qt::RoundCap));
        // Both strokes cross at the centre (20, 20) and are 16 long; the round caps add half the
        // pen width, 1.2, at each end.
        p.drawLine(QPointF(20, 12), QPointF(20, 28));
        p.drawLine(QPointF(12, 20), QPointF(28, 20));
    }
};

} // namespace

AccountRow::AccountRow(const QString& userID, const QString& name, const QString& account, const QString& face,
                       std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(new Avatar(userID, name, face, 40, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("name"));
    texts->addWidget(title);
    // AccountsPage passes the account as the name when there is no nickname; the comparison keeps
    // the same text from appearing twice.
    if (!account.isEmpty() && account != name) {
        auto* second = new QLabel(account, this);
        second->setObjectName(QStringLiteral("account"));
        second->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name()));
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    auto* pill = new QPushButton(t(QStringLiteral("settings.switch")), this);
    pill->setObjectName(QStringLiteral("account-switch"));
    pill->setProperty("kind", "outlined");
    pill->setStyleSheet(QStringLiteral("border-radius: 14px; padding: 4px 14px;"));
    // The button consumes its own mouse release, so a click on the pill doesn't reach
    // mouseReleaseEvent as well and the action runs once.
    connect(pill, &QPushButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    row->addWidget(pill);
}

void AccountRow::mouseReleaseEvent(QMouseEvent* e)
{
    // Qt delivers the release to the widget that was pressed even when the pointer has left it, so
    // the rect test lets the user cancel by dragging off. The action comes last, and nothing
    // touches the row after it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
        action_();
}

AddAccountRow::AddAccountRow(std::function<void()> action, QWidget* parent) : QWidget(parent), action_(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    row->addWidget(new PlusBadge(this));
    // The stretch of 1 gives the label all the width the badge leaves. There is no button here, so
    // the row itself is the tap target.
    row->addWidget(new QLabel(t(QStringLiteral("settings.addAccount")), this), 1);
}

void AddAccountRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
        action_();
}

MeRow::MeRow(const QIcon& icon, const QString& title, std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    // Only a row that does something is announced as a button; one with an empty action still
    // takes focus.
    if (action_)
        exposeAsButton(this);
    const auto& c = tg(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName(QStringLiteral("icon"));
    // The fixed size holds the column even for a null icon, so titles line up across rows.
    iconLabel->setFixedSize(24, 24);
    if (!icon.isNull())
        iconLabel->setPixmap(icon.pixmap(QSize(24, 24), devicePixelRatioF()));
    row->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both lines are cut with an ellipsis rather than widening the column.
    title_ = new ElidedLabel(title, this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setStyleSheet(type::css(type::kBody));
    texts->addWidget(title_);
    subtitle_ = new ElidedLabel(this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    // Hidden widgets take no room in a layout, so a row without subtitle, value or badge closes up
    // around the title.
    subtitle_->hide();
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    valueLabel_ = new QLabel(this);
    valueLabel_->setObjectName(QStringLiteral("value"));
    valueLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    valueLabel_->setMaximumWidth(kValueMaxWidth);
    valueLabel_->hide();
    row->addWidget(valueLabel_);
    badge_ = new QLabel(this);
    badge_->setObjectName(QStringLiteral("badge"));
    badge_->setAlignment(Qt::AlignCenter);
    // With a height of 20 and a corner radius of 10 the ends are half circles; the minimum width
    // keeps a short text from making the badge narrower than it is high.
    badge_->setMinimumWidth(20);
    badge_->setFixedHeight(20);
    badge_->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 0 6px;"
                                         " %3")
                              .arg(c.negative.name(), onColor(c.negative).name(), type::css(type::kCaption)));
    badge_->hide();
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* chevron = new QLabel(this);
    chevron->setObjectName(QStringLiteral("chevron"));
    chevron->setPixmap(linePixmap(QStringLiteral("chevronRight"), c.textMuted, 18, devicePixelRatioF()));
    row->addWidget(chevron);
}

// Empty text hides the second line again. The value's room depends only on widths in the first
// line, so showValue isn't needed here.
void MeRow::setSubtitle(const QString& text)
{
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
    describe();
}

// Joins the non-empty parts: no subtitle, value "On" and badge "3" read as "On, 3". It uses value_
// rather than the label's text, which may be cut.
void MeRow::describe()
{
    // What the row shows besides its title, read after the name.
    QStringList parts{subtitle_->text(), value_, badge_->text()};
    parts.removeAll(QString());
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

void MeRow::setValue(const QString& text)
{
    value_ = text;
    showValue();
    describe();
}

void MeRow::showValue()
{
    // The value gives way before the title: it is cut to what the row has
    // left once the title stands whole (but never to less than a few letters).
    int room = kValueMaxWidth;
    // Adds up everything beside the value: margins, icon 24, title plus 2 to spare, chevron 18 and
    // the gaps. The 24 and 18 must match the sizes set in the constructor. With a title 150 wide
    // and no badge, taken is 32 + 24 + 12 + 152 + 12 + 18 + 12 = 262: a row of 300 leaves 38, one
    // of 400 leaves 138 and is held to 120, and one of 280 leaves 18 and is raised to 32.
    if (width() > 0) {
        const auto* row = static_cast<QHBoxLayout*>(layout());
        const QMargins m = row->contentsMargins();
        const int gap = row->spacing();
        int taken = m.left() + m.right() + 24 + gap + title_->fontMetrics().horizontalAdvance(title_->text()) + 2
            + gap + 18 + gap;
        // isHidden tells whether the badge itself was hidden; isVisible would also be false while
        // the page isn't on screen, and the badge would go uncounted.
        if (!badge_->isHidden())
            taken += badge_->sizeHint().width() + gap;
        room = std::clamp(width() - taken, 32, kValueMaxWidth);
    }
    valueLabel_->setText(valueLabel_->fontMetrics().elidedText(value_, Qt::ElideRight, room));
    // The tooltip offers the full value only when the label shows a cut one.
    valueLabel_->setToolTip(valueLabel_->text() == value_ ? QString() : value_);
    valueLabel_->setVisible(!value_.isEmpty());
}

void MeRow::setBadge(const QString& text)
{
    badge_->setText(text);
    // Must come before showValue, which counts the badge's width only when the badge isn't hidden.
    badge_->setVisible(!text.isEmpty());
    showValue();
    describe();
}

void MeRow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The cut starts from value_ each time, so widening the row brings letters back.
    showValue();
}

void MeRow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Either change can alter the font metrics on which the title's width and the cut are based.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        showValue();
}

void MeRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
        action_();
}

void MeRow::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    if ((k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) && action_) {
        action_();
        return;
    }
    // Other keys, and the activation keys on a row without action, go to the base class, which
    // leaves them for the parent widget.
    QWidget::keyPressEvent(e);
}

} // namespace kesh::ui

#include "moc_account_rows.cpp"
