/*
 * Runs the composer's edit mode and stores changed texts and captions. The message being edited
 * lives in the page state, while the draft and reply target it displaced wait in aside_ until
 * giveBack returns them. A text edit goes through start and save, a caption through a dialog, and
 * both meet in store, which asks for the seq, writes to the server and only then records the text
 * locally. A re-edit of a revoked text shares aside_ but ends with a send, which reEdited_ marks.
 */
#include "src/ui/chat/chat_edit.h"

#include <utility>

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/edit_rules.h"
#include "src/im/msg/message_texts.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/widgets/err_text.h"

namespace kesh::ui::chat {

ChatEdit::ChatEdit(ChatPageState& state, Ports ports, QObject* parent)
    : QObject(parent), s_(state), p_(std::move(ports))
{
}

bool ChatEdit::editing() const { return s_.editing.has_value(); }

bool ChatEdit::canEditNow(const openim::Message& message) const
{
    // An unset port falls back to a default: editing on, a window of 5 minutes, the wall clock.
    const bool on = p_.editEnabled ? p_.editEnabled() : true;
    const qint64 minutes = p_.editMinutes ? p_.editMinutes() : 5;
    const qint64 now = p_.now ? p_.now() : im::msg::nowMs();
    const QString me = s_.myID();
    return im::msg::canEdit(message, me.isEmpty() ? std::nullopt : std::optional<QString>(me), on, minutes, now);
}

void ChatEdit::setAside()
{
    // A second edit keeps what the first one set aside.
    if (aside_)
        return;
    SetAside a;
    a.text = p_.text ? p_.text() : s_.composerText;
    a.reply = p_.reply ? p_.reply() : std::nullopt;
    aside_ = std::move(a);
}

void ChatEdit::giveBack(bool withReply)
{
    // Empties aside_ before the ports run, so nothing can be given back twice. With nothing set
    // aside the composer text is cleared.
    const std::optional<SetAside> a = std::exchange(aside_, std::nullopt);
    reEdited_ = false;
    if (p_.setText)
        p_.setText(a ? a->text : QString());
    if (withReply && a && a->reply && p_.setReply)
        p_.setReply(a->reply);
}

void ChatEdit::start(const openim::Message& message)
{
    // Must come before the reply is cleared and the text overwritten, or the draft is lost.
    // Starting on a second message keeps the draft from before the first.
    setAside();
    reEdited_ = false;
    if (p_.setReply)
        p_.setReply(std::nullopt);
    s_.editing = message;
    if (p_.setText)
        p_.setText(im::msg::textOf(message));
    if (p_.changed)
        p_.changed();
}

void ChatEdit::stop()
{
    // Does nothing outside edit mode, so a stray call leaves what a re-edit set aside in place.
    if (!s_.editing)
        return;
    s_.editing.reset();
    giveBack(true);
    if (p_.changed)
        p_.changed();
}

void ChatEdit::replying()
{
    if (!s_.editing)
        return;
    s_.editing.reset();
    // The draft comes back, but the old reply target is dropped because a new one has just been
    // chosen.
    giveBack(false);
    if (p_.changed)
        p_.changed();
}

void ChatEdit::revoked(const QString& clientMsgID)
{
    if (s_.editing && s_.editing->clientMsgID.value_or(QString()) == clientMsgID)
        stop();
}

void ChatEdit::editLast()
{
    if (p_.enabled && !p_.enabled())
        return;
    const QList<openim::Message>& list = s_.messages;
    // Walks from the end of the list and stops at the first message that may be edited.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (!canEditNow(*it))
            continue;
        if (im::msg::captionKind(*it)) {
            auto editing = editCaption(*it);
            Q_UNUSED(editing);
        } else {
            start(*it);
        }
        return;
    }
}

void ChatEdit::reEdit(const QString& text)
{
    if (s_.editing) {
        // Leaving edit mode brings back what it set aside; that is what the
        // re-edit sets aside in turn.
        s_.editing.reset();
        giveBack(true);
    }
    setAside();
    // Set after giveBack above, which clears it.
    reEdited_ = true;
    if (p_.setReply)
        p_.setReply(std::nullopt);
    if (p_.setText)
        p_.setText(text);
    if (p_.changed)
        p_.changed();
}

bool ChatEdit::giveBackAfterSend()
{
    if (!reEdited_ || !aside_ || s_.editing)
        return false;
    giveBack(true);
    return true;
}

QCoro::Task<bool> ChatEdit::store(QPointer<ChatEdit> self, openim::Message message, QString text)
{
    try {
        auto seqing = self->p_.seqOf(message);
        const qint64 seq = co_await std::move(seqing);
        if (!self)
            co_return false;
        // Without a seq of at least 1 there is nothing to address the edit to on the server.
        if (seq < 1) {
            self->s_.say(t(QStringLiteral("chat.editNotDelivered")));
            co_return false;
        }
        const QString cid = self->s_.cid();
        auto saving = self->p_.saveOnServer(cid, seq, text);
        co_await std::move(saving);
        if (!self)
            co_return false;
        const QString id = message.clientMsgID.value_or(QString());
        if (self->p_.setEdit)
            self->p_.setEdit(id, text);
        co_return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            self->s_.say(t(QStringLiteral("chat.editFailed"), {{QStringLiteral("err"), errText(failure)}}));
    }
    co_return false;
}

QCoro::Task<> ChatEdit::save(openim::Message message, QString text)
{
    QPointer<ChatEdit> self(this);
    // An unchanged text just leaves edit mode, without a server call.
    if (text == im::msg::textOf(message)) {
        stop();
        co_return;
    }
    auto storing = store(self, message, text);
    const bool stored = co_await std::move(storing);
    if (!self || !stored)
        co_return;
    const QString id = message.clientMsgID.value_or(QString());
    // The user may have begun editing another message during the wait; that edit must stay open.
    if (s_.editing && s_.editing->clientMsgID == message.clientMsgID)
        stop();
    s_.timeline().applyEdit(id);
}

QCoro::Task<> ChatEdit::editCaption(openim::Message message)
{
    QPointer<ChatEdit> self(this);
    if (!p_.askCaption)
        co_return;
    const QString caption = im::msg::captionOf(message);
    auto asking = p_.askCaption(caption);
    const std::optional<QString> next = co_await std::move(asking);
    // Nothing is stored when the dialog was cancelled, the caption is unchanged or the page is no
    // longer shown.
    if (!self || !next || *next == caption || !s_.shown())
        co_return;
    auto storing = store(self, message, *next);
    const bool stored = co_await std::move(storing);
    if (!self || !stored)
        co_return;
    s_.timeline().applyEdit(message.clientMsgID.value_or(QString()));
}

} // namespace kesh::ui::chat

#include "moc_chat_edit.cpp"
