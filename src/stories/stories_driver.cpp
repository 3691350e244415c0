/*
 * Keeps a story store fresh for as long as some view uses it. join() finds or makes the driver of
 * a store and starts it for the first user; leave() deletes it after the last, so each join()
 * needs one matching leave(). While started, a timer and the listeners for resume, account and
 * readiness all end in load(), which calls the load action from the dependencies.
 */
#include "src/stories/stories_driver.h"

#include "src/im/im.h"
#include "src/im/moments/moments.h"
#include "src/stories/story_store.h"
#include "src/system/system_bridge.h"

#include <QGuiApplication>
#include <QHash>
#include <QSet>

namespace kesh::stories {

namespace {

std::function<StoriesDriver::Deps(StoryStore&)>& depsMaker()
{
    static std::function<StoriesDriver::Deps(StoryStore&)> make;
    return make;
}

QHash<const StoryStore*, StoriesDriver*>& drivers()
{
    static QHash<const StoryStore*, StoriesDriver*> map;
    return map;
}

QCoro::Task<> loadFromServer(QPointer<StoryStore> store)
{
    if (!store || !im::Im::I().session())
        co_return;
    QCoro::Task<> loading = store->load();
    co_await std::move(loading);
    // The store may have been deleted during the wait; the QPointer is then null.
    if (!store)
        co_return;
    QSet<QString> users;
    for (const api::StoryGroup& g : store->feed().friends)
        users.insert(g.user);
    im::Moments::I().ensurePeople(users); // not awaited: names and faces come later
}

StoriesDriver::Deps realDeps(StoryStore& store)
{
    StoriesDriver::Deps d;
    // The returned task is not awaited: the coroutine carries on by itself and holds its own
    // QPointer rather than a reference to the store.
    d.load = [s = QPointer<StoryStore>(&store)] { loadFromServer(s); };
    d.onScreen = [] { return onScreen(im::Im::I().lifecycle()); };
    d.userID = &im::Im::I().userID;
    d.ready = &im::Im::I().ready;
    d.onResume = [](QObject* context, std::function<void()> fn) {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::applicationStateChanged, context, [fn](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive)
                    fn();
            });
    };
    return d;
}

} // namespace

StoriesDriver::StoriesDriver(StoryStore& store, Deps deps, QObject* parent)
    : QObject(parent), store_(store), deps_(std::move(deps))
{
    if (!deps_.timers)
        deps_.timers = im::qtTimers();
}

StoriesDriver::~StoriesDriver()
{
    stop();
}

void StoriesDriver::load()
{
    if (deps_.load)
        deps_.load();
}

void StoriesDriver::start()
{
    // Every listener is connected with this object as its context, so deleting it in stop() cuts
    // them all at once.
    run_ = new QObject(this);
    load();
    timer_ = deps_.timers();
    arm();
    if (deps_.onResume)
        deps_.onResume(run_, [this] { load(); });
    if (deps_.userID)
        connect(deps_.userID, &ObservableSignal::changed, run_, [this] { accountChanged(); });
    if (deps_.ready)
        connect(deps_.ready, &ObservableSignal::changed, run_, [this] { load(); });
}

void StoriesDriver::arm()
{
    timer_->start(kRefreshMs, [this] {
        // Off screen only the load is skipped. The timer is armed again either way, otherwise one
        // firing in the background would end the refreshing.
        if (!deps_.onScreen || deps_.onScreen())
            load();
        arm();
    });
}

void StoriesDriver::stop()
{
    // Also runs from the destructor of a driver that was never started, where the timer and run_
    // are still null.
    if (timer_)
        timer_->stop();
    timer_.reset();
    delete run_; // drops the listeners
    run_ = nullptr;
}

void StoriesDriver::accountChanged()
{
    // Emptied before the new load begins, so the former account's stories are not left standing
    // while it runs.
    store_.clear();
    storiesExpanded().set(false);
    load();
}

StoriesDriver* StoriesDriver::join(StoryStore& store)
{
    // A reference to the map's own slot: the assignment below is what registers the new driver.
    StoriesDriver*& d = drivers()[&store];
    if (!d)
        d = new StoriesDriver(store, depsMaker() ? depsMaker()(store) : realDeps(store));
    // The first join takes the count from 0 to 1 and starts the driver; a second only raises it to
    // 2.
    if (d->users_++ == 0)
        d->start();
    return d;
}

void StoriesDriver::leave(StoryStore& store)
{
    StoriesDriver* d = drivers().value(&store);
    // With two users the first leave brings the count to 1 and stops here; the second reaches 0
    // and goes on to delete.
    if (!d || --d->users_ > 0)
        return;
    // Taken out of the registry before deletion, so of() cannot return a driver that is being
    // destroyed.
    drivers().remove(&store);
    delete d;
}

StoriesDriver* StoriesDriver::of(const StoryStore& store)
{
    return drivers().value(&store);
}

void StoriesDriver::setDepsForTesting(std::function<Deps(StoryStore&)> make)
{
    depsMaker() = std::move(make);
}

} // namespace kesh::stories
