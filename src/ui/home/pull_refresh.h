#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class QAbstractScrollArea;
class QWidget;

namespace kesh::ui::home {

// Pull-to-refresh for a scrolling list on the desktop: scrolling further up
// while the list is already at its top, by at least two wheel notches, runs
// the refresh once; a spinner shows at the top until it ends. Only the list's
// own scrolling counts, and only while allowed() says so.
class PullRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr int kPullDelta = 240;  // two wheel notches

    PullRefresh(QAbstractScrollArea* list, std::function<QCoro::Task<>()> refresh, std::function<bool()> allowed,
                QObject* parent = nullptr);

    bool refreshing() const { return running_; }
    QWidget* indicator() const { return indicator_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> run();

    QPointer<QAbstractScrollArea> list_;
    QObject* viewport_;  // compared only: it may be half destroyed when events arrive
    std::function<QCoro::Task<>()> refresh_;
    std::function<bool()> allowed_;
    QPointer<QWidget> indicator_;
    int pulled_ = 0;
    bool running_ = false;
};

} // namespace kesh::ui::home
