/*
 * Watches key events across the application and takes the paste chord when the focused widget lies
 * inside this wrapper. Accepting the ShortcutOverride makes Qt send an ordinary key press, and
 * that press starts run(). There the media callback is awaited, and the field's own paste follows
 * if the callback is unset, throws or gives false.
 */
#include "src/ui/widgets/media_paste.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace kesh::ui {

namespace {
bool isPasteChord(const QKeyEvent* e)
{
    // Qt maps Command to Control on macOS, so this is Command+V there.
    return e->key() == Qt::Key_V
           && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}
} // namespace

MediaPaste::MediaPaste(PasteMedia pasteMedia, QWidget* child, QWidget* parent)
    : QWidget(parent), paste_(std::move(pasteMedia))
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(child);
    qApp->installEventFilter(this);
}

MediaPaste::~MediaPaste() { qApp->removeEventFilter(this); }

bool MediaPaste::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // The window object receives a key before the focus widget does. Counting only the delivery to
    // the focus widget makes one press paste once.
    if (!w || w != focus || !isAncestorOf(focus))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isPasteChord(key))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep the chord from any shortcut; the key press follows.
        event->accept();
        return true;
    }
    run(QPointer<QWidget>(focus));
    return true;
}

QCoro::Task<> MediaPaste::run(QPointer<QWidget> focused)
{
    bool took = false;
    try {
        if (paste_)
        {
            auto pasting = paste_();
            took = co_await std::move(pasting);
        }
    } catch (...) {
        took = false;
    }
    // The field may be destroyed during the wait, so the guarded pointer is tested again.
    if (!took && focused)
        QMetaObject::invokeMethod(focused.data(), "paste");
}

} // namespace kesh::ui

#include "moc_media_paste.cpp"
