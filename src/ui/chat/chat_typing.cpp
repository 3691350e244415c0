/*
 * Sorts the composer's changes by origin: user edits go to the sender's edited(), while a field
 * emptied by code leads to sent().
 */
#include "src/ui/chat/chat_typing.h"

#include "src/ui/composer/composer.h"

namespace kesh::ui::chat {

ChatTyping::ChatTyping(composer::Composer* composer, std::function<bool()> offered, std::function<bool()> editing,
                       im::TypingSender::Send send, QObject* parent)
    : QObject(parent), composer_(composer), offered_(std::move(offered)), editing_(std::move(editing)),
      sender_(std::move(send))
{
    // The composer announces the user's edits before the field's other listeners run.
    connect(composer_, &composer::Composer::typed, this, [this](const QString& text) {
        byUser_ = true;
        if (offered_ && !offered_())
            return;
        if (editing_ && editing_())
            return;
        sender_.edited(text);
    });
    connect(composer_->field(), &QTextEdit::textChanged, this, [this] {
        // The exchange clears the mark on every change, so one typed() covers one textChanged, and
        // a user deleting the last character does not reach sent().
        if (!std::exchange(byUser_, false) && composer_->text().isEmpty())
            sender_.sent();
    });
}

} // namespace kesh::ui::chat

#include "moc_chat_typing.cpp"
