/*
 * Turns files dragged onto the page into items to send. DropArea wraps the page body, shows an
 * overlay during the drag and emits the local paths of a drop. Those paths are raw, folders
 * included: droppedFiles() filters and limits them, and dropItems() then gives each kept path its
 * kind, name and size.
 */
#include "src/ui/chat/drop_files.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"

namespace kesh::ui::chat {

DropKind dropKindOf(const QString& path)
{
    // Matched only at the end of the path: "a.png.zip" is a plain file, "IMG.JPEG" an image.
    static const QRegularExpression image(QStringLiteral("\\.(jpe?g|png|gif|webp|bmp)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression video(QStringLiteral("\\.(mp4|mov|3gp|mkv|webm|avi|m4v)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (image.match(path).hasMatch())
        return DropKind::image;
    if (video.match(path).hasMatch())
        return DropKind::video;
    return DropKind::file;
}

DroppedFiles droppedFiles(const QStringList& paths)
{
    QStringList kept;
    for (const QString& p : paths)
        if (!QFileInfo(p).isDir())
            kept << p;
    DroppedFiles out;
    out.hadFolders = kept.size() < paths.size();
    // Both flags are set before the cut: 25 paths with 2 folders leave 23 files, so hadFolders and
    // tooMany are true and paths holds the first 20.
    out.tooMany = kept.size() > kMaxDropped;
    out.paths = kept.mid(0, kMaxDropped);
    return out;
}

QList<pick::SendItem> dropItems(const QStringList& paths, const std::function<qint64(const QString&)>& sizeOf)
{
    QList<pick::SendItem> items;
    for (const QString& p : paths) {
        pick::SendItem item;
        item.path = p;
        item.name = pick::lastSegment(p);
        switch (dropKindOf(p)) {
        case DropKind::image: item.kind = pick::SendKind::image; break;
        case DropKind::video: item.kind = pick::SendKind::video; break;
        case DropKind::file:
            item.kind = pick::SendKind::file;
            item.size = sizeOf ? sizeOf(p) : 0;
            break;
        }
        items << item;
    }
    return items;
}

DropArea::DropArea(QWidget* body, QWidget* parent) : QWidget(parent), body_(body), overlay_(new QLabel(this))
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_);
    overlay_->setObjectName(QStringLiteral("drop-overlay"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setWordWrap(true);
    QFont f = overlay_->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    overlay_->setFont(f);
    overlay_->hide();
}

void DropArea::setDragOver(bool on)
{
    dragOver_ = on;
    // The default text stands in only for an unset function; a set one that returns an empty text
    // hides the overlay.
    const QString text = overlayText ? overlayText() : t(QStringLiteral("chat.dropToSend"));
    const bool visible = on && !text.isEmpty() && (!showOverlay || showOverlay());
    if (visible) {
        const Tg& c = tg(this);
        QColor veil = c.paper;
        veil.setAlpha(215);
        overlay_->setStyleSheet(QStringLiteral("#drop-overlay { background: rgba(%1,%2,%3,%4); color: %5;"
                                               " border: 2px dashed %6; border-radius: 16px; }")
                                    .arg(veil.red())
                                    .arg(veil.green())
                                    .arg(veil.blue())
                                    .arg(veil.alpha())
                                    .arg(c.accent.name(), c.accent.name()));
        overlay_->setText(text);
        // The overlay is not in the layout, so it is placed by hand, 8 pixels inside each edge: an
        // area of 400 x 300 gives it 384 x 284.
        overlay_->setGeometry(rect().adjusted(8, 8, -8, -8));
        overlay_->raise();
    }
    overlay_->setVisible(visible);
}

void DropArea::dragEnterEvent(QDragEnterEvent* e)
{
    // Left unaccepted, the drag brings this widget no move or drop events.
    if (!e->mimeData()->hasUrls())
        return;
    e->acceptProposedAction();
    setDragOver(true);
}

void DropArea::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void DropArea::dragLeaveEvent(QDragLeaveEvent*)
{
    setDragOver(false);
}

void DropArea::dropEvent(QDropEvent* e)
{
    // A drop ends the drag without a leave event, so the overlay has to be taken down here too.
    setDragOver(false);
    QStringList paths;
    // URLs that are not local files are skipped, so dropped() can carry an empty list.
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    e->acceptProposedAction();
    emit dropped(paths);
}

void DropArea::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    overlay_->setGeometry(rect().adjusted(8, 8, -8, -8));
}

} // namespace kesh::ui::chat

#include "moc_drop_files.cpp"
