#pragma once

#include "src/util/observable.h"

namespace kesh::ui {

enum class Lifecycle { Resumed, Inactive, Hidden, Paused };

// Whether a lifecycle state counts as on screen (resumed or inactive).
inline bool onScreen(Lifecycle s) { return s == Lifecycle::Resumed || s == Lifecycle::Inactive; }

// The application's lifecycle state, following the application's state; tests
// and hosts may set it directly.
class AppLifecycle : public Observable<Lifecycle> {
public:
    static AppLifecycle& I();

private:
    AppLifecycle();
};

} // namespace kesh::ui
