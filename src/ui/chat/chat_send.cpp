/*
 * Builds text, picture, video, file, voice, sticker and command messages and hands them to send(),
 * which shows the row, submits it to the outbox and then updates the row with the result. Picked
 * media pass through preview and sendPicked to the sender for their kind. The steps share the page
 * hooks in c_ and the platform functions in p_. The page can close during a wait, so a coroutine
 * that goes on to use members afterwards holds a QPointer to this object and checks it first.
 */
#include "src/ui/chat/chat_send.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "openim/client/message_manager.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/ex_json.h"
#include "src/im/outbox/outbox.h"
#include "src/im/outbox/send_each.h"
#include "src/im/stickers/sticker_suggest.h"
#include "src/im/upload/video_probe.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"
#include "src/session/session_store.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"
#include "src/util/text_util.h"
#include "src/util/worker.h"

namespace kesh::ui::chat {

namespace {

const QString kAtAll = QStringLiteral("AtAllTag");
const QString kRecentKey = QStringLiteral("stickerRecent");

// Reads a getter hook that the page may have left unset. Without an explicit fallback the result
// is a default-constructed T, such as an empty string or an empty optional.
template <typename T>
T get(const std::function<T()>& f, T otherwise = T())
{
    return f ? f() : otherwise;
}

QString exOf(const openim::Message& m)
{
    return m.ex.value_or(QString());
}

// ex with the caption, or "once" for view-once media (no caption then).
void placeCaption(openim::Message& m, const QString& caption, bool once)
{
    if (once) {
        m.ex = im::exWithOnce(exOf(m));
        return;
    }
    // No result from exWithCaption leaves the message's ex as it was.
    if (const std::optional<QString> ex = im::msg::exWithCaption(m.ex, caption))
        m.ex = *ex;
}

} // namespace

// filled() supplies the missing platform functions, so p_ members are called here without a check.
// view_ is read from c_ because context has already been moved from, which works only while c_ is
// declared before view_.
ChatSend::ChatSend(ChatSendContext context, ChatSendPlatform platform, QObject* parent)
    : QObject(parent), c_(std::move(context)), p_(platform.filled()), view_(c_.view)
{
}

ChatSend::~ChatSend() = default;

void ChatSend::toast(const QString& text) const
{
    // With the page gone, the text is dropped, even if a toast hook is set.
    if (!shown())
        return;
    if (c_.toast)
        c_.toast(text);
    else
        ui::toast(view_, text);
}

void ChatSend::cannotSend(const std::exception_ptr& failure) const
{
    toast(t(QStringLiteral("app.chat.chatPage.cannotSend"), {{QStringLiteral("err"), errText(failure)}}));
}

openim::MessageManager& ChatSend::builders() const
{
    // The exception surfaces in the calling coroutine. buildOrSay, sendText and sendPicked catch
    // it and show it as a toast.
    if (!c_.messages)
        throw std::runtime_error("no message builder");
    return *c_.messages;
}

// Turns a failed build, including a missing builder, into a toast and an empty result, so callers
// need to test only for a message and for their own survival.
QCoro::Task<std::optional<openim::Message>> ChatSend::buildOrSay(
    std::function<QCoro::Task<openim::Message>(openim::MessageManager&)> make)
{
    QPointer<ChatSend> self(this);
    std::exception_ptr failure;
    try {
        auto building = make(builders());
        openim::Message m = co_await std::move(building);
        co_return m;
    } catch (...) {
        failure = std::current_exception();
    }
    // This object may have been destroyed while the build was awaited, and then there is nobody to
    // tell.
    if (self)
        cannotSend(failure);
    co_return std::nullopt;
}

// Also shows the "connecting" toast when it returns true, so call it once per user action. An
// unset ready hook counts as not ready.
bool ChatSend::notReady()
{
    if (get(c_.ready, false))
        return false;
    toast(t(QStringLiteral("app.chat.chatPage.connecting")));
    return true;
}

bool ChatSend::isGroup() const
{
    return !c_.conversation.groupID.value_or(QString()).isEmpty();
}

// A non-empty groupID wins over userID, so at most one of peer() and group() has a value. If both
// ids are empty, both give none.
std::optional<QString> ChatSend::peer() const
{
    if (isGroup())
        return std::nullopt;
    const QString id = c_.conversation.userID.value_or(QString());
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::optional<QString> ChatSend::group() const
{
    return isGroup() ? c_.conversation.groupID : std::nullopt;
}

// A missing path or a directory gives 0, so callers cannot tell these from an empty file by size
// alone.
qint64 ChatSend::sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

bool ChatSend::stickerChat() const
{
    return im::stickerChat(get(c_.peerIsBot, false), isGroup(), c_.conversation.userID.value_or(QString()));
}

// The row is put in the list before the submit, so the user sees it while the outbox works. A
// submit that throws ends up on the row and is not passed on to the caller.
QCoro::Task<> ChatSend::send(openim::Message message)
{
    QPointer<ChatSend> self(this);
    im::Outbox* box = c_.outbox;
    // Kept unchanged for the failure path, which uses it to ask the outbox for its current version
    // again.
    const openim::Message passed = message;
    openim::Message m = box ? box->current(message) : message;
    m.status = 1;
    if (m.sendID.value_or(QString()).isEmpty())
        m.sendID = c_.selfID;
    // Times already present are kept. createTime must be settled first because sendTime copies it:
    // with neither set and a clock of 1000 both become 1000, while a createTime of 500 and a
    // sendTime of 0 give 500 for both.
    if (!m.createTime || *m.createTime == 0)
        m.createTime = p_.nowMs();
    if (!m.sendTime || *m.sendTime == 0)
        m.sendTime = m.createTime;
    const QString id = m.clientMsgID.value_or(QString());
    // Clears the reason left by an earlier failure under this id, so a new attempt does not start
    // with the old error.
    if (c_.setFailReason)
        c_.setFailReason(id, std::nullopt);
    if (c_.upsert)
        c_.upsert(m);
    if (c_.scrollToNewest)
        c_.scrollToNewest();
    if (!box)
        co_return;

    std::optional<openim::Message> copy;
    std::exception_ptr failure;
    try {
        auto submitting = box->submit(m, peer(), group());
        copy = co_await std::move(submitting);
    } catch (...) {
        failure = std::current_exception();
    }
    // The wait may have outlived this object or the page, and the hooks below act on the page.
    if (!self || !shown())
        co_return;
    if (failure) {
        // Asked again after the wait instead of reusing m, and the id is taken from this version
        // too, as the outbox may hold a changed message by now.
        openim::Message failed = box->current(passed);
        failed.status = 3;
        const QString failedID = failed.clientMsgID.value_or(QString());
        // Stored before the upsert, so the reason is in place when the row is updated. A failure
        // without a known reason leaves it cleared.
        if (const std::optional<QString> reason = im::Outbox::failReasonOf(failure); reason && c_.setFailReason)
            c_.setFailReason(failedID, tServer(*reason));
        // A row that has left the list during the wait is not brought back by its failure. Without
        // a hasMessage hook the failed version is not shown at all.
        if (c_.upsert && c_.hasMessage && c_.hasMessage(failedID))
            c_.upsert(failed);
        co_return;
    }
    // Neither a copy nor a failure: the row stays as it was first inserted.
    if (!copy)
        co_return;
    if (c_.upsert)
        c_.upsert(*copy);
    if (c_.cacheSoon)
        c_.cacheSoon();
    if (isGroup() && c_.readsSoon)
        c_.readsSoon();
}

// An empty optional from the hook means that nothing should go out, and sendText then stops with
// the composer untouched.
QCoro::Task<std::optional<QString>> ChatSend::outgoingText(QString text)
{
    if (!c_.outgoingText)
        co_return text;
    auto translating = c_.outgoingText(text);
    co_return co_await std::move(translating);
}

// Sends the composer's text, or saves it as an edit. The empty check comes before notReady, so an
// empty composer shows no "connecting" toast.
QCoro::Task<> ChatSend::sendText()
{
    QPointer<ChatSend> self(this);
    const QString text = get(c_.composerText).trimmed();
    if (text.isEmpty())
        co_return;
    if (notReady())
        co_return;
    // While a message is being edited the text goes to saveEdit and no new message is made, even
    // if that hook is unset.
    if (get(c_.editing, false)) {
        if (c_.saveEdit)
            c_.saveEdit(text);
        co_return;
    }
    auto translating = outgoingText(text);
    const std::optional<QString> body = co_await std::move(translating);
    if (!self || !body)
        co_return;

    QStringList at;
    // Mentions are taken from the outgoing text, not the typed one, and only in groups that are
    // not channels. The last argument is true from role 60 up: 60 passes, 59 does not, and an
    // unset role counts as 0.
    if (isGroup() && !get(c_.isChannel, false))
        at = parseAt(*body, get(c_.mentions), get(c_.role, 0) >= 60);
    // Read once here, so the quote stays the same even if the user picks another reply target
    // during the build.
    const std::optional<openim::Message> reply = get(c_.replyTarget);

    // The composer and the reply bar are cleared only once the message exists:
    // a builder that fails leaves both for another try.
    openim::Message message;
    try {
        openim::MessageManager& messages = builders();
        // Mentions are tested before the reply because the at-message can carry the quote too;
        // testing the reply first would lose the mentions.
        if (!at.isEmpty()) {
            const QHash<QString, QString> names = get(c_.mentions);
            QList<openim::AtUserInfo> infos;
            for (const QString& id : at) {
                openim::AtUserInfo info;
                info.atUserID = id;
                // The everyone tag gets a translated name instead of a lookup. An id missing from
                // the mentions gives an empty nickname.
                info.groupNickname = id == kAtAll ? t(QStringLiteral("app.chat.chatPage.everyone")) : names.value(id);
                infos << info;
            }
            openim::Opt<openim::Message> quote;
            if (reply)
                quote = *reply;
            auto building = messages.createTextAtMessage(*body, at, infos, quote);
            message = co_await std::move(building);
        } else if (reply) {
            auto building = messages.createQuoteMessage(*body, *reply);
            message = co_await std::move(building);
        } else {
            auto building = messages.createTextMessage(*body);
            message = co_await std::move(building);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            cannotSend(failure);
        co_return;
    }
    if (!self)
        co_return;
    // Both sides are compared trimmed: if "hi" was sent, a composer holding " hi " is cleared, but
    // "hi there" is kept.
    if (shown()) {
        // Text typed while the message was being built stays.
        if (c_.setComposerText && get(c_.composerText).trimmed() == text)
            c_.setComposerText(QString());
        // The reply bar is cleared only if it still points at the quoted message; a target chosen
        // during the build stays.
        const std::optional<openim::Message> now = get(c_.replyTarget);
        if (c_.clearReply && reply && now && now->clientMsgID == reply->clientMsgID)
            c_.clearReply();
    }
    // Comes after the clearing, so the composer is free again without waiting for the outbox.
    auto sending = send(message);
    co_await std::move(sending);
}

// True means the message was handed to send(), not that it was delivered, since a failed submit is
// shown on the row. Builder exceptions escape, as in sendVideo and sendFile, so a direct caller
// has to catch them; sendPicked does.
QCoro::Task<bool> ChatSend::sendImage(QString path, QString caption, bool once)
{
    QPointer<ChatSend> self(this);
    if (const std::optional<QString> refusal = media::checkSize(QStringLiteral("image"), sizeOf(path))) {
        toast(*refusal);
        co_return false;
    }
    auto building = builders().createImageMessageFromFullPath(path);
    openim::Message m = co_await std::move(building);
    if (!self)
        co_return false;
    placeCaption(m, caption, once);
    auto sending = send(m);
    co_await std::move(sending);
    co_return true;
}

// Making the thumbnail doubles as the test of whether the video can be read. If that fails, the
// video goes out as a plain file or is refused with a toast, depending on fallBackToFile.
QCoro::Task<bool> ChatSend::sendVideo(QString path, QString caption, bool once, bool fallBackToFile)
{
    QPointer<ChatSend> self(this);
    if (const std::optional<QString> refusal = media::checkSize(QStringLiteral("video"), sizeOf(path))) {
        toast(*refusal);
        co_return false;
    }
    const QString thumb = media::tempPath(QStringLiteral("jpg"));
    bool made = false;
    try {
        auto thumbnailing = p_.video.thumbnail(path, thumb);
        made = co_await std::move(thumbnailing);
    } catch (...) {
        // A probe that throws is treated like one that returns false, so the fallback below still
        // applies.
        made = false;
    }
    if (!self)
        co_return false;
    if (!made) {
        if (fallBackToFile) {
            // sendFile has no view-once option, so a caller that passes once should not allow this
            // fallback.
            auto asFile = sendFile(path, pick::lastSegment(path), caption);
            co_return co_await std::move(asFile);
        }
        toast(t(QStringLiteral("app.chat.chatPage.videoUnreadable")));
        co_return false;
    }
    auto reading = p_.video.seconds(path);
    const qint64 seconds = co_await std::move(reading);
    if (!self)
        co_return false;
    auto building = builders().createVideoMessageFromFullPath(path, im::videoTypeOf(path), seconds, thumb);
    openim::Message m = co_await std::move(building);
    if (!self)
        co_return false;
    placeCaption(m, caption, once);
    auto sending = send(m);
    co_await std::move(sending);
    co_return true;
}

QCoro::Task<bool> ChatSend::sendFile(QString path, QString name, QString caption)
{
    QPointer<ChatSend> self(this);
    if (const std::optional<QString> refusal = media::checkSize(QStringLiteral("file"), sizeOf(path))) {
        toast(*refusal);
        co_return false;
    }
    auto building = builders().createFileMessageFromFullPath(path, name);
    openim::Message m = co_await std::move(building);
    if (!self)
        co_return false;
    // Files are sent with once fixed to false, so their caption is kept.
    placeCaption(m, caption, false);
    auto sending = send(m);
    co_await std::move(sending);
    co_return true;
}

// Writes the edited picture to a new temporary file and returns its path, leaving the original
// alone. None covers an unreadable file, a cancelled edit, a failed write and a closed page; only
// an editor that throws shows a toast.
QCoro::Task<std::optional<QString>> ChatSend::markUp(QString path)
{
    QPointer<ChatSend> self(this);
    auto reading = readFileOnWorker(path);
    const std::optional<QByteArray> read = co_await std::move(reading);
    if (!self || !read || !shown())
        co_return std::nullopt;
    const QByteArray bytes = *read;
    std::optional<QByteArray> edited;
    try {
        auto editing = p_.editImage(view_, bytes);
        edited = co_await std::move(editing);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            cannotSend(failure);
        co_return std::nullopt;
    }
    if (!self || !edited)
        co_return std::nullopt;
    const QString out = media::tempPath(QStringLiteral("png"));
    QFile target(out);
    // A write that reports fewer bytes than the edited picture has counts as a failure, just like
    // a file that cannot be opened.
    if (!target.open(QIODevice::WriteOnly) || target.write(*edited) != edited->size())
        co_return std::nullopt;
    co_return out;
}

// Picks the sender for the item's kind and is the one place where their exceptions become a toast,
// with false as the result.
QCoro::Task<bool> ChatSend::sendPicked(pick::SendItem item, QString caption, bool once)
{
    QPointer<ChatSend> self(this);
    try {
        switch (item.kind) {
        case pick::SendKind::file: {
            // An item without a name is sent under the last segment of its path.
            auto sending = sendFile(item.path, item.name.isEmpty() ? pick::lastSegment(item.path) : item.name, caption);
            co_return co_await std::move(sending);
        }
        case pick::SendKind::video: {
            // The fallback is allowed only when once is false, so an unreadable view-once video is
            // refused rather than sent as an ordinary file.
            auto sending = sendVideo(item.path, caption, once, !once);
            co_return co_await std::move(sending);
        }
        case pick::SendKind::image: {
            auto sending = sendImage(item.path, caption, once);
            co_return co_await std::move(sending);
        }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            cannotSend(failure);
    }
    co_return false;
}

// Runs the picked items through the preview, then either schedules them or sends them now. Closing
// the preview without a choice leaves the composer as it was.
QCoro::Task<> ChatSend::preview(QList<pick::SendItem> items, bool once)
{
    QPointer<ChatSend> self(this);
    if (items.isEmpty() || !shown())
        co_return;
    auto turning = p_.upright(items);
    items = co_await std::move(turning);
    if (!self || !shown())
        co_return;
    // The composer's text is offered as the caption. View-once media take no caption, and during
    // an edit the composer holds the edited message's text, so both start empty.
    const QString seed = once || get(c_.editing, false) ? QString() : get(c_.composerText).trimmed();
    pick::SendPreviewOptions options;
    options.captionOffered = !once;
    options.scheduleOffered = !once && scheduleOffered();
    options.captionSeed = seed;
    options.markUp = [self](QString path) -> QCoro::Task<std::optional<QString>> {
        // The inner lambda captures nothing and takes its values as parameters, which are copied
        // into the coroutine frame. A coroutine lambda with captures would read them from the
        // closure object, which may be gone after a suspension.
        return [](QPointer<ChatSend> s, QString p) -> QCoro::Task<std::optional<QString>> {
            if (!s)
                co_return std::nullopt;
            auto marking = s->markUp(p);
            co_return co_await std::move(marking);
        }(self, std::move(path));
    };
    options.askTime = p_.askTime;
    auto asking = p_.preview(view_, items, options);
    const std::optional<pick::SendChoice> choice = co_await std::move(asking);
    if (!self || !choice || !shown())
        co_return;
    // The text has moved into the caption, so it is cleared to keep it from being sent a second
    // time. With an empty seed the composer is not touched.
    if (!seed.isEmpty() && c_.setComposerText)
        c_.setComposerText(QString());
    // A chosen time hands over the whole selection to scheduleMedia, and nothing is sent now.
    if (choice->scheduledAt) {
        auto scheduling = scheduleMedia(choice->items, choice->caption, *choice->scheduledAt);
        co_await std::move(scheduling);
        co_return;
    }
    // Uses the same pattern as markUp above: self, item, caption and once travel as parameters,
    // and a step that starts after this object is gone returns false.
    std::function<QCoro::Task<bool>(pick::SendItem, QString)> step = [self, once](pick::SendItem item, QString caption) {
        return [](QPointer<ChatSend> s, pick::SendItem i, QString c, bool o) -> QCoro::Task<bool> {
            if (!s)
                co_return false;
            auto sending = s->sendPicked(std::move(i), std::move(c), o);
            co_return co_await std::move(sending);
        }(self, std::move(item), std::move(caption), once);
    };
    auto all = im::sendEach<pick::SendItem>(choice->items, choice->caption, step);
    co_await std::move(all);
}

// Readiness and size are checked before the build, so a refused recording never reaches the
// builder.
QCoro::Task<> ChatSend::sendVoice(QString path, qint64 seconds)
{
    QPointer<ChatSend> self(this);
    if (notReady())
        co_return;
    if (const std::optional<QString> refusal = media::checkSize(QStringLiteral("voice"), sizeOf(path))) {
        toast(*refusal);
        co_return;
    }
    auto building = buildOrSay([path, seconds](openim::MessageManager& messages) {
        return messages.createSoundMessageFromFullPath(path, seconds);
    });
    const std::optional<openim::Message> m = co_await std::move(building);
    if (!self || !m)
        co_return;
    auto sending = send(*m);
    co_await std::move(sending);
}

// A sticker travels as a text message whose ex carries the sticker data. A disabled chat stops it
// without a toast from here.
QCoro::Task<> ChatSend::sendSticker(im::Sticker sticker)
{
    QPointer<ChatSend> self(this);
    if (notReady() || get(c_.disabledReason))
        co_return;
    auto building = buildOrSay([text = im::stickerText(sticker.id)](openim::MessageManager& messages) {
        return messages.createTextMessage(text);
    });
    std::optional<openim::Message> built = co_await std::move(building);
    if (!self || !built)
        co_return;
    openim::Message m = std::move(*built);
    // Built on the ex that the builder returned, so this has to follow the build.
    m.ex = im::exWithSticker(exOf(m), sticker);
    // The recent list is saved before the send, and without a store this step is skipped. Saving
    // is another wait, hence the second check of self.
    if (c_.store) {
        const QString recent = im::pushRecent(c_.store->getString(kRecentKey), sticker);
        auto writing = c_.store->setString(kRecentKey, recent);
        co_await std::move(writing);
        if (!self)
            co_return;
    }
    // Follows the write, so the page redraws with the updated recent stickers.
    if (shown() && c_.rebuild)
        c_.rebuild();
    auto sending = send(m);
    co_await std::move(sending);
}

// Sends the text exactly as given: no trimming, no outgoingText hook, no mentions and no quote.
// The composer and the reply bar are not touched.
QCoro::Task<> ChatSend::sendCommand(QString text)
{
    QPointer<ChatSend> self(this);
    if (notReady())
        co_return;
    auto building = buildOrSay([text](openim::MessageManager& messages) { return messages.createTextMessage(text); });
    const std::optional<openim::Message> m = co_await std::move(building);
    if (!self || !m)
        co_return;
    auto sending = send(*m);
    co_await std::move(sending);
}

} // namespace kesh::ui::chat

#include "moc_chat_send.cpp"
