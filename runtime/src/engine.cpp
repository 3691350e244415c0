/*
 * Joins the application to its host: a pair of in-process messengers carries messages between
 * them, the application's root widget is placed in the host's view, and its first paint is
 * announced once. preload() can load libraries on a background thread ahead of time. runApp()
 * waits for that thread before it resolves the application's entry point and calls it on the
 * caller's thread.
 */
#include "kesh/runtime/engine.h"

#include <QEvent>
#include <QFile>
#include <QHash>
#include <QLayout>
#include <QLibrary>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include <dlfcn.h>

namespace kesh::rt {

// One end of the in-process platform messenger: what is sent on one end is
// answered by the handler registered on the other, one event-loop turn later,
// as a message crossing from one side to the other would be.
class InProcessMessenger final : public BinaryMessenger {
public:
    InProcessMessenger* peer = nullptr;
    QHash<QString, MessageHandler> handlers;

    QCoro::Task<Reply> send(QString channel, QByteArray message) override
    {
        using namespace std::chrono_literals;
        InProcessMessenger* target = peer;
        co_await QCoro::sleepFor(0ms);
        // Looked up after the wait, so a handler registered in the meantime still answers and a
        // removed one does not. The copy stays in the coroutine frame and keeps the handler's
        // captures alive if the channel's handler is replaced while this call is suspended.
        const MessageHandler handler = target->handlers.value(channel);
        if (!handler)
            co_return std::nullopt;
        co_return co_await handler(std::move(message));
    }

    void setMessageHandler(const QString& channel, MessageHandler handler) override
    {
        if (handler)
            handlers.insert(channel, std::move(handler));
        else
            handlers.remove(channel);
    }
};

namespace {
Engine* gEngine = nullptr;
}

Engine::Engine(QObject* parent)
    : QObject(parent),
      hostSide_(std::make_unique<InProcessMessenger>()),
      appSide_(std::make_unique<InProcessMessenger>())
{
    hostSide_->peer = appSide_.get();
    appSide_->peer = hostSide_.get();
    // The first engine becomes the one instance() returns; another one created while it lives does
    // not replace it.
    if (!gEngine)
        gEngine = this;
}

Engine::~Engine()
{
    // Destroying a std::thread that is still joinable would terminate the process.
    if (preload_.joinable())
        preload_.join();
    if (gEngine == this)
        gEngine = nullptr;
}

Engine& Engine::instance()
{
    if (!gEngine)
        new Engine(); // lives for the rest of the process
    return *gEngine;
}

BinaryMessenger* Engine::hostMessenger() const { return hostSide_.get(); }
BinaryMessenger* Engine::platformMessenger() const { return appSide_.get(); }

QWidget* Engine::view() const { return view_; }
void Engine::setView(QWidget* view) { view_ = view; }

void Engine::setRootWidget(QWidget* root)
{
    if (!view_)
        return;
    if (!view_->layout()) {
        auto* layout = new QVBoxLayout(view_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    QLayout* layout = view_->layout();
    // takeAt() passes on the layout item but not its widget, so each is disposed of separately.
    // The widget goes through deleteLater(), which lets an event handler of its own that is still
    // running finish first.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    layout->addWidget(root);
    // Only the first non-null root is watched. The timer is the fallback for a root that is not
    // painted in time, for instance because the view stays hidden, so that firstFrame() does not
    // wait for ever.
    if (!firstRoot_ && !framed_ && root) {
        firstRoot_ = root;
        root->installEventFilter(this);
        QTimer::singleShot(firstFrameWaitMs_, this, &Engine::markFirstFrame);
    }
}

bool Engine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == firstRoot_) {
        watched->removeEventFilter(this);
        // After this paint has been flushed to the window.
        QTimer::singleShot(0, this, &Engine::markFirstFrame);
    }
    return QObject::eventFilter(watched, event);
}

void Engine::markFirstFrame()
{
    // The paint and the fallback timer can both lead here; the flag makes the signal fire once.
    if (framed_)
        return;
    framed_ = true;
    if (firstRoot_)
        firstRoot_->removeEventFilter(this);
    Q_EMIT firstFramePainted();
}

QCoro::Task<> Engine::firstFrame()
{
    // The signal is not repeated, so awaiting it after the first frame would never resume.
    if (!framed_)
        co_await qCoro(this, &Engine::firstFramePainted);
}

void Engine::preload(QStringList libraryPaths)
{
    if (preload_.joinable())
        return;
    QList<QByteArray> paths;
    for (const QString& path : libraryPaths)
        paths << QFile::encodeName(path);
    // The handles stay open: these libraries stay loaded for the rest of the process.
    preload_ = std::thread([paths = std::move(paths)] {
        // The first path is taken as the application library; the others are only loaded, and one
        // that fails to load is passed over.
        void* app = nullptr;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            void* handle = dlopen(paths[i].constData(), RTLD_NOW | RTLD_LOCAL);
            if (i == 0)
                app = handle;
        }
        // The null check matters: on glibc a null handle means RTLD_DEFAULT, and dlsym() would
        // search the whole process instead.
        if (auto ahead = app ? reinterpret_cast<KeshAppPreload>(dlsym(app, kAppPreloadSymbol)) : nullptr)
            ahead();
    });
}

bool Engine::runApp(const QString& libraryPath, QString* error)
{
    // Keeps the entry point from running while the preload thread is still loading libraries or
    // running the application's ahead-of-time function.
    if (preload_.joinable())
        preload_.join();
    // A local object is enough, because QLibrary's destructor does not unload the library.
    QLibrary library(libraryPath);
    auto entry = reinterpret_cast<KeshAppMain>(library.resolve(kAppMainSymbol));
    if (!entry) {
        if (error)
            *error = library.errorString();
        return false;
    }
    entry(); // the library stays loaded for the rest of the process
    return true;
}

} // namespace kesh::rt
