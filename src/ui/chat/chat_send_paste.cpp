// Files and pictures that reach the chat from the desktop: drops, pastes and
// screenshots, each ending in the send preview.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/chat/drop_files.h"

namespace kesh::ui::chat {

namespace {

// Tells whether the focused widget would take a paste itself. Read-only fields count as not
// editable, so a paste there still goes to the chat.
bool editableFocus()
{
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    // A spin box is the focus widget in place of its inner line edit, so the QLineEdit test above
    // does not catch it.
    return qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

} // namespace

QCoro::Task<> ChatSend::onDrop(QStringList paths)
{
    // Hooks that are not set do not block the drop.
    if ((c_.selecting && c_.selecting()) || (c_.routeCurrent && !c_.routeCurrent()))
        co_return;
    if (const std::optional<QString> reason = c_.disabledReason ? c_.disabledReason() : std::nullopt) {
        toast(*reason);
        co_return;
    }
    if (notReady())
        co_return;
    const DroppedFiles kept = droppedFiles(paths);
    // One toast at most, with the count limit before the folder notice. Neither stops the drop:
    // the kept files still go to the preview.
    if (kept.tooMany)
        toast(t(QStringLiteral("chat.dropTooMany"), {{QStringLiteral("n"), QString::number(kMaxDropped)}}));
    else if (kept.hadFolders)
        toast(t(QStringLiteral("chat.dropFolder")));
    auto previewing = preview(dropItems(kept.paths, &ChatSend::sizeOf));
    co_await std::move(previewing);
}

QCoro::Task<> ChatSend::pasteImage(QByteArray png)
{
    if (c_.disabledReason && c_.disabledReason())
        co_return;
    const QString path = media::tempPath(QStringLiteral("png"));
    QFile file(path);
    // A short write, as on a full disk, ends the paste before a cut-off picture can reach the
    // preview.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        co_return;
    // Closing flushes the buffered bytes, so the preview reads a complete file.
    file.close();
    if (!shown())
        co_return;
    auto previewing = preview({pick::SendItem{path, pick::SendKind::image, QString(), 0}});
    co_await std::move(previewing);
}

bool ChatSend::pasteKey(QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress || event->key() != Qt::Key_V)
        return false;
    // The paste chord: Ctrl here (the platform's command key), nothing else.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier)
        return false;
    if (!p_.lastScreenshotTarget() || (c_.routeCurrent && !c_.routeCurrent()) || editableFocus())
        return false;
    // The task is not awaited, so the key counts as handled even if the clipboard turns out to
    // hold nothing usable.
    pasteAnywhere();
    return true;
}

// Tries files, then an image, then text, and stops at the first that is not empty. A failed read
// of files or image counts as empty, so the next kind still gets its turn.
QCoro::Task<> ChatSend::pasteAnywhere()
{
    QPointer<ChatSend> self(this);
    QStringList files;
    try {
        auto asking = p_.clipboardFiles();
        files = co_await std::move(asking);
    } catch (...) {
        files.clear();
    }
    if (!self)
        co_return;
    if (!files.isEmpty()) {
        auto dropping = onDrop(files);
        co_await std::move(dropping);
        co_return;
    }
    QByteArray image;
    try {
        auto asking = p_.clipboardImage();
        image = co_await std::move(asking);
    } catch (...) {
        image.clear();
    }
    if (!self)
        co_return;
    if (!image.isEmpty()) {
        auto pasting = pasteImage(image);
        co_await std::move(pasting);
        co_return;
    }
    const QString text = p_.clipboardText();
    if (text.isEmpty() || !shown() || !c_.setComposerText)
        co_return;
    // The text is added at the end of the composer's content, whatever the cursor position.
    c_.setComposerText((c_.composerText ? c_.composerText() : QString()) + text);
}

QCoro::Task<> ChatSend::screenshot()
{
    QPointer<ChatSend> self(this);
    const bool hide = p_.screenshotHide();
    auto capturing = p_.captureScreen(hide);
    const std::optional<QByteArray> png = co_await std::move(capturing);
    if (!self || !shown())
        co_return;
    // No picture is taken to mean that screen access is missing, so the explanation is shown
    // instead of a preview.
    if (!png || png->isEmpty()) {
        auto explaining = p_.explainScreenAccess(view_);
        co_await std::move(explaining);
        co_return;
    }
    auto pasting = pasteImage(*png);
    co_await std::move(pasting);
}

} // namespace kesh::ui::chat
