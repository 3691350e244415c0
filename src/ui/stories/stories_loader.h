#pragma once

#include "src/util/observable.h"

#include <QPointer>
#include <QWidget>

namespace kesh::ui::stories {

// Wraps a part of a page and keeps the story feed fresh while it exists: it
// joins the store's refresh driver when made and leaves it when destroyed;
// with a visible flag, every change of the flag to true loads once.
class StoriesLoader : public QWidget {
    Q_OBJECT
public:
    explicit StoriesLoader(QWidget* child, Observable<bool>* visible = nullptr, QWidget* parent = nullptr);
    ~StoriesLoader() override;

    QWidget* child() const { return child_; }

private:
    QWidget* child_;
};

} // namespace kesh::ui::stories
