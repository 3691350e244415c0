/*
 * Chooses what the status lines under a chat's name say and builds the widgets around the title:
 * heart and badge, status lines, call button, menu and avatar. titleStatusFor() turns facts into a
 * TitleStatus without touching widgets, and setStatus() shows it. The presence text fills in later
 * by itself, so showStatusLine() runs both after setStatus() and whenever that text is rendered.
 * Menu entries and the avatar click are left to the fillMenu and openInfo callbacks.
 */
#include "src/ui/chat/chat_title.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/theme/tg.h"
#include "src/ui/calls/gcall_entry.h"
#include "src/ui/widgets/elided_label.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/presence_text.h"

namespace kesh::ui::chat {

// The first match wins: typing, except in a channel, then the bot label, then the ordinary lines.
// The early returns leave the burn, together and last-seen parts at their defaults, so those do
// not appear beside typing.
TitleStatus titleStatusFor(const TitleStatusFacts& f)
{
    TitleStatus s;
    if (!f.channel && !f.typing.isEmpty()) {
        s.head = f.typing;
        s.accent = true;
        return s;
    }
    if (f.botProfile) {
        s.head = t(QStringLiteral("bot.label"));
        return s;
    }
    s.subtitle = f.subtitle;
    // A value of 0 or less means no timer and leaves the banner empty, which hides its line.
    if (f.burnSeconds > 0)
        s.burn = QStringLiteral("🔥 ")
            + t(QStringLiteral("chat.burn.banner"), {{QStringLiteral("time"), im::burnLabel(f.burnSeconds)}});
    s.together = f.together;
    s.lastSeen = f.lastSeen;
    return s;
}

ChatTitleParts::ChatTitleParts(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chatTitleParts"));
    const Tg& c = tg(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    // This and status_ are children of the given parent and stand in no layout here, so the owner
    // has to place them in its own.
    nameTail_ = new QWidget(parent);
    auto* tail = new QHBoxLayout(nameTail_);
    tail->setContentsMargins(0, 0, 0, 0);
    tail->setSpacing(4);
    heart_ = new QLabel(QStringLiteral("❤"), nameTail_);
    heart_->setObjectName(QStringLiteral("couple-heart"));
    heart_->setStyleSheet(QStringLiteral("color: #D4537E;"));
    // Heart, badge and call button start hidden and appear only through setBadge() and
    // setGroupCall().
    heart_->hide();
    tail->addWidget(heart_);
    badge_ = new QLabel(nameTail_);
    badge_->setObjectName(QStringLiteral("streak-badge"));
    badge_->hide();
    tail->addWidget(badge_);

    status_ = new QWidget(parent);
    status_->setObjectName(QStringLiteral("chatStatus"));
    auto* lines = new QVBoxLayout(status_);
    lines->setContentsMargins(48, 0, 12, 6);
    lines->setSpacing(0);
    const QString small = QStringLiteral("font-size: 12px; color: %1;").arg(c.textSecondary.name());
    // The lines are cut with an ellipsis rather than widening a narrow window.
    head_ = new ElidedLabel(status_);
    head_->setObjectName(QStringLiteral("chatStatusHead"));
    lines->addWidget(head_);
    burn_ = new ElidedLabel(status_);
    burn_->setObjectName(QStringLiteral("burn-banner"));
    burn_->setStyleSheet(small);
    lines->addWidget(burn_);
    auto* seenRow = new QHBoxLayout;
    together_ = new ElidedLabel(status_);
    together_->setObjectName(QStringLiteral("couple-together"));
    together_->setCursor(Qt::PointingHandCursor);
    together_->setStyleSheet(small);
    seenRow->addWidget(together_);
    lastSeen_ = new PresenceText(QString(), status_);
    lastSeen_->setStyleSheet(small);
    // The stretch gives the presence text the width that the together label leaves over.
    seenRow->addWidget(lastSeen_, 1);
    // The second line stays away until the presence answer has something to say.
    connect(lastSeen_, &PresenceText::rendered, this, [this] { showStatusLine(); });
    lines->addLayout(seenRow);

    gcall_ = new calls::GcallButton(this);
    gcall_->hide();
    row->addWidget(gcall_);
    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("chatMore"));
    more_->setIcon(lineIcon(QStringLiteral("more"), c.textPrimary, 22));
    more_->setIconSize(QSize(22, 22));
    more_->setToolTip(t(QStringLiteral("common.more")));
    more_->setAccessibleName(t(QStringLiteral("common.more")));
    // The menu opens on a click; no drop-down arrow beside the glyph.
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more_);
    menu->setObjectName(QStringLiteral("chatMoreMenu"));
    // Filled anew at each opening, so the entries match the state of that moment; without fillMenu
    // the menu stays empty.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        if (fillMenu)
            fillMenu(*menu);
    });
    more_->setMenu(menu);
    row->addWidget(more_);
    avatar_ = new Avatar(QString(), QString(), QString(), 36, this);
    avatar_->setObjectName(QStringLiteral("chatAvatar"));
    avatar_->setCursor(Qt::PointingHandCursor);
    // Clicks on the avatar are picked up in eventFilter().
    avatar_->installEventFilter(this);
    row->addWidget(avatar_);
}

void ChatTitleParts::setIdentity(const QString& id, const QString& name, const QString& face)
{
    avatar_->setIdentity(id, name, face);
    gcall_->setGroup(id, name, face);
}

// The heart and the badge are independent of each other; no badge value hides the badge and clears
// its text.
void ChatTitleParts::setBadge(const std::optional<QString>& badge, bool heart)
{
    heart_->setVisible(heart);
    badge_->setVisible(badge.has_value());
    badge_->setText(badge.value_or(QString()));
}

void ChatTitleParts::setStatus(const TitleStatus& s, const QString& peer)
{
    const Tg& c = tg(this);
    head_->setVisible(!s.head.isEmpty());
    head_->setText(s.head);
    // Set on each call because the colour changes between accent, used for typing, and secondary.
    head_->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg((s.accent ? c.accent : c.textSecondary).name()));
    burn_->setVisible(!s.burn.isEmpty());
    burn_->setText(s.burn);
    together_->setVisible(!s.together.isEmpty());
    // The dot is added only when a last-seen part is wanted after it, so "together" on its own
    // ends without a separator.
    together_->setText(s.together.isEmpty() ? QString() : s.together + (s.lastSeen ? QStringLiteral(" · ") : QString()));
    const bool seen = s.lastSeen && !peer.isEmpty();
    // Set only when the peer differs, so repeated status updates leave a presence text already
    // shown alone.
    if (seen && lastSeen_->userID() != peer)
        lastSeen_->setUserID(peer);
    lastSeen_->setVisible(seen);
    // Must be set, like the visibility of lastSeen_, before showStatusLine() reads it.
    otherLines_ = !s.head.isEmpty() || !s.burn.isEmpty() || !s.together.isEmpty();
    showStatusLine();
}

void ChatTitleParts::showStatusLine()
{
    // isHidden() tells only whether the label itself was hidden. isVisible() would also be false
    // while status_ is hidden, and the line could then never come back.
    const bool seen = !lastSeen_->isHidden() && lastSeen_->hasText();
    status_->setVisible(otherLines_ || seen);
}

void ChatTitleParts::setGroupCall(bool offered) { gcall_->setVisible(offered); }

bool ChatTitleParts::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the release of any mouse button and consumes the event; without openInfo the event
    // takes its normal course.
    if (watched == avatar_ && event->type() == QEvent::MouseButtonRelease && openInfo) {
        openInfo();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kesh::ui::chat

#include "moc_chat_title.cpp"
