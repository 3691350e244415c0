/*
 * Sends a reported exception to an installed hook, or to the log when there is none or the hook
 * itself throws. hookMutex guards the slot that setViewErrorHook fills and reportViewError copies,
 * while deliveryContext builds a context text that names a receiver and its event.
 */
#include "kesh/runtime/uncaught.h"

#include <QDebug>
#include <QEvent>
#include <QMetaEnum>
#include <QMutex>
#include <QObject>

namespace kesh::rt {

namespace {
QMutex hookMutex;
ViewErrorHook& hookSlot()
{
    static ViewErrorHook hook;
    return hook;
}
} // namespace

void setViewErrorHook(ViewErrorHook hook)
{
    const QMutexLocker lock(&hookMutex);
    hookSlot() = std::move(hook);
}

void reportViewError(std::exception_ptr error, const QString& context)
{
    ViewErrorHook hook;
    {
        // The hook is copied and then run without the lock: QMutex is not recursive, so a hook
        // that set another hook would otherwise deadlock.
        const QMutexLocker lock(&hookMutex);
        hook = hookSlot();
    }
    if (!hook) {
        dumpViewError(error, context);
        return;
    }
    try {
        hook(error, context);
    } catch (...) {
        dumpViewError(error, context);
        dumpViewError(std::current_exception(), QStringLiteral("in the error hook"));
    }
}

void dumpViewError(std::exception_ptr error, const QString& context)
{
    qWarning().noquote() << QStringLiteral("Uncaught failure %1: %2").arg(context, failureText(error));
}

QString failureText(std::exception_ptr error)
{
    try {
        // A null pointer must not be rethrown, so it falls through to the text at the end.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown failure");
}

QString deliveryContext(const QObject* receiver, const QEvent* event)
{
    QString type = QStringLiteral("an event");
    if (event) {
        // valueToKey gives null for a number without a name, so type 1005 shows as "1005".
        const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        type = key ? QString::fromLatin1(key) : QString::number(int(event->type()));
    }
    QString target = QStringLiteral("nothing");
    if (receiver) {
        target = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            target += QStringLiteral(" \"%1\"").arg(receiver->objectName());
    }
    return QStringLiteral("while delivering %1 to %2").arg(type, target);
}

} // namespace kesh::rt
