#pragma once

#include <QAbstractButton>
#include <QScrollArea>

#include "src/im/stickers/stickers.h"

class QLabel;

namespace kesh::ui::message {

// The sticker's bundled picture at size (device-independent pixels); null when missing.
QPixmap stickerPixmap(const im::Sticker& sticker, int size);

// One sticker to pick: the picture, and in the grid its word under it.
class StickerTile : public QAbstractButton {
    Q_OBJECT
public:
    StickerTile(im::Sticker sticker, int pictureSize, bool withWord, QWidget* parent = nullptr);
    const im::Sticker& sticker() const { return sticker_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    im::Sticker sticker_;
    int pictureSize_;
    bool withWord_;
    bool hover_ = false;
};

// The picker grid of the emoji panel: tiles at most 96 wide and 94 high, or
// the empty text when there is nothing to offer.
class StickerGrid : public QScrollArea {
    Q_OBJECT
public:
    StickerGrid(QList<im::Sticker> stickers, QString emptyText, QWidget* parent = nullptr);
    QList<StickerTile*> tiles() const;
    QLabel* emptyLabel() const { return empty_; }

signals:
    void picked(const im::Sticker& sticker);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QList<StickerTile*> tiles_;
    QLabel* empty_ = nullptr;
};

// The strip of suggested stickers over the composer, in the order given.
class StickerSuggestBar : public QWidget {
    Q_OBJECT
public:
    explicit StickerSuggestBar(QList<im::Sticker> stickers, QWidget* parent = nullptr);
    QList<StickerTile*> tiles() const { return tiles_; }

signals:
    void picked(const im::Sticker& sticker);

private:
    QList<StickerTile*> tiles_;
};

} // namespace kesh::ui::message
