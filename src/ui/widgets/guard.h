#pragma once

#include <QPointer>
#include <QWidget>

namespace kesh::ui {

// What a view checks after every asynchronous wait before it touches itself:
//   auto guard = ViewGuard(this);
//   auto v = co_await fetch();
//   if (!guard) co_return;
class ViewGuard {
public:
    explicit ViewGuard(QWidget* w) : w_(w) {}

    // The view still exists.
    explicit operator bool() const { return !w_.isNull(); }
    QWidget* get() const { return w_.data(); }

    // The view still exists and sits in a window (it has not been taken out of the tree).
    bool mounted() const { return w_ && (w_->isWindow() ? w_->isVisible() : w_->window() != w_.data()); }

private:
    QPointer<QWidget> w_;
};

} // namespace kesh::ui
