#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>


#include <qcoro/qcorotask.h>

#include <vector>

#include "src/util/one_shot.h"

class QStackedLayout;

namespace kesh::ui {

// A stack of full pages. The first page stays; pushed pages give a result when
// they close. Pages are owned by the navigator.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* firstPage, QWidget* parent = nullptr);
    // Every route still open completes with an empty result.
    ~Navigator() override;

    // Shows page on top; completes with the result given to pop (empty when
    // the page goes another way: popUntilFirst, navigator destroyed).
    QCoro::Task<QVariant> push(QWidget* page);
    // Pops the top page with a result; false when only the first page is left.
    bool pop(QVariant result = {});
    bool canPop() const { return routes_.size() > 1; }
    void popUntilFirst();

    int depth() const { return int(routes_.size()); }
    QWidget* page(int index) const;
    QWidget* topPage() const;
    // Takes the first page out of the navigator without deleting it (the other
    // pages close); used to move a page into another navigator.
    QWidget* releaseFirstPage();

    // The nearest navigator that holds w (w itself when it is a navigator's page).
    static Navigator* of(const QWidget* w);
    // The outermost navigator that holds w.
    static Navigator* rootOf(const QWidget* w);
    // The page of the nearest navigator that holds w.
    static QWidget* pageOf(const QWidget* w);
    // The page holding w is the top page of its navigator, and so on up every
    // enclosing navigator. True for a view outside any navigator.
    static bool isOnTop(const QWidget* w);
    // The page holding w is still in its navigator's stack.
    static bool isStillShown(const QWidget* w);
    // All navigators around w, nearest first.
    static std::vector<Navigator*> chainOf(const QWidget* w);

signals:
    // The top page changed (push, pop).
    void stackChanged();

private:
    struct Route {
        QPointer<QWidget> page;
        kesh::OneShot<QVariant> done;
    };
    void removeTop(QVariant result);

    QStackedLayout* stack_;
    std::vector<Route> routes_;
};

} // namespace kesh::ui
