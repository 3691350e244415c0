#pragma once

#include "src/api/stories/story_records.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class QHBoxLayout;
class QScrollArea;
class QToolButton;

// The story editor's dialogs and its filter strip.
namespace kesh::ui::stories {

// The text dialog ("story-text"): the typed text and the chosen colour, or
// none when cancelled.
QCoro::Task<std::optional<std::pair<QString, QString>>> askStoryText(QWidget* context, QString text, QString color);
// The sticker sheet ("story-stickers"): the tapped emoji, or none.
QCoro::Task<std::optional<QString>> pickStorySticker(QWidget* context);
// The audience sheet ("story-audience"): the tapped mode, or none. The square
// row is listed when listSquare and disabled when squareBlocked.
QCoro::Task<std::optional<QString>> pickStoryAudience(QWidget* context, QString current, bool listSquare,
                                                      bool squareBlocked);

// The row of the seven filters: a small filtered copy of the picture above
// each label, or labels only for a video (no picture).
class StoryFilterStrip : public QWidget {
    Q_OBJECT
public:
    explicit StoryFilterStrip(QWidget* parent = nullptr);
    // thumb: the picture decoded 120 px wide; null for a video.
    void setThumb(const QImage& thumb);
    void setCurrent(int index);
    QToolButton* entry(int index) const { return entries_.value(index); }

signals:
    void chosen(int index);

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    void restyle();
    QScrollArea* scroll_;
    QList<QToolButton*> entries_;
    QImage thumb_;
    int current_ = 0;
};

} // namespace kesh::ui::stories
