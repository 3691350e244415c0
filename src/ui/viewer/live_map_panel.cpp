/*
 * Fills the sheet below the map from a snapshot of the share's state. Each showState() call
 * discards the old widgets, picks a mode with modeOf() and builds one of three contents: a single
 * line when the share is over, the answer buttons while it waits, or status, view buttons and
 * operations while it runs. Clicks leave through the callbacks in actions_; the panel does not
 * change its own content on a click, so a new look comes only with the next showState() call.
 */
#include "src/ui/viewer/live_map_panel.h"
#include "src/ui/widgets/elided_label.h"

#include "src/i18n/i18n.h"
#include "src/im/live/live_texts.h"
#include "src/theme/tg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kesh::ui::viewer {

namespace {

QLabel* line(const QString& text, int px, bool bold, const QColor& colour, const QString& key, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    if (!key.isEmpty())
        l->setObjectName(key);
    QFont f = l->font();
    f.setPixelSize(px);
    if (bold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    // name() gives the colour as #rrggbb without alpha, so a translucent colour would come out
    // opaque.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return l;
}

} // namespace

LiveMapPanel::LiveMapPanel(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("live-map-panel"));
    box_ = new QVBoxLayout(this);
    box_->setContentsMargins(20, 18, 20, 16);
    box_->setSpacing(8);
}

// The order matters: the ended flag wins over whatever the share itself says, so an old copy
// cannot bring the buttons back. A share that is neither pending nor active at s.now also counts
// as over, even if the flag is not set yet.
LiveMapPanel::Mode LiveMapPanel::modeOf(const LivePanelState& s)
{
    if (s.ended || !s.share)
        return Mode::over;
    if (s.share->pending())
        return Mode::waiting;
    return s.share->active(s.now) ? Mode::sharing : Mode::over;
}

// A pause by the other person hides distance and age even when a position is known. Otherwise the
// age of the position is shown, with the distance before it if the user's own position is known
// too.
QString LiveMapPanel::statusText(const LivePanelState& s)
{
    if (s.share && s.share->pausedPeer)
        return t(QStringLiteral("live.map.peerPaused"));
    if (!s.peer)
        return t(QStringLiteral("live.map.noPosition"));
    QStringList parts;
    if (s.mine) {
        const double d = kesh::im::distanceMeters(s.mine->lat, s.mine->lng, s.peer->lat, s.peer->lng);
        parts.append(t(QStringLiteral("live.map.away"), {{QStringLiteral("d"), kesh::im::distanceText(d)}}));
    }
    parts.append(kesh::im::agoText(s.peer->at, s.now));
    return parts.join(QStringLiteral(" · "));
}

void LiveMapPanel::clear()
{
    while (QLayoutItem* item = box_->takeAt(0)) {
        // A click on one of these buttons can lead straight back into showState() through the
        // callback, while the button is still delivering its signal. Deleting it at once would
        // destroy it under that signal, so it is left to the event loop.
        if (QWidget* w = item->widget())
            w->deleteLater();
        // The widgets in a row belong to the panel and not to the row's layout, so deleting the
        // layout would leave them behind. One level is enough because showState() puts only
        // widgets into its rows.
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget())
                    w->deleteLater();
                delete inner;
            }
        }
        // For a nested row the item is the layout itself, so this frees the row too.
        delete item;
    }
    // Widgets being deleted no longer answer to their names.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        w->setObjectName(QString());
        // They remain children of the panel until the event loop deletes them, and would show
        // among the new widgets until then.
        w->hide();
    }
}

// colour is the background of a filled button, with a text colour derived from it, but the text
// colour of a plain one. An empty action is allowed and makes the click do nothing.
QWidget* LiveMapPanel::button(const QString& label, const QString& key, std::function<void()> action, bool enabled,
                              const QColor& colour, bool filled)
{
    auto* b = new QPushButton(label, this);
    b->setObjectName(key);
    b->setEnabled(enabled);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(34);
    const Tg& c = tg(this);
    b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 17px;"
                                             " padding: 0 16px; font-weight: 600; }"
                                             " QPushButton:disabled { background: %3; color: %4; }")
                                  .arg(colour.name(), onColor(colour).name(), c.hairline.name(), c.textMuted.name())
                            : QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 17px;"
                                             " padding: 0 14px; }"
                                             " QPushButton:disabled { color: %3; }")
                                  .arg(c.sunken.name(), colour.name(), c.textMuted.name()));
    // The action is moved into the connection, so it does not depend on the caller's copy.
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    return b;
}

void LiveMapPanel::showState(const LivePanelState& s)
{
    clear();
    mode_ = modeOf(s);
    const Tg& c = tg(this);
    // Makes the click handler for one operation. The word is copied because the handler outlives
    // this call, and actions_.op is looked up only when the click comes.
    auto op = [this](const QString& word) {
        return [this, word] {
            if (actions_.op)
                actions_.op(word);
        };
    };
    auto nameLine = [&](QWidget* parent) {
        auto* name = new ElidedLabel(s.peerName, parent);
        name->setObjectName(QStringLiteral("live-map-name"));
        QFont f = name->font();
        f.setPixelSize(17);
        f.setWeight(QFont::DemiBold);
        name->setFont(f);
        name->setStyleSheet(QStringLiteral("color: %1;").arg(c.textPrimary.name()));
        return name;
    };

    if (mode_ == Mode::over) {
        auto* ended = line(t(QStringLiteral("live.map.ended")), 15, false, c.textSecondary,
                           QStringLiteral("live-map-ended"), this);
        ended->setAlignment(Qt::AlignCenter);
        box_->addWidget(ended);
        updateGeometry();
        return;
    }

    if (mode_ == Mode::waiting) {
        box_->addWidget(nameLine(this));
        box_->addWidget(line(t(QStringLiteral("live.map.waiting")), 14, false, c.textSecondary,
                             QStringLiteral("live-map-waiting"), this));
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // The invited person can accept or decline, the inviter can only cancel. When the user's
        // own id is unknown the cancel button is shown. The share needs no check here, since
        // modeOf() gives waiting only when there is one.
        if (!s.myID.isEmpty() && !s.share->invitedBy(s.myID)) {
            row->addWidget(button(t(QStringLiteral("live.accept")), QStringLiteral("live-map-accept"),
                                  op(QStringLiteral("accept")), !s.busy, c.accent, true), 1);
            row->addWidget(button(t(QStringLiteral("live.decline")), QStringLiteral("live-map-decline"),
                                  op(QStringLiteral("decline")), !s.busy, c.textPrimary, false), 1);
        } else {
            row->addWidget(button(t(QStringLiteral("live.cancel")), QStringLiteral("live-map-cancel"),
                                  op(QStringLiteral("cancel")), !s.busy, c.negative, false), 1);
        }
        box_->addSpacing(4);
        box_->addLayout(row);
        updateGeometry();
        return;
    }

    // Sharing.
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(nameLine(this), 1);
    if (s.peer && s.peer->battery) {
        const qint64 level = *s.peer->battery;
        const bool low = level <= kLowBattery;
        // The percent sign after %1 is plain text: a level of 80 reads "80%". At or below
        // kLowBattery a warning sign and words are added, and the line turns bold and takes the
        // negative colour.
        const QString text = low ? QStringLiteral("⚠ %1% %2").arg(level).arg(t(QStringLiteral("live.map.lowBattery")))
                                 : QStringLiteral("%1%").arg(level);
        first->addWidget(line(text, 13, low, low ? c.negative : c.textSecondary, QStringLiteral("live-battery"), this));
    }
    box_->addLayout(first);
    auto* status = line(statusText(s), 14, false, c.textSecondary, QStringLiteral("live-map-status"), this);
    status->setWordWrap(true);
    box_->addWidget(status);
    if (s.share->pausedMe)
        box_->addWidget(line(t(QStringLiteral("live.map.mePaused")), 13, false, c.accent,
                             QStringLiteral("live-map-me-paused"), this));

    // Going to the other person or navigating there needs their position, so these two buttons
    // depend on it. None of the four view buttons depends on busy, since they start no share
    // operation.
    const bool peerPoint = s.peer.has_value();
    auto* views = new QGridLayout;
    views->setSpacing(8);
    views->addWidget(button(t(QStringLiteral("live.map.viewMe")), QStringLiteral("live-view-me"), actions_.viewMe, true,
                            c.textPrimary, false), 0, 0);
    views->addWidget(button(t(QStringLiteral("live.map.viewPeer")), QStringLiteral("live-view-peer"), actions_.viewPeer,
                            peerPoint, c.textPrimary, false), 0, 1);
    views->addWidget(button(t(QStringLiteral("live.map.viewBoth")), QStringLiteral("live-view-both"), actions_.viewBoth,
                            true, c.textPrimary, false), 1, 0);
    views->addWidget(button(t(QStringLiteral("live.map.navigate")), QStringLiteral("live-navigate"), actions_.navigate,
                            peerPoint, c.accent, false), 1, 1);
    box_->addSpacing(4);
    box_->addLayout(views);

    auto* ops = new QHBoxLayout;
    ops->setSpacing(10);
    const bool paused = s.share->pausedMe;
    // One button switches between pausing and resuming and keeps its object name in both states,
    // so look it up by name and not by label. Both operations are disabled while another one runs.
    ops->addWidget(button(t(paused ? QStringLiteral("live.map.resume") : QStringLiteral("live.map.pause")),
                          QStringLiteral("live-pause"), op(paused ? QStringLiteral("resume") : QStringLiteral("pause")),
                          !s.busy, c.accent, false), 1);
    ops->addWidget(button(t(QStringLiteral("live.map.stop")), QStringLiteral("live-stop"), op(QStringLiteral("stop")),
                          !s.busy, c.negative, true), 1);
    box_->addLayout(ops);
    auto* foot = line(t(QStringLiteral("live.map.foot")), 12, false, c.textMuted, QStringLiteral("live-map-foot"), this);
    foot->setWordWrap(true);
    box_->addWidget(foot);
    updateGeometry();
}

void LiveMapPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& c = tg(this);
    // A sheet under the map: rounded top corners, a hairline along the top.
    QPainterPath sheet;
    // The shape runs 20 pixels past the bottom, more than the corner radius of 16, so its lower
    // corners and lower edge fall outside the widget and are clipped. At a height of 200 it ends
    // at 220 and the lower rounding starts at 204.
    sheet.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c.paper);
    p.drawPath(sheet);
    p.setPen(QPen(c.hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sheet);
}

} // namespace kesh::ui::viewer

#include "moc_live_map_panel.cpp"
