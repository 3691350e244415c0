/*
 * Keeps a stack of pages in a QStackedLayout beside a list of routes, each pairing a page with the
 * one-shot result its opener waits on. Pushing adds to both, and closing goes through removeTop,
 * which takes from both before it completes the result. The static lookups climb the parent
 * widgets and know a page by a property set on it.
 */
#include "src/ui/widgets/navigator.h"

#include <QStackedLayout>

namespace kesh::ui {

namespace {
constexpr const char* kPageProperty = "keshNavigatorPage";
}

Navigator::Navigator(QWidget* firstPage, QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this))
{
    stack_->setContentsMargins(0, 0, 0, 0);
    firstPage->setProperty(kPageProperty, true);
    stack_->addWidget(firstPage);
    routes_.push_back({firstPage, {}});
}

Navigator::~Navigator()
{
    for (auto& r : routes_)
        r.done.complete(QVariant());
}

QCoro::Task<QVariant> Navigator::push(QWidget* page)
{
    page->setProperty(kPageProperty, true);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    routes_.push_back({page, {}});
    // Taken before the signal, since a slot may push or pop and so move or drop the route. It
    // relies on copies of the one-shot sharing one state.
    auto done = routes_.back().done;
    emit stackChanged();
    return done.wait();
}

void Navigator::removeTop(QVariant result)
{
    // Off the list first, so that topPage gives the page underneath and code resumed by the result
    // finds the new stack.
    Route r = routes_.back();
    routes_.pop_back();
    if (r.page) {
        stack_->removeWidget(r.page);
        r.page->hide();
        // Deferred, as pop can run from a click on a button inside this very page.
        r.page->deleteLater();
    }
    if (auto* top = topPage())
        stack_->setCurrentWidget(top);
    r.done.complete(std::move(result));
}

bool Navigator::pop(QVariant result)
{
    if (!canPop())
        return false;
    removeTop(std::move(result));
    emit stackChanged();
    return true;
}

void Navigator::popUntilFirst()
{
    if (!canPop())
        return;
    while (canPop())
        removeTop(QVariant());
    emit stackChanged();
}

QWidget* Navigator::page(int index) const
{
    return index >= 0 && index < depth() ? routes_[size_t(index)].page.data() : nullptr;
}

QWidget* Navigator::topPage() const { return routes_.empty() ? nullptr : routes_.back().page.data(); }

QWidget* Navigator::releaseFirstPage()
{
    popUntilFirst();
    QWidget* first = page(0);
    if (first) {
        stack_->removeWidget(first);
        // The caller owns the page from here on.
        first->setParent(nullptr);
        first->setProperty(kPageProperty, QVariant());
    }
    routes_.clear();
    return first;
}

QWidget* Navigator::pageOf(const QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        if (w->property(kPageProperty).toBool() && qobject_cast<Navigator*>(w->parentWidget()))
            return const_cast<QWidget*>(w);
    }
    return nullptr;
}

Navigator* Navigator::of(const QWidget* w)
{
    QWidget* p = pageOf(w);
    return p ? qobject_cast<Navigator*>(p->parentWidget()) : nullptr;
}

std::vector<Navigator*> Navigator::chainOf(const QWidget* w)
{
    std::vector<Navigator*> chain;
    for (Navigator* n = of(w); n; n = of(n))
        chain.push_back(n);
    return chain;
}

Navigator* Navigator::rootOf(const QWidget* w)
{
    auto chain = chainOf(w);
    return chain.empty() ? nullptr : chain.back();
}

bool Navigator::isOnTop(const QWidget* w)
{
    for (const QWidget* cur = w; cur;) {
        QWidget* p = pageOf(cur);
        if (!p)
            return true;
        auto* nav = qobject_cast<Navigator*>(p->parentWidget());
        // Being covered at one level is enough: a top page in an inner navigator still fails when
        // the outer one shows another page.
        if (nav->topPage() != p)
            return false;
        cur = nav;
    }
    return true;
}

bool Navigator::isStillShown(const QWidget* w)
{
    QWidget* p = pageOf(w);
    if (!p)
        return w != nullptr;
    auto* nav = qobject_cast<Navigator*>(p->parentWidget());
    // A popped page keeps its parent and mark until it is deleted, so the routes have to be asked.
    for (int i = 0; i < nav->depth(); ++i)
        if (nav->page(i) == p)
            return true;
    return false;
}

} // namespace kesh::ui

#include "moc_navigator.cpp"
