// The composer's bars, the recording row and the tool row.
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/desktop/desktop_keys.h"
#include "src/desktop/shortcuts.h"
#include "src/i18n/i18n.h"
#include "src/im/msg/message_texts.h"
#include "src/media/media_url.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/composer/composer.h"
#include "src/ui/widgets/elided_label.h"
#include "src/ui/composer/composer_icons.h"
#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/composer/desktop_toolbar_dialog.h"
#include "src/ui/composer/emoji_panel.h"
#include "src/ui/message/schedule_send_gesture.h"
#include "src/ui/message/sticker_views.h"
#include "src/ui/widgets/hscroll_strip.h"
#include "src/ui/widgets/popup_place.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::composer {

namespace {

// Tool ids that runTool() hands unchanged to onAttach. toolOffered() accepts the same ids, but
// tests "once" separately beforehand because that one depends on onceOffered.
const QStringList& attachKinds()
{
    static const QStringList kinds{QStringLiteral("media"),   QStringLiteral("file"),    QStringLiteral("camera"),
                                   QStringLiteral("location"), QStringLiteral("contact"), QStringLiteral("article"),
                                   QStringLiteral("favorite"), QStringLiteral("once")};
    return kinds;
}

// Takes a widget out of sight and deletes it once the event that caused the
// rebuild (often a click on it) has returned; its name no longer finds it.
void retire(QWidget* w)
{
    // The widget stays a child of its parent until the deferred delete runs, so a lookup by name
    // could still return the old copy instead of its replacement. The inner names go too, because
    // openMore() searches the tool row recursively for "tool-more".
    for (QWidget* inner : w->findChildren<QWidget*>())
        inner->setObjectName(QString());
    w->setObjectName(QString());
    w->hide();
    w->deleteLater();
}

// Empties a layout for refilling. takeAt() gives up the item, so it is deleted here at once, while
// the widget it held is only retired. A nested layout is its own item: its contents are cleared
// first and the delete then frees the layout itself.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            retire(w);
        else if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// A right click on the row outside its buttons opens the customise dialog.
class RowClicks : public QObject {
public:
    // The filter is a child of the row it watches, so the row owns it and it goes away with the
    // row.
    RowClicks(QWidget* row, std::function<void()> onSecondary) : QObject(row), fn_(std::move(onSecondary))
    {
        row->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            fn_();
            return true;
        }
        return false;
    }

private:
    std::function<void()> fn_;
};

// Draws a tool icon with a count in its top right corner, once for each of two pixel ratios so
// that the icon has a sharp pixmap on both kinds of screen. Coordinates are in the 22-pixel
// logical size for both.
QIcon badged(const QString& icon, const QColor& color, int count, const QColor& accent)
{
    QIcon out;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pm = composerPixmap(icon, color, 22, dpr);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f;
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
        // The pill is at least as wide as it is high, so a narrow single digit sits in a 12 by 12
        // circle with its left edge at 22 - 12 = 10. Longer text widens it to the left; a count of
        // 100 is drawn as "99+".
        const int w = std::max(12, QFontMetrics(f).horizontalAdvance(text) + 5);
        const QRectF r(22 - w, 0, w, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(r, 6, 6);
        p.setPen(onColor(accent));
        p.drawText(r, Qt::AlignCenter, text);
        // The painter has to finish before the pixmap is copied into the icon.
        p.end();
        out.addPixmap(pm);
    }
    return out;
}

} // namespace

// ---- bars ----

void Composer::rebuildBars()
{
    // Refills the one bar that serves both edit and reply. An edit wins when both are set, and
    // with neither the bar is hidden and loses its name, so that nothing finds it under its former
    // role.
    auto* h = static_cast<QHBoxLayout*>(bar_->layout());
    clearLayout(h);
    const std::optional<openim::Message>& m = args_.editing ? args_.editing : args_.replyingTo;
    bar_->setVisible(m.has_value());
    if (!m) {
        bar_->setObjectName(QString());
        return;
    }
    const Tg& pal = tg(this);
    const bool editing = args_.editing.has_value();
    bar_->setObjectName(editing ? QStringLiteral("composer-edit-bar") : QStringLiteral("composer-reply-bar"));
    h->setContentsMargins(14, 8, 8, 0);
    h->setSpacing(10);
    auto* icon = new QLabel(bar_);
    icon->setPixmap(composerPixmap(editing ? QStringLiteral("edit") : QStringLiteral("reply"), pal.accent, 22,
                                   devicePixelRatioF()));
    h->addWidget(icon);
    auto* accent = new QWidget(bar_);
    accent->setFixedWidth(2);
    accent->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(pal.accent.name()));
    h->addWidget(accent);
    auto* texts = new QWidget(bar_);
    auto* v = new QVBoxLayout(texts);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    QString title;
    if (editing) {
        title = t(QStringLiteral("chat.editMessage"));
    } else {
        // Without a myUserID nobody counts as "you", and the title falls back to the sender's
        // nickname, or to an empty line if there is none.
        const bool mine = args_.myUserID && m->sendID.value_or(QString()) == *args_.myUserID;
        title = mine ? t(QStringLiteral("im.serviceText.you")) : m->senderNickname.value_or(QString());
    }
    // Both lines are cut with an ellipsis at the bar's width, never widening it.
    auto* head = new ElidedLabel(title, texts);
    head->setObjectName(QStringLiteral("composer-bar-title"));
    QFont hf = head->font();
    hf.setWeight(QFont::DemiBold);
    hf.setPixelSize(13);
    head->setFont(hf);
    head->setStyleSheet(QStringLiteral("color: %1;").arg(pal.accent.name()));
    // An edit shows the message's own text, a reply a summary of the message. Line breaks become
    // spaces because the label is a single line: "a\nb" is shown as "a b".
    const QString body = editing ? im::msg::textOf(*m) : im::msg::summaryOf(*m, args_.myUserID);
    auto* line = new ElidedLabel(QString(body).replace(QLatin1Char('\n'), QLatin1Char(' ')), texts);
    line->setObjectName(QStringLiteral("composer-bar-text"));
    QFont lf = line->font();
    lf.setPixelSize(13);
    line->setFont(lf);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textSecondary.name()));
    v->addWidget(head);
    v->addWidget(line);
    h->addWidget(texts, 1);
    // Only the quoted message of a reply can be clicked. The name set here is what eventFilter()
    // tests, and since retire() clears it, a late release on a replaced bar no longer opens the
    // quote.
    if (!editing) {
        texts->setCursor(Qt::PointingHandCursor);
        texts->installEventFilter(this);
        texts->setObjectName(QStringLiteral("composer-quote"));
    }
    auto* close = toolButton(QStringLiteral("composer-bar-close"), QStringLiteral("close"),
                             editing ? t(QStringLiteral("chat.cancelEdit")) : t(QStringLiteral("common.cancel")));
    // toolButton() parents its buttons to the composer, so the button is moved into the bar it
    // belongs to.
    close->setParent(bar_);
    // The mode is captured by value, so the button ends the state its bar was built for even if
    // args_ has changed by the time of the click.
    connect(close, &QToolButton::clicked, this, [this, editing] {
        if (editing && cb_.onStopEditing)
            cb_.onStopEditing();
        else if (!editing && cb_.onCancelReply)
            cb_.onCancelReply();
    });
    h->addWidget(close);
    // The bar may already be on screen when these are created, so they are shown explicitly.
    for (QWidget* w : std::initializer_list<QWidget*>{icon, accent, texts, close})
        w->show();
}

bool Composer::eventFilter(QObject* watched, QEvent* e)
{
    // Acts on the release of the left button and consumes it; other events go on to the base
    // class.
    if (e->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("composer-quote") &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (cb_.onOpenQuoted)
            cb_.onOpenQuoted();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void Composer::rebuildSuggest()
{
    // Rebuilds the sticker suggestions above the field. Only the view is decided here: suggested_
    // stays as it is while the panel, a recording, an edit, a reply or the command list hides the
    // strip, so a later call can show the same stickers again.
    clearLayout(suggestHost_->layout());
    const bool show = !suggested_.isEmpty() && cb_.onSticker && !emojiPanel_ && !recording_->recording() &&
                      !args_.editing && !args_.replyingTo && !commandsShown();
    suggestHost_->setVisible(show);
    if (!show)
        return;
    auto* strip = new message::StickerSuggestBar(suggested_, suggestHost_);
    strip->setObjectName(QStringLiteral("sticker-suggest"));
    // The callback runs before the field is cleared, so the page can still read the text that led
    // to the suggestion. Clearing changes the text and may rebuild this strip while it is still
    // emitting, which is why clearLayout() defers the deletion.
    connect(strip, &message::StickerSuggestBar::picked, this, [this](const im::Sticker& s) {
        if (cb_.onSticker)
            cb_.onSticker(s);
        field_->clear();
    });
    suggestHost_->layout()->addWidget(strip);
    strip->show();
}

// ---- recording row ----

void Composer::buildRecordingRow()
{
    // Fills the recording row and keeps pointers to the parts needed later, such as the time label
    // that rebuildRecording() rewrites. The palette is read once here, so the colours are those in
    // force when the row is built.
    recordingRow_->setObjectName(QStringLiteral("composer-recording"));
    recordingRow_->setFixedHeight(96);
    // The row must accept focus itself, because rebuildRecording() gives it the keyboard while the
    // field is hidden.
    recordingRow_->setFocusPolicy(Qt::StrongFocus);
    const Tg& pal = tg(this);
    auto* h = new QHBoxLayout(recordingRow_);
    h->setContentsMargins(18, 0, 14, 0);
    h->setSpacing(10);
    auto* dot = new QLabel(recordingRow_);
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(pal.negative.name()));
    recordingTime_ = new QLabel(recordingRow_);
    recordingTime_->setObjectName(QStringLiteral("composer-recording-time"));
    QFont tf = recordingTime_->font();
    tf.setPixelSize(16);
    recordingTime_->setFont(tf);
    recordingTime_->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textPrimary.name()));
    auto* label = new QLabel(t(QStringLiteral("chat.recording")), recordingRow_);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textSecondary.name()));
    recordingCancel_ = new QPushButton(t(QStringLiteral("common.cancel")), recordingRow_);
    recordingCancel_->setObjectName(QStringLiteral("composer-recording-cancel"));
    recordingCancel_->setProperty("kind", kTextButton);
    recordingCancel_->setStyleSheet(QStringLiteral("color: %1;").arg(pal.negative.name()));
    recordingSend_ = new QPushButton(t(QStringLiteral("app.chat.composer.sendVoice")), recordingRow_);
    recordingSend_->setObjectName(QStringLiteral("composer-recording-send"));
    recordingSend_->setProperty("kind", kFilledButton);
    h->addWidget(dot);
    h->addWidget(recordingTime_);
    h->addWidget(label);
    h->addStretch(1);
    h->addWidget(recordingCancel_);
    h->addWidget(recordingSend_);
    // Both buttons only tell the recorder what to do. The row goes away when rebuildRecording()
    // next finds recording() false.
    connect(recordingCancel_, &QPushButton::clicked, this, [this] { recording_->cancel(); });
    connect(recordingSend_, &QPushButton::clicked, this, [this] { recording_->stop(); });
}

void Composer::rebuildRecording()
{
    // Swaps the field's container and the recording row, so that one of the two is visible at a
    // time.
    const bool on = recording_->recording();
    // Read before setVisible() changes it. isVisibleTo() ignores whether the composer's own window
    // or page is shown; isVisible() would report false for a row in a hidden page and make a
    // running recording look newly started.
    const bool wasOn = recordingRow_->isVisibleTo(this);
    recordingRow_->setVisible(on);
    field_->parentWidget()->setVisible(!on);
    // Focus moves only when the state flips. A call that merely renews the elapsed time leaves it
    // alone, so it does not take the keyboard away from the Cancel or Send button.
    if (on && !wasOn)
        recordingRow_->setFocus(Qt::OtherFocusReason);
    else if (!on && wasOn)
        focusSoon();
    recordingTime_->setText(media::durationLabel(recording_->elapsed()));
}

void Composer::refreshSend()
{
    // There is no send button until rebuildTools() has run for the first time.
    if (!send_)
        return;
    const bool on = sendEnabled();
    send_->setEnabled(on);
    const Tg& pal = tg(this);
    // The disabled fill is the muted colour at a quarter of full opacity. It needs the HexArgb
    // form, which gives an alpha of 40 hex in front of the colour; the plain name() would drop the
    // alpha and paint it solid.
    QColor off = pal.textMuted;
    off.setAlphaF(0.25);
    send_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; "
                                        "padding: 0 18px; font-weight: 600; }")
                             .arg(on ? pal.accent.name() : off.name(QColor::HexArgb),
                                  on ? pal.onAccent.name() : pal.textMuted.name()));
}

// ---- tool row ----

bool Composer::toolOffered(const QString& id) const
{
    // Decides whether a tool from the user's layout appears at present. Voice, schedule and
    // translate disappear during an edit, while the emoji, screenshot and attach tools do not
    // depend on it.
    const bool editing = args_.editing.has_value();
    if (id == QLatin1String("emoji") || id == QLatin1String("screenshot"))
        return true;
    if (id == QLatin1String("voice"))
        return !editing;
    // Each of the three conditions matches something runTool() can do. With two messages scheduled
    // and neither callback set, the tool is still offered, to open the list of scheduled messages.
    if (id == QLatin1String("schedule"))
        return !editing && (cb_.onSchedule || cb_.onOpenChannelScheduled || args_.scheduledCount >= 1);
    if (id == QLatin1String("translate"))
        return cb_.onToggleDraft && !editing;
    if (id == QLatin1String("once"))
        return args_.onceOffered;
    // An id that no branch knows is not offered, so an unfamiliar entry in the layout is skipped
    // instead of becoming a dead button.
    return attachKinds().contains(id);
}

QToolButton* Composer::toolButton(const QString& name, const QString& icon, const QString& tip)
{
    // Common look of the composer's small icon buttons. The parent is the composer for now, and
    // callers move the button to its real place and connect it.
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setAutoRaise(true);
    // Reached with Tab from the field; a click leaves the focus in the field.
    b->setFocusPolicy(Qt::TabFocus);
    b->setFixedSize(36, 36);
    b->setIconSize(QSize(22, 22));
    b->setIcon(composerIcon(icon, tg(this).textSecondary, 22));
    b->setToolTip(tip);
    // The button has no text, so assistive tools need the tip as its name.
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    QColor hover = tg(this).textPrimary;
    hover.setAlphaF(0.07);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 8px; background: transparent; } "
                                    "QToolButton:hover { background: %1; }")
                         .arg(hover.name(QColor::HexArgb)));
    return b;
}

QWidget* Composer::barTool(const QString& id)
{
    // Builds the widget for one tool in the bar. Most are a single button; screenshot and
    // translate return a container around theirs.
    const Tg& pal = tg(this);
    if (id == QLatin1String("screenshot")) {
        auto* box = new QWidget(this);
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        // The shortcut in the tip is read when the button is built, so a changed key appears after
        // the next rebuildTools().
        const QString combo = DesktopKeys::screenshot().value();
        QToolButton* shot = toolButton(QStringLiteral("tool-screenshot"), id,
                                       t(QStringLiteral("app.chat.composer.screenshot"), {{"key", comboLabel(combo)}}));
        connect(shot, &QToolButton::clicked, this, [this] { runTool(QStringLiteral("screenshot")); });
        QToolButton* arrow = toolButton(QStringLiteral("screenshot-options"), QStringLiteral("chevronDown"),
                                        t(QStringLiteral("composer.desk.screenshotOptions")));
        arrow->setFixedWidth(18);
        arrow->setIconSize(QSize(14, 14));
        // toolButton() made this icon for 22 pixels; it is drawn again for the narrow 14-pixel
        // arrow.
        arrow->setIcon(composerIcon(QStringLiteral("chevronDown"), pal.textSecondary, 14));
        // A rebuild can delete the arrow while screenshotOptions() is waiting, and the QPointer
        // then turns null instead of dangling. The returned task is dropped on purpose, as the
        // coroutine runs on without it.
        QPointer<QToolButton> anchor(arrow);
        connect(arrow, &QToolButton::clicked, this, [this, anchor] {
            auto opening = screenshotOptions(anchor);
            Q_UNUSED(opening);
        });
        shot->setParent(box);
        arrow->setParent(box);
        h->addWidget(shot);
        h->addWidget(arrow);
        return box;
    }
    QToolButton* b = toolButton(QStringLiteral("tool-") + id, id, toolbarLabel(id));
    if (id == QLatin1String("emoji") && emojiPanel_)
        b->setIcon(composerIcon(QStringLiteral("keyboard"), pal.textPrimary, 22));
    // One scheduled message is enough for the badge, the same limit that toolOffered() and
    // runTool() use.
    if (id == QLatin1String("schedule") && args_.scheduledCount >= 1)
        b->setIcon(badged(id, pal.textSecondary, args_.scheduledCount, pal.accent));
    if (id == QLatin1String("translate")) {
        b->setToolTip(t(QStringLiteral("translate.compose")));
        auto* group = new QWidget(this);
        group->setObjectName(QStringLiteral("draft-toggle"));
        auto* v = new QVBoxLayout(group);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        b->setParent(group);
        v->addWidget(b);
        // While the translation draft is open the icon is darker and a dot sits below it.
        if (args_.draftOpen) {
            b->setIcon(composerIcon(id, pal.textPrimary, 22));
            auto* dot = new QWidget(group);
            dot->setObjectName(QStringLiteral("translate-dot"));
            dot->setFixedSize(4, 4);
            dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(pal.accent.name()));
            v->addWidget(dot, 0, Qt::AlignHCenter);
        }
        connect(b, &QToolButton::clicked, this, [this, id] { runTool(id); });
        return group;
    }
    connect(b, &QToolButton::clicked, this, [this, id] { runTool(id); });
    return b;
}

void Composer::rebuildTools()
{
    // Replaces the whole content of the row: retires the old widgets, works out which tools are
    // offered, then adds the command button, the scrolling tools, the calls and Send from left to
    // right. The row itself and its click filter stay, as the filter is not a widget.
    auto* h = static_cast<QHBoxLayout*>(toolRow_->layout());
    // Buttons are replaced after the click that caused the change has returned.
    for (QObject* child : toolRow_->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            retire(w);
    // Deleting a layout item does not delete its widget, so the retired buttons live on until
    // their deferred delete.
    while (QLayoutItem* item = h->takeAt(0))
        delete item;
    h->setContentsMargins(8, 4, 12, 8);
    h->setSpacing(2);
    // Remembers the text state this row is built for. The scheduling gesture on Send and the
    // schedule branch of runTool() go by this value and not by the field's current text.
    builtHasText_ = hasText();
    const ToolbarLayout& layout = desktopToolbar().value();
    // Both lists keep the order of the user's layout and drop what is not offered. A bar of emoji,
    // voice, file becomes emoji, file while a message is being edited.
    barTools_.clear();
    moreTools_.clear();
    for (const QString& id : layout.bar)
        if (toolOffered(id))
            barTools_ << id;
    for (const QString& id : layout.more)
        if (toolOffered(id))
            moreTools_ << id;

    const Tg& pal = tg(this);
    if (!args_.botCommands.isEmpty() && cb_.onCommand) {
        QToolButton* cmd = toolButton(QStringLiteral("tool-commands"), QStringLiteral("menu"),
                                      t(QStringLiteral("composer.desk.commands")));
        // The button looks active while either the command list or the bot-manager panel is open.
        const bool active = commandsShown() || (manager_ && !managerHidden_);
        cmd->setIcon(composerIcon(QStringLiteral("menu"), active ? pal.textPrimary : pal.textSecondary, 22));
        cmd->setParent(toolRow_);
        connect(cmd, &QToolButton::clicked, this, [this] { toggleCommands(); });
        h->addWidget(cmd);
    }
    QList<QWidget*> tools;
    for (const QString& id : barTools_)
        tools << barTool(id);
    // Added whatever the layout holds, so the menu with the customise entry stays reachable even
    // from an empty bar.
    QToolButton* more = toolButton(QStringLiteral("tool-more"), QStringLiteral("addCircle"), t(QStringLiteral("composer.desk.more")));
    connect(more, &QToolButton::clicked, this, [this] { openMore(); });
    tools << more;
    auto* strip = new HScrollStrip(tools, 2, QMargins(), toolRow_);
    strip->setObjectName(QStringLiteral("composer-tools"));
    strip->setFixedHeight(40);
    // The strip takes all spare width, which keeps the calls and Send at the right end.
    h->addWidget(strip, 1);
    if (cb_.onCall) {
        QToolButton* voice = toolButton(QStringLiteral("composer-call-voice"), QStringLiteral("phone"), t(QStringLiteral("call.voice")));
        QToolButton* video = toolButton(QStringLiteral("composer-call-video"), QStringLiteral("video"), t(QStringLiteral("call.video")));
        voice->setParent(toolRow_);
        video->setParent(toolRow_);
        // Tested again at the click because setCallbacks() can empty the callback before the row
        // is rebuilt.
        connect(voice, &QToolButton::clicked, this, [this] {
            if (cb_.onCall)
                cb_.onCall(QStringLiteral("voice"));
        });
        connect(video, &QToolButton::clicked, this, [this] {
            if (cb_.onCall)
                cb_.onCall(QStringLiteral("video"));
        });
        auto* sep = new QWidget(toolRow_);
        sep->setObjectName(QStringLiteral("composer-call-separator"));
        sep->setFixedSize(1, 20);
        sep->setStyleSheet(QStringLiteral("background: %1;").arg(pal.hairline.name()));
        h->addWidget(voice);
        h->addWidget(video);
        h->addSpacing(6);
        h->addWidget(sep);
        h->addSpacing(8);
    }
    send_ = new QPushButton(t(QStringLiteral("common.send")), toolRow_);
    send_->setObjectName(QStringLiteral("composer-send"));
    send_->setMinimumSize(72, 36);
    send_->setCursor(Qt::PointingHandCursor);
    // A click on Send must not take the keyboard from the field.
    send_->setFocusPolicy(Qt::NoFocus);
    // Asks for the current state once more, since the button's look dates from the last
    // refreshSend().
    connect(send_, &QPushButton::clicked, this, [this] {
        if (sendEnabled() && cb_.onSendText)
            cb_.onSendText();
    });
    // Scheduling only while nothing is edited and there is text.
    if (cb_.onSchedule && !args_.editing && builtHasText_)
        message::ScheduleSendGesture::wrap(send_, cb_.onSchedule);
    else
        send_->setContextMenuPolicy(Qt::PreventContextMenu);
    h->addWidget(send_);
    // Widgets retired above are still children of the row at this point. Their names are empty, so
    // the name test keeps them hidden; a new kind of widget put straight into the row needs a name
    // to be shown here.
    for (QWidget* w : toolRow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->objectName().isEmpty() || w == strip)
            w->show();
    // The new button has no colours or enabled state yet.
    refreshSend();
    // The row outlives its rebuilds, so the property makes sure the filter is installed once
    // instead of piling up with every call.
    if (!toolRow_->property("clicks").toBool()) {
        toolRow_->setProperty("clicks", true);
        new RowClicks(toolRow_, [this] {
            auto showing = showToolbarCustomize(this);
            Q_UNUSED(showing);
        });
    }
}

void Composer::runTool(const QString& id)
{
    // Uses the state the row was built with, which openMore() replaces for the length of its call.
    // An id that matches no branch below does nothing.
    const bool withText = builtHasText_;
    if (id == QLatin1String("emoji")) {
        toggleEmoji();
    } else if (id == QLatin1String("screenshot")) {
        if (cb_.onScreenshot)
            cb_.onScreenshot();
    } else if (id == QLatin1String("voice")) {
        recording_->start();
    } else if (id == QLatin1String("schedule")) {
        // The order matters. Text with onSchedule schedules it; otherwise the channel's posts open
        // if there is a callback for them. Failing both, a count of 0 shows the hint that text is
        // needed, and a count of 3 opens the scheduled messages.
        if (withText && cb_.onSchedule)
            cb_.onSchedule();
        else if (cb_.onOpenChannelScheduled)
            cb_.onOpenChannelScheduled();
        else if (args_.scheduledCount < 1)
            showToast(QStringLiteral("composer.desk.scheduleNeedText"));
        else if (cb_.onOpenScheduled)
            cb_.onOpenScheduled();
    } else if (id == QLatin1String("translate")) {
        if (cb_.onToggleDraft)
            cb_.onToggleDraft();
    } else if (attachKinds().contains(id)) {
        if (cb_.onAttach)
            cb_.onAttach(id);
    }
}

QPoint Composer::menuPlace(QWidget* anchor, QMenu* menu) const
{
    // Places the menu above its anchor with a gap of 8 pixels: a menu 200 high starts 208 above
    // the button's top edge. The size hint depends on the entries and the style sheet, so callers
    // set both before calling this.
    const QSize size = menu->sizeHint();
    return anchor->mapToGlobal(QPoint(0, -size.height() - 8));
}

QMenu* Composer::openMore()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("composer-more-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Tg& pal = tg(this);
    // Captured when the menu opens, for the entries below.
    const bool withText = builtHasText_;
    QPointer<Composer> self(this);
    for (const QString& id : moreTools_) {
        QAction* a = menu->addAction(toolbarIcon(id, pal.textSecondary, 20), toolbarLabel(id));
        a->setObjectName(QStringLiteral("more-") + id);
        // Puts back the text state from the opening of the menu while the tool runs, so a rebuild
        // of the row in the meantime does not change what Schedule does. The row's own value is
        // restored afterwards.
        connect(a, &QAction::triggered, this, [this, id, withText] {
            const bool now = builtHasText_;
            builtHasText_ = withText;
            runTool(id);
            builtHasText_ = now;
        });
    }
    // With no tools in the menu, the customise entry stands alone without a line above it.
    if (!moreTools_.isEmpty())
        menu->addSeparator();
    QAction* customize = menu->addAction(composerIcon(QStringLiteral("tune"), pal.textSecondary, 20),
                                         t(QStringLiteral("composer.desk.customize")));
    customize->setObjectName(QStringLiteral("more-customize"));
    connect(customize, &QAction::triggered, this, [this] {
        auto showing = showToolbarCustomize(this);
        Q_UNUSED(showing);
    });
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 40px; padding: 0 18px 0 10px; }"));
    // Looked up by name because every rebuild makes a new button. If there is none, the menu opens
    // at the mouse pointer.
    auto* more = toolRow_->findChild<QToolButton*>(QStringLiteral("tool-more"));
    popupInWindow(menu, more ? menuPlace(more, menu) : QCursor::pos(), this);
    return menu;
}

QCoro::Task<> Composer::screenshotOptions(QPointer<QToolButton> anchor)
{
    // The composer can be destroyed during the wait below, so nothing of it may be touched
    // afterwards until this pointer has been checked. The anchor is passed by value for a similar
    // reason: the coroutine keeps its own copy across the suspension.
    QPointer<Composer> self(this);
    QCoro::Task<> loading = loadScreenshotHide();
    co_await std::move(loading);
    // A retired arrow is hidden at once but deleted later, so the visibility test catches one that
    // the null test would still let through.
    if (!self || !anchor || !anchor->isVisible())
        co_return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("screenshot-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* hide = menu->addAction(t(QStringLiteral("composer.desk.screenshotHide")));
    hide->setObjectName(QStringLiteral("screenshot-hide"));
    hide->setCheckable(true);
    // Read after the wait, so the tick shows the setting as loaded.
    hide->setChecked(screenshotHidesWindow().value());
    // Flips the value held at the moment of the click and ignores the menu's own check state.
    connect(hide, &QAction::triggered, this, [](bool) { setScreenshotHide(!screenshotHidesWindow().value()); });
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; }"));
    popupInWindow(menu, menuPlace(anchor, menu), this);
}

} // namespace kesh::ui::composer
