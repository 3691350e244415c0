// Texts and previewed media that the server sends later.
#include "src/api/messages/messages_client.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/scheduled/scheduled.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/message/schedule_time.h"
#include "src/ui/widgets/err_text.h"

namespace kesh::ui::chat {

namespace {

// The content of one scheduled item, uploaded with the hooks it is given: the
// sender may be gone by the time an upload ends.
QCoro::Task<std::pair<qint64, QJsonObject>> scheduleContent(pick::SendItem item, im::UploadFn upload,
                                                            im::VideoProbe video)
{
    // The item is taken by value because the fallback below changes its kind and the coroutine
    // must own it across the uploads. The result pairs a content type number with the uploaded
    // content.
    const QString name = item.name.isEmpty() ? pick::lastSegment(item.path) : item.name;
    if (item.kind == pick::SendKind::video) {
        auto uploading = im::uploadVideoContent(item.path, upload, video);
        const std::optional<QJsonObject> content = co_await std::move(uploading);
        if (content)
            co_return std::pair<qint64, QJsonObject>(104, *content);
        // No thumbnail: the video goes as a file.
        item.kind = pick::SendKind::file;
    }
    // A separate test rather than an else, so that a video turned into a file enters here and
    // comes out as 105 instead of 104.
    if (item.kind == pick::SendKind::file) {
        auto uploading = im::uploadFileContent(item.path, name, upload);
        const QJsonObject file = co_await std::move(uploading);
        co_return std::pair<qint64, QJsonObject>(105, file);
    }
    auto uploading = im::uploadImageContent(item.path, upload);
    const QJsonObject picture = co_await std::move(uploading);
    co_return std::pair<qint64, QJsonObject>(102, picture);
}

} // namespace

// Says whether this kind of chat can schedule at all: a group unless it is a channel, and a
// one-to-one chat by the same rule that offers burn messages.
bool ChatSend::scheduleChat() const
{
    if (isGroup())
        return !(c_.isChannel && c_.isChannel());
    return im::burnOffered(true, c_.peerIsBot && c_.peerIsBot(), false, c_.conversation.userID.value_or(QString()));
}

// Adds the passing states to scheduleChat: nothing is offered while sending is disabled or a
// message is being edited.
bool ChatSend::scheduleOffered() const
{
    return scheduleChat() && !(c_.disabledReason && c_.disabledReason()) && !(c_.editing && c_.editing());
}

void ChatSend::setScheduled(QList<api::ScheduledMsg> list)
{
    // The list is stored before the hook runs, so a listener that reads it back sees the new one.
    scheduled_ = std::move(list);
    if (c_.scheduledChanged)
        c_.scheduledChanged(scheduled_);
}

QCoro::Task<> ChatSend::refreshScheduled()
{
    QPointer<ChatSend> self(this);
    if (!scheduleChat()) {
        // A chat that cannot schedule drops its leftovers, and the hook is not called when there
        // is nothing to clear.
        if (!scheduled_.isEmpty())
            setScheduled({});
        co_return;
    }
    if (!c_.biz)
        co_return;
    try {
        auto listing = c_.biz->messages().scheduledMsgs(c_.conversation.conversationID.value_or(QString()));
        QList<api::ScheduledMsg> list = co_await std::move(listing);
        // The answer may arrive after the chat was closed or hidden; it is then ignored.
        if (self && shown())
            setScheduled(im::sortScheduled(std::move(list)));
    } catch (...) {
        // The old list stays.
    }
}

// Asks for the time, prepares the text, posts it and only then clears the composer, so a cancel or
// failure leaves the user's input in place. The state is checked again after each wait.
QCoro::Task<> ChatSend::scheduleText()
{
    QPointer<ChatSend> self(this);
    const QString text = c_.composerText ? c_.composerText().trimmed() : QString();
    if (text.isEmpty() || !scheduleOffered() || !c_.biz)
        co_return;
    auto asking = p_.askTime(view_);
    const std::optional<QDateTime> at = co_await std::move(asking);
    if (!self || !at || !shown())
        co_return;
    auto translating = outgoingText(text);
    const std::optional<QString> body = co_await std::move(translating);
    if (!self || !body || !shown())
        co_return;
    // Read after the waits, so the draft carries the reply target that is set when posting begins.
    const std::optional<openim::Message> reply = c_.replyTarget ? c_.replyTarget() : std::nullopt;
    // A chat with a burn timer schedules what a direct send would carry.
    const qint64 burn = !isGroup() && c_.burnSeconds ? c_.burnSeconds() : 0;
    const api::ScheduledContent draft = im::textDraft(*body, reply, burn);
    try {
        auto posting = c_.biz->messages().addScheduledMsg(c_.conversation.conversationID.value_or(QString()), *at, draft);
        co_await std::move(posting);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            scheduleFailed(failure);
        co_return;
    }
    if (!self || !shown())
        co_return;
    // Clears the composer only if it still holds the posted text: when "hi" was scheduled and has
    // since become "hi there", the new text stays.
    if (c_.setComposerText && c_.composerText && c_.composerText().trimmed() == text)
        c_.setComposerText(QString());
    const std::optional<openim::Message> now = c_.replyTarget ? c_.replyTarget() : std::nullopt;
    // The reply is cleared only if it is still the same message, so a target chosen during the
    // post survives.
    if (c_.clearReply && reply && now && now->clientMsgID == reply->clientMsgID)
        c_.clearReply();
    scheduledDone(*at);
}

QCoro::Task<> ChatSend::scheduleMedia(QList<pick::SendItem> items, QString caption, QDateTime at)
{
    QPointer<ChatSend> self(this);
    if (!c_.biz)
        co_return;
    // The client, conversation, burn time and hooks are copied up front, so the whole batch uses
    // the same values and an upload under way needs nothing from this object.
    api::BizApi* biz = c_.biz;
    const QString conversationID = c_.conversation.conversationID.value_or(QString());
    const qint64 burn = !isGroup() && c_.burnSeconds ? c_.burnSeconds() : 0;
    const im::UploadFn upload = p_.upload;
    const im::VideoProbe video = p_.video;
    try {
        // Uploads and posts go strictly in item order; a failure leaves what
        // was posted before it scheduled. A closed chat posts nothing more.
        for (qsizetype i = 0; i < items.size() && self; ++i) {
            auto making = scheduleContent(items[i], upload, video);
            const std::pair<qint64, QJsonObject> content = co_await std::move(making);
            if (!self)
                co_return;
            // Only the first item carries the caption: three pictures get the caption, an empty
            // string and an empty string. One content goes in, and its first draft is the one
            // posted.
            const QList<api::ScheduledContent> drafts = im::mediaDrafts({content}, i == 0 ? caption : QString(), burn);
            auto posting = biz->messages().addScheduledMsg(conversationID, at, drafts.first());
            co_await std::move(posting);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            scheduleFailed(failure);
        co_return;
    }
    if (self)
        scheduledDone(at);
}

QCoro::Task<> ChatSend::openScheduledMsgs()
{
    QPointer<ChatSend> self(this);
    if (!shown())
        co_return;
    // The page may call this later than the chat lives, hence the weak pointer instead of this.
    std::function<void(const QList<api::ScheduledMsg>&)> changed = [self](const QList<api::ScheduledMsg>& list) {
        if (self && self->shown())
            self->setScheduled(list);
    };
    auto showing = p_.scheduledMsgsPage(view_, c_.conversation.conversationID.value_or(QString()), changed);
    co_await std::move(showing);
    if (!self)
        co_return;
    // Fetches the list again once the page is done, whether or not it reported a change.
    auto refreshing = refreshScheduled();
    co_await std::move(refreshing);
}

QCoro::Task<> ChatSend::openScheduled()
{
    QPointer<ChatSend> self(this);
    if (!shown())
        co_return;
    const QString draft = c_.composerText ? c_.composerText().trimmed() : QString();
    // Called by the page when the draft was used. It empties the composer only if the text is
    // still that draft, so newer typing is kept.
    std::function<void()> used = [self, draft] {
        if (!self || !self->shown() || draft.isEmpty())
            return;
        const ChatSendContext& c = self->context();
        if (c.setComposerText && c.composerText && c.composerText().trimmed() == draft)
            c.setComposerText(QString());
    };
    auto showing = p_.channelScheduledPage(view_, c_.conversation.groupID.value_or(QString()), draft, used);
    co_await std::move(showing);
}

void ChatSend::scheduleFailed(const std::exception_ptr& failure)
{
    if (!shown())
        return;
    toast(t(QStringLiteral("channels.scheduleFailed"), {{QStringLiteral("err"), errText(failure)}}));
    // A batch can fail after some items were posted, so the list is fetched again here too. The
    // task is not awaited and handles its own errors.
    refreshScheduled();
}

void ChatSend::scheduledDone(const QDateTime& at)
{
    if (!shown())
        return;
    toast(t(QStringLiteral("chat.schedule.done"), {{QStringLiteral("time"), message::scheduleWhenLabel(at)}}));
    refreshScheduled();
}

} // namespace kesh::ui::chat
