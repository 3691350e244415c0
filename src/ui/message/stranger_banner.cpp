/*
 * Maps a relation to the banner's words and button, and paints the strip that carries them.
 * strangerBarOf makes the choice without touching a widget; setRelation stores the relation, shows
 * or hides the banner by that choice and fills in the translated texts. The stored relation is
 * needed again in paintEvent, which picks the sign from it. A click is only passed on as
 * actionRequested.
 */
#include "src/ui/message/stranger_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"

namespace kesh::ui::message {

std::optional<StrangerBar> strangerBarOf(const PeerRelation& r)
{
    // A hidden relation loses the button for sent and none but keeps its text; a received request
    // can still be accepted.
    const std::optional<QString> again = r.hidden ? std::nullopt : std::optional<QString>(QStringLiteral("chat.stranger.again"));
    const std::optional<QString> add = r.hidden ? std::nullopt : std::optional<QString>(QStringLiteral("chat.stranger.add"));
    switch (r.link) {
    case PeerLink::friend_:
    case PeerLink::blocked: return std::nullopt;
    case PeerLink::sent:
        return StrangerBar{r.friendsOnly ? QStringLiteral("chat.stranger.sentFriendsOnly") : QStringLiteral("chat.stranger.sent"), again};
    case PeerLink::received: return StrangerBar{QStringLiteral("chat.stranger.received"), QStringLiteral("chat.stranger.accept")};
    case PeerLink::none:
        return StrangerBar{r.friendsOnly ? QStringLiteral("chat.stranger.noneFriendsOnly") : QStringLiteral("chat.stranger.none"), add};
    }
    return std::nullopt;
}

StrangerBanner::StrangerBanner(QWidget* parent) : QWidget(parent), label_(new QLabel(this)), action_(new QPushButton(this))
{
    setObjectName(QStringLiteral("stranger-banner"));
    action_->setObjectName(QStringLiteral("stranger-banner-action"));
    action_->setFlat(true);
    action_->setCursor(Qt::PointingHandCursor);
    QFont bf = action_->font();
    bf.setWeight(QFont::DemiBold);
    action_->setFont(bf);
    label_->setWordWrap(true);
    label_->setMaximumHeight(label_->fontMetrics().lineSpacing() * 2 + 2);
    auto* lay = new QHBoxLayout(this);
    // The left margin of 44 keeps the label clear of the sign, which paintEvent draws around x 24.
    lay->setContentsMargins(44, 6, 12, 6);
    lay->addWidget(label_, 1);
    lay->addWidget(action_);
    connect(action_, &QPushButton::clicked, this, &StrangerBanner::actionRequested);
    setMinimumHeight(40);
    // Starts hidden, and explicitly so: showing the parent will not bring the banner up before a
    // relation asks for it.
    setRelation(std::nullopt);
}

void StrangerBanner::setRelation(std::optional<PeerRelation> relation)
{
    relation_ = relation;
    const auto bar = relation ? strangerBarOf(*relation) : std::nullopt;
    setVisible(bar.has_value());
    // The label and button keep their old texts while hidden, which is why text() checks
    // visibility first.
    if (!bar)
        return;
    const Tg& pal = tg(this);
    label_->setText(t(bar->textKey));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
    action_->setVisible(bar->actionKey.has_value());
    if (bar->actionKey)
        action_->setText(t(*bar->actionKey));
    action_->setStyleSheet(QStringLiteral("color: %1; border: none; padding: 4px 8px;").arg(pal.accent.name()));
    update();
}

void StrangerBanner::setBusy(bool busy) { action_->setEnabled(!busy); }

// isVisibleTo asks whether the banner would show once its parent does, so the text can be read
// before the window is on screen. Without a parent the label's text is returned as it is.
QString StrangerBanner::text() const { return isVisibleTo(parentWidget()) || !parentWidget() ? label_->text() : QString(); }

void StrangerBanner::paintEvent(QPaintEvent*)
{
    const Tg& pal = tg(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.paper);
    QColor tint = pal.accent;
    tint.setAlphaF(0.08f);
    p.fillRect(rect(), tint);
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), pal.hairline);
    // Person with a plus for a received request, an information sign otherwise.
    const QPointF c(24, height() / 2.0);
    p.setPen(QPen(pal.textMuted, 1.5));
    p.setBrush(Qt::NoBrush);
    if (relation_ && relation_->link == PeerLink::received) {
        p.drawEllipse(c + QPointF(-2, -4), 3.5, 3.5);
        // Angles count in sixteenths of a degree, so this is the upper half of the ellipse:
        // shoulders centred under the head at x - 2.
        p.drawArc(QRectF(c.x() - 9, c.y() + 1, 14, 12), 0, 180 * 16);
        p.drawLine(c + QPointF(6, -3), c + QPointF(6, 3));
        p.drawLine(c + QPointF(3, 0), c + QPointF(9, 0));
    } else {
        p.drawEllipse(c, 8, 8);
        p.drawLine(c + QPointF(0, -1), c + QPointF(0, 4));
        p.drawPoint(c + QPointF(0, -4));
    }
}

} // namespace kesh::ui::message

#include "moc_stranger_banner.cpp"
