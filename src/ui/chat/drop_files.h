#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "src/ui/pick/send_preview.h"

class QLabel;

namespace kesh::ui::chat {

enum class DropKind { image, video, file };

inline constexpr int kMaxDropped = 20;

// The kind of a dropped path by its ending, case-insensitive.
DropKind dropKindOf(const QString& path);

struct DroppedFiles {
    bool hadFolders = false;  // some given paths were folders and were left out
    QStringList paths;        // the kept files, at most kMaxDropped, in order
    bool tooMany = false;     // more than kMaxDropped files were given
};
// Leaves out existing folders (checked one by one) and keeps the first files.
DroppedFiles droppedFiles(const QStringList& paths);

// The send items of kept paths: named after their last segment, of their drop
// kind; files carry sizeOf(path), pictures and videos 0.
QList<pick::SendItem> dropItems(const QStringList& paths, const std::function<qint64(const QString&)>& sizeOf);

// The page body inside a file drop target. While files hover over it, a
// translucent overlay that takes no pointer events shows overlayText(); a drop
// gives the local paths in order.
class DropArea : public QWidget {
    Q_OBJECT
public:
    explicit DropArea(QWidget* body, QWidget* parent = nullptr);

    // The overlay's text (the sending-disabled reason, else "chat.dropToSend");
    // an empty text or a false showOverlay() hides it (selection mode).
    std::function<QString()> overlayText;
    std::function<bool()> showOverlay;

signals:
    void dropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void setDragOver(bool on);

    QWidget* body_;
    QLabel* overlay_;
    bool dragOver_ = false;
};

} // namespace kesh::ui::chat
