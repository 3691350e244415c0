#pragma once

#include "src/im/im_timer.h"
#include "src/util/observable.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The refresh driver of the story store: one per store, shared by every
// story row on screen. It loads at once when started, every two minutes
// while the window is on screen, on a return to the foreground and whenever
// the IM service's readiness changes; an account change empties the store,
// folds the row above the chat list and loads again.
namespace kesh::stories {

class StoryStore;

class StoriesDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 120'000;

    struct Deps {
        std::function<void()> load;                 // the load action
        im::TimerFactory timers;                    // none: Qt timers
        std::function<bool()> onScreen;             // none: always on screen
        Observable<std::optional<QString>>* userID = nullptr;
        Observable<bool>* ready = nullptr;
        // Calls fn on every return to the foreground while context lives.
        std::function<void(QObject* context, std::function<void()> fn)> onResume;
    };

    StoriesDriver(StoryStore& store, Deps deps, QObject* parent = nullptr);
    ~StoriesDriver() override;

    int users() const { return users_; }
    void load();

    // Registry of the process: a driver exists while a view uses its store.
    static StoriesDriver* join(StoryStore& store);
    static void leave(StoryStore& store);
    static StoriesDriver* of(const StoryStore& store);
    // Tests: how the registry makes a driver's dependencies (none: the real ones).
    static void setDepsForTesting(std::function<Deps(StoryStore&)> make);

private:
    void start();
    void stop();
    void arm();
    void accountChanged();

    StoryStore& store_;
    Deps deps_;
    int users_ = 0;
    std::unique_ptr<im::Timer> timer_;
    QObject* run_ = nullptr; // context of the listeners while started
};

} // namespace kesh::stories
