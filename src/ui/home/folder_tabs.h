#pragma once

#include <QWidget>

#include <optional>

namespace kesh::ui::home {

// The strip of folder tabs over the chat list: "all" first, then each folder,
// with a count of unmuted unread chats.
class FolderTabs : public QWidget {
    Q_OBJECT
public:
    struct Tab {
        std::optional<QString> folderID;  // none: all chats
        QString label;
        int count = 0;
    };
    explicit FolderTabs(QWidget* parent = nullptr);

    void setTabs(QList<Tab> tabs, std::optional<QString> selected);
    const QList<Tab>& tabs() const { return tabs_; }
    QSize sizeHint() const override { return {200, 40}; }
    // The tab at a point, -1 for none.
    int tabAt(const QPoint& pos) const;

signals:
    void picked(std::optional<QString> folderID);
    void menuAsked(std::optional<QString> folderID, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    QList<QRectF> layoutTabs() const;
    QList<Tab> tabs_;
    std::optional<QString> selected_;
};

} // namespace kesh::ui::home
