#pragma once

#include "src/api/moments/moment_records.h"

#include <QAbstractScrollArea>
#include <QJsonObject>
#include <QHash>
#include <QPointer>
#include <QRect>

#include <functional>

#include <qcoro/qcorotask.h>

namespace kesh::im {
class PostList;
}
namespace kesh::square {
class ImpTracker;
}
namespace kesh::ui::home {
class PullRefresh;
}

namespace kesh::ui::feed {

// Square notes as cards in two columns over a post list: cover ratios split
// the posts into columns, each card's rectangle is stacked from its measured
// height (kept per post, content and width), and only cards that meet the
// viewport are painted. Taps open a note; with a tracker, a secondary click
// or a press and hold offers "not interested", and the tracker learns which
// cards are at least half visible. Near the end the list loads more; pulling
// down at the top refreshes it.
class NoteFall : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kGap = 10;
    static constexpr int kMoreWithin = 600;

    // list and tracker belong to the caller and must outlive the fall.
    NoteFall(kesh::im::PostList* list, kesh::square::ImpTracker* tracker, QString emptyText, QWidget* parent = nullptr);
    ~NoteFall() override;

    // Opens a note; by default the note detail page (with the feed name
    // "discover" when a tracker is given).
    std::function<void(const kesh::api::MomentPost& post, int index)> onOpen;
    // What pulling down at the top runs after the tracker is reset; by
    // default the list's refresh.
    std::function<QCoro::Task<>()> onRefresh;
    kesh::ui::home::PullRefresh* pull() const { return pull_; }

    // Card rectangles in content coordinates, by list index.
    const QList<QRect>& cardRects();
    // The card index at a viewport point, or -1.
    int cardAt(QPoint viewportPoint);
    // Cards at least half inside the viewport: (post id, index), list order.
    QList<std::pair<QString, int>> visibleCards();
    int contentHeight();
    // The retry button of a list that failed empty, in viewport coordinates.
    QRect retryRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Measured {
        int height = 0;
        QString version;
    };
    void listChanged();
    void layoutCards();
    int measure(const kesh::api::MomentPost& post, int width);
    void paintCard(QPainter& p, const kesh::api::MomentPost& post, const QRect& r);
    void paintFooterText(QPainter& p, const QRect& r);
    void scrolled();
    void menuAt(int index, QPoint globalPos);
    void open(int index);
    QCoro::Task<> pulled();

    QPointer<kesh::im::PostList> list_;
    kesh::square::ImpTracker* tracker_;
    QString emptyText_;
    QList<QRect> rects_;
    int contentHeight_ = 0;
    int laidWidth_ = -1;
    bool dirty_ = true;
    QHash<QString, Measured> measured_; // by post id, for laidWidth_
    int pressed_ = -1;
    int holdTimer_ = 0;
    QPoint pressGlobal_;
    kesh::ui::home::PullRefresh* pull_;
};

} // namespace kesh::ui::feed

namespace kesh::ui::feed {

// A paged list of square notes over one of the square's note endpoints:
// fetch takes the cursor ("" for the first page) and gives the reply.
using NotesFetch = std::function<QCoro::Task<QJsonObject>(QString cursor)>;
kesh::im::PostList* notesList(NotesFetch fetch, QObject* parent);

} // namespace kesh::ui::feed
