/*
 * Draws a conversation as a list view with one delegate and turns mouse input into text selection,
 * hover, menus, voice playback, file opening and bot calls. The input handlers find the row under
 * the pointer, ask the delegate what lies there, then change the delegate's state for that row or
 * emit a signal. Rows are kept by string id and looked up in the model again when needed, since
 * row numbers shift. Loads and bot calls run in static coroutines that hold a QPointer to the view
 * and test it after a wait before using the view again. Pictures and link previews are requested
 * while rows are drawn or measured, and cached here.
 */
#include "src/ui/message/timeline_view.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/bots/bot_layout.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/message_texts.h"
#include "src/im/msg/rich_content.h"
#include "src/media/cached_url_image.h"
#include "src/media/download_cache.h"
#include "src/media/media_url.h"
#include "src/media/voice_playback.h"
#include "src/ui/message/kinds/message_kind.h"
#include "src/ui/message/media_items.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/file_actions.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::message {

TimelineView::TimelineView(QWidget* parent) : QListView(parent), delegate_(new MessageDelegate(this))
{
    setItemDelegate(delegate_);
    // Without tracking, move events arrive only while a button is down, and the hover, the chips
    // and the cursor would not follow the pointer.
    setMouseTracking(true);
    setVerticalScrollMode(ScrollPerPixel);
    setSelectionMode(NoSelection);
    setResizeMode(Adjust);
    setFrameShape(QFrame::NoFrame);
    // Message rows differ in height; with uniform sizes QListView would use one row's size for all
    // of them.
    setUniformItemSizes(false);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    connect(delegate_, &MessageDelegate::repaintRow, this, [this](const QModelIndex& index) { update(index); });
    connect(delegate_, &MessageDelegate::botButtonPressed, this, [this](const QString& id, int row, int column) {
        press(QPointer<TimelineView>(this), id, row, column);
    });
    connect(delegate_, &MessageDelegate::voiceActivated, this, &TimelineView::playVoice);
    connect(&AvatarPictures::I(), &AvatarPictures::ready, this, [this] { viewport()->update(); });
    connect(delegate_, &MessageDelegate::fileActivated, this,
            [this](const QString& id) { openFile(QPointer<TimelineView>(this), id); });
    // The environment is copied, changed and set back, so the fields not named here keep their
    // values.
    LayoutEnv env = delegate_->env();
    env.pixmap = [this](const QString& source) { return remotePixmap(source); };
    env.preview = [this](const QString& url) { return previewOf(url); };
    delegate_->setEnv(env);
    // Playback is shared by the whole process, so a voice message may already be playing when this
    // view is built. Its id is taken over here and followed by the listener below.
    delegate_->setPlayingVoice(media::VoicePlayback::playing().value());
    media::VoicePlayback::playing().listen(this, [this](const std::optional<QString>& id) {
        delegate_->setPlayingVoice(id);
        viewport()->update();
    });
    refreshTheme();
}

void TimelineView::setTimeline(TimelineModel* model)
{
    // The lambdas below read model_, so signals of the previous model must not reach them once
    // model_ points to another one.
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    setModel(model);
    if (!model)
        return;
    connect(model, &TimelineModel::rowRemoved, this, [this](const QString& key) {
        delegate_->forget(key);
        // A selection hangs on its anchor row. When that row is the removed one, or can no longer
        // be found, the whole selection is dropped, as its start would point at nothing.
        if (delegate_->hasSelection() && (selAnchor_.key == key || model_->indexOf(selAnchor_.key) < 0))
            clearTextSelection();
    });
    // The view keeps the sizes it has laid out. Announcing a new size hint for the changed rows
    // makes it lay out again, so a message whose content grew does not keep its old height.
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int r = from.row(); r <= to.row(); ++r)
            emit delegate_->sizeHintChanged(model_->index(r));
    });
}

void TimelineView::refreshTheme()
{
    const Brightness b = brightnessOf(this);
    LayoutEnv env = delegate_->env();
    env.brightness = b;
    if (env.font != font())
        env.font = font();
    // The delegate gets the new environment before the palette is set. setPalette sends a
    // PaletteChange, and changeEvent compares against the delegate's environment; with the old
    // values still in it, that would lead straight back here.
    delegate_->setEnv(env);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Tg::of(b).chatBackground);
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    scheduleDelayedItemsLayout();
}

// Gives an empty rectangle without a model or for an unknown key. Its top is 0, so setChipsHover,
// which subtracts two such tops, sees no movement for a missing row.
QRect TimelineView::rowRect(const QString& key) const
{
    if (!model_)
        return {};
    const int at = model_->indexOf(key);
    return at < 0 ? QRect() : visualRect(model_->index(at));
}

QString TimelineView::selectedText() const
{
    if (!model_)
        return {};
    return delegate_->selectedText(*model_, viewport()->width());
}

void TimelineView::clearTextSelection()
{
    if (!delegate_->hasSelection())
        return;
    delegate_->clearSelection();
    viewport()->update();
}

// Works for a drag that has left the viewport as well: the clamped position finds the row, and the
// real one is then measured against that row. In a viewport 600 high, y = 700 is looked up at 599.
std::optional<MessageDelegate::TextPoint> TimelineView::selectionPointAt(QPoint pos) const
{
    if (!model_ || model_->rowCount() == 0)
        return std::nullopt;
    // Above the first shown row or below the last: the nearest row's edge.
    const QPoint inside(std::clamp(pos.x(), 0, viewport()->width() - 1), std::clamp(pos.y(), 0, viewport()->height() - 1));
    QModelIndex index = indexAt(inside);
    // No row lies at this point. If the last row ends above it, as in a short timeline with room
    // below, that row is taken; otherwise there is no point and the drag keeps its previous end.
    if (!index.isValid()) {
        const QModelIndex last = model_->index(model_->rowCount() - 1);
        if (visualRect(last).bottom() < inside.y())
            index = last;
        else
            return std::nullopt;
    }
    const QRect r = visualRect(index);
    const auto layout = delegate_->layoutFor(index, r.width());
    const QString key = index.data(TimelineModel::IdRole).toString();
    // Above the viewport the point gets order -1, which is lower than the order of any selectable
    // text, as those are list positions starting at 0.
    if (pos.y() < 0)
        return MessageDelegate::TextPoint{key, -1, 0};
    return MessageDelegate::pointIn(key, *layout, QPointF(pos - r.topLeft()));
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // Remembered before clearing, so that a press which merely removes an old selection still
    // repaints.
    const bool had = delegate_->hasSelection();
    delegate_->clearSelection();
    selecting_ = false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) {
        const auto hit = delegate_->hitAt(index, visualRect(index), pos);
        const auto layout = delegate_->layoutFor(index, visualRect(index).width());
        const auto at = textPositionAt(*layout, QPointF(pos - visualRect(index).topLeft()));
        // The order is the text's position in the layout's list of selectable texts: 0 for the
        // first, -1 when the point is on no text or on one missing from that list.
        const int order = at ? int(layout->selectable.indexOf(at->first)) : -1;
        // Burn-after-reading and view-once texts are not selectable; taps on
        // links, media and the rest act instead.
        if (order >= 0 && (!hit || hit->kind == ZoneKind::Bubble)) {
            selecting_ = true;
            selAnchor_ = MessageDelegate::TextPoint{index.data(TimelineModel::IdRole).toString(), order, at->second};
            // Anchor and focus start at the same point; mouseMoveEvent then moves the focus alone.
            delegate_->setTextSelection(selAnchor_, selAnchor_);
        }
    }
    if (had || selecting_)
        viewport()->update();
}

// Ends the drag but not the selection: the marked text stays with the delegate, where selectedText
// reads it.
void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    delegate_->endHold();
    selecting_ = false;
}

// Does nothing for an empty or unknown id, so the hover code can pass the old and the new id
// without checking whether the pointer was on a row.
void TimelineView::updateRow(const QString& id)
{
    const int at = model_ && !id.isEmpty() ? model_->indexOf(id) : -1;
    if (at >= 0)
        update(model_->index(at));
}

void TimelineView::setChipsHover(const QString& rowID, const QString& commentID)
{
    if (rowID == chipsRow_ && commentID == chipsComment_)
        return;
    const QString before = chipsRow_;
    chipsRow_ = rowID;
    chipsComment_ = commentID;
    if (!model_)
        return;
    // The row that gains the chips, else the one that loses them, stays put.
    const QString anchor = rowID.isEmpty() ? before : rowID;
    // Must be measured before any state changes, as the scroll correction at the end compares
    // against it.
    const int anchorTop = rowRect(anchor).top();
    bool resized = false;
    const auto put = [&](const QString& id, const QString& comment) {
        const int at = model_->indexOf(id);
        if (at < 0)
            return;
        const QModelIndex index = model_->index(at);
        RowState state = delegate_->stateOf(id);
        if (state.tail.hoverComment == comment)
            return;
        const int width = visualRect(index).width();
        // Both heights are taken at the same width, so a difference can come only from the chips.
        // Without one, the costly layout and the scroll correction are skipped.
        const int height = delegate_->layoutFor(index, width)->size.height();
        state.tail.hoverComment = comment;
        delegate_->setState(id, std::move(state), QModelIndex());
        resized = resized || delegate_->layoutFor(index, width)->size.height() != height;
        update(index);
    };
    // When the pointer moves between two comments of the same row, the second call alone suffices,
    // because it overwrites the old comment.
    if (!before.isEmpty() && before != rowID)
        put(before, {});
    if (!rowID.isEmpty())
        put(rowID, commentID);
    if (!resized)
        return;
    // Laid out at once rather than scheduled, since the anchor's new top is read in the next
    // statement.
    doItemsLayout();
    // If the anchor's top was at 300 and is now at 320, the scroll value grows by 20 and the row
    // returns to 300. This relies on the view scrolling per pixel.
    const int moved = rowRect(anchor).top() - anchorTop;
    if (moved != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        if (const auto focus = selectionPointAt(event->position().toPoint())) {
            delegate_->setTextSelection(selAnchor_, *focus);
            viewport()->update();
        }
    }
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const QString id = index.isValid() ? index.data(TimelineModel::IdRole).toString() : QString();
    if (id != delegate_->hovered()) {
        // Only the rows that gain or lose the hover repaint.
        const QString before = delegate_->hovered();
        delegate_->setHovered(id);
        updateRow(before);
        updateRow(id);
    }
    const QString comment = index.isValid() ? delegate_->chipsRowAt(index, visualRect(index), pos) : QString();
    setChipsHover(comment.isEmpty() ? QString() : id, comment);
    // A press held on a like chip ends when the pointer leaves the chip.
    if (delegate_->holding() && !(index.isValid() && delegate_->tailHoldAt(index, visualRect(index), pos)))
        delegate_->endHold();
    bool hand = false;
    if (index.isValid()) {
        const auto hit = delegate_->hitAt(index, visualRect(index), pos);
        // A content zone shows the hand only if its message kind answers a tap there; other zones,
        // and rows without a kind, count as answering. The lambda dereferences hit, so it has to
        // stay behind the check of hit in the condition below.
        const auto answers = [&] {
            const MessageKind* kind = delegate_->layoutFor(index, visualRect(index).width())->kind;
            return hit->kind != ZoneKind::Content || !kind || kind->answersTap(*hit);
        };
        hand = hit && hit->kind != ZoneKind::Bubble && hit->kind != ZoneKind::SenderName && answers();
    }
    viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Once the pointer is outside, no further move event would clear the hover and the chips, so it
// happens here.
void TimelineView::leaveEvent(QEvent* event)
{
    QListView::leaveEvent(event);
    const QString before = delegate_->hovered();
    delegate_->setHovered({});
    updateRow(before);
    setChipsHover({}, {});
}

void TimelineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const auto hit = delegate_->hitAt(index, visualRect(index), event->pos());
    if (!hit || hit->kind == ZoneKind::Toggle)
        return; // selection mode: only the tap toggles
    // A latest comment's like chip: the emoji sheet, as a long press does.
    if (const auto held = delegate_->tailHoldAt(index, visualRect(index), event->pos())) {
        emit delegate_->postTailActivated(index.data(TimelineModel::IdRole).toString(), *held);
        return;
    }
    // The tests run from special to general: a like chip, then the sender, then the kind's own
    // handling, and the message menu when none of them took the click.
    if (hit->kind == ZoneKind::SenderName || hit->kind == ZoneKind::Avatar) {
        emit personMenuRequested(index.data(TimelineModel::IdRole).toString(), event->globalPos());
        return;
    }
    if (hit->kind == ZoneKind::Content)
        if (const MessageKind* kind = delegate_->layoutFor(index, visualRect(index).width())->kind;
            kind && kind->secondaryClick(*hit, this))
            return;
    emit menuRequested(index.data(TimelineModel::IdRole).toString(), event->globalPos());
}

// The view may have been built before it was placed in its widget tree, or the theme may have
// changed while it was hidden, so the brightness is compared again.
void TimelineView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    if (delegate_->env().brightness != brightnessOf(this))
        refreshTheme();
}

void TimelineView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        if (delegate_->env().brightness != brightnessOf(this) || delegate_->env().font != font())
            refreshTheme();
}

// The key is the "row:column" text made by press. The state is stored by id even if the message
// has no row at the moment; the index is then invalid.
void TimelineView::setPending(const QString& id, const QString& key, bool on)
{
    RowState s = delegate_->stateOf(id);
    if (on)
        s.pending.insert(key);
    else
        s.pending.remove(key);
    const int at = model_ ? model_->indexOf(id) : -1;
    delegate_->setState(id, s, at >= 0 ? model_->index(at) : QModelIndex());
}

void TimelineView::playVoice(const QString& id)
{
    const MessageRow* r = model_ ? model_->rowAt(model_->indexOf(id)) : nullptr;
    if (!r || !r->message.soundElem)
        return;
    const auto& snd = *r->message.soundElem;
    // A local recording is preferred; the message's address is tried only when localPath yields
    // nothing.
    std::optional<QString> source = localPath(r->message, snd.soundPath.value_or(QString()), delegate_->env().selfID);
    if (!source)
        source = media::safeMediaUrl(snd.sourceUrl);
    if (!source)
        return; // nothing to play
    media::VoicePlayback::toggle(id, *source);
}

// Returns a null picture until the load is done. The address is put into requested_ before the
// load is queued, so repaints in the meantime do not start a second one.
QPixmap TimelineView::remotePixmap(const QString& url)
{
    if (!url.contains(QLatin1String("://")))
        return {};
    if (const auto it = remote_.constFind(url); it != remote_.cend())
        return *it;
    if (!requested_.contains(url)) {
        requested_.insert(url);
        // Started outside the paint that asked for it.
        QTimer::singleShot(0, this, [this, url] { loadRemote(QPointer<TimelineView>(this), url); });
    }
    return {};
}

// An address has three states: no entry means not asked yet, an entry without a card means asked,
// and an entry with a card is ready. Without a source no entry is made, so the address can still
// be asked for once a source is set.
std::optional<PreviewCard> TimelineView::previewOf(const QString& url)
{
    if (const auto it = previews_.constFind(url); it != previews_.cend())
        return *it;
    if (!previewSource_)
        return std::nullopt;
    previews_.insert(url, std::nullopt); // pending: asked once
    QTimer::singleShot(0, this, [this, url] { loadPreview(QPointer<TimelineView>(this), url); });
    return std::nullopt;
}

QCoro::Task<> TimelineView::loadPreview(QPointer<TimelineView> self, QString url)
{
    if (!self || !self->previewSource_)
        co_return;
    std::optional<api::LinkPreview> preview;
    try {
        auto fetch = self->previewSource_(url);
        preview = co_await std::move(fetch);
    } catch (const std::exception&) {
        // No card for this address.
    }
    // A failed load or a preview without a title leaves the empty entry in place, so previewOf
    // keeps answering "no card" and does not ask again.
    if (!self || !preview || preview->title.isEmpty() || !self->model_)
        co_return;
    self->previews_.insert(url, PreviewCard{preview->title, preview->description, preview->image, preview->site});
    // Lay out again the rows whose first address this is.
    for (int i = 0; i < self->model_->rowCount(); ++i) {
        const MessageRow* r = self->model_->rowAt(i);
        if (r->message.contentType.value_or(0) != im::msg::ContentType::text || im::msg::firstUrl(im::msg::textOf(r->message)) != url)
            continue;
        self->delegate_->setState(r->id(), self->delegate_->stateOf(r->id()), self->model_->index(i));
    }
}

QCoro::Task<> TimelineView::loadRemote(QPointer<TimelineView> self, QString url)
{
    QImage image;
    try {
        const media::CachedUrlImage source(url);
        auto load = source.load();
        const media::CachedImage loaded = co_await std::move(load);
        if (!loaded.frames.isEmpty())
            image = loaded.first();
    } catch (const std::exception&) {
        // Stays a placeholder; not asked for again while the view lives.
    }
    if (!self || image.isNull())
        co_return;
    // Wider pictures are reduced to save memory, with the height following: 1440 by 1000 becomes
    // 720 by 500. Narrower ones keep their size.
    if (image.width() > 720)
        image = image.scaledToWidth(720, Qt::SmoothTransformation);
    if (self->remote_.size() >= 300)
        self->remote_.clear(); // bounded: rows far away load again when seen
    self->remote_.insert(url, QPixmap::fromImage(image));
    self->viewport()->update();
}

// No fraction means that no download is running, while 0.0 means one has just started; openFile
// relies on this difference.
void TimelineView::setDownload(const QString& id, std::optional<double> fraction)
{
    RowState s = delegate_->stateOf(id);
    s.download = fraction;
    const int at = model_ ? model_->indexOf(id) : -1;
    delegate_->setState(id, s, at >= 0 ? model_->index(at) : QModelIndex());
}

QCoro::Task<> TimelineView::openFile(QPointer<TimelineView> self, QString id)
{
    if (!self || !self->model_)
        co_return;
    const MessageRow* r = self->model_->rowAt(self->model_->indexOf(id));
    // A stored fraction marks a running download, so another click on the file is ignored. The
    // test asks whether a value is present, so 0.0 counts too.
    if (!r || !r->message.fileElem || self->delegate_->stateOf(id).download)
        co_return;
    // Copied out of the row, because the model can change during the waits below and r may then no
    // longer be valid.
    const auto file = *r->message.fileElem;
    // Another sender's path is never trusted: their file is always fetched.
    std::optional<QString> path = localPath(r->message, file.filePath.value_or(QString()), self->delegate_->env().selfID);
    const std::optional<QString> url = media::safeMediaUrl(file.sourceUrl);
    if (!path && !url)
        co_return;
    bool failed = false;
    try {
        if (!path) {
            self->setDownload(id, 0.0);
            const QString name = file.fileName.value_or(QString()).isEmpty() ? QStringLiteral("file") : *file.fileName;
            auto fetch = media::cachedDownload(*url, name, [self, id](double f) {
                if (self)
                    self->setDownload(id, f);
            });
            path = co_await std::move(fetch);
            if (!self)
                co_return;
            // Cleared before opening, so that waiting for the file to be opened or saved does not
            // look like a download.
            self->setDownload(id, std::nullopt);
        }
        const QString name = file.fileName.value_or(QString()).isEmpty() ? QFileInfo(*path).fileName() : *file.fileName;
        auto open = openOrOfferSave(self, *path, name);
        co_await std::move(open);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed && self) {
        // A download that broke off leaves its last fraction behind. If it stayed, the check at
        // the top would refuse every later click on this file.
        self->setDownload(id, std::nullopt);
        toast(self, t(QStringLiteral("app.chat.bubble.downloadFailed")));
    }
}

QCoro::Task<> TimelineView::press(QPointer<TimelineView> self, QString id, int row, int column)
{
    if (!self || !self->model_ || !self->botCallback_)
        co_return;
    const MessageRow* r = self->model_->rowAt(self->model_->indexOf(id));
    if (!r || !r->bot || row >= r->bot->keyboard.size() || column >= r->bot->keyboard[row].size())
        co_return;
    // Row 1, column 2 gives "1:2". Pending is kept per button, so a second press on the same one
    // is ignored while the others still work.
    const QString key = QStringLiteral("%1:%2").arg(row).arg(column);
    if (self->delegate_->stateOf(id).pending.contains(key))
        co_return;
    const QString data = r->bot->keyboard[row][column].data;
    self->setPending(id, key, true);
    try {
        auto call = self->botCallback_(self->conversationID_, id, data);
        const api::BotCallbackResult result = co_await std::move(call);
        if (!self)
            co_return;
        if (!result.text.isEmpty()) {
            // The alert is awaited, so the link is followed and the button released only after the
            // dialog closes. A toast holds up neither.
            if (result.showAlert) {
                ConfirmOptions options;
                options.body = result.text;
                options.ok = t(QStringLiteral("common.confirm"));
                auto dialog = confirm(self, QString(), options);
                co_await std::move(dialog);
                if (!self)
                    co_return;
            } else {
                toast(self, result.text);
            }
        }
        if (!result.url.isEmpty() && bots::safeLink(result.url))
            emit self->delegate_->linkActivated(result.url);
    } catch (const std::exception& e) {
        if (self)
            toast(self, errText(e));
    }
    // Reached after success and after an exception alike, so a failed call does not leave the
    // button pending. The returns inside the try block happen only when the view is gone.
    if (self)
        self->setPending(id, key, false);
}

} // namespace kesh::ui::message

#include "moc_timeline_view.cpp"
