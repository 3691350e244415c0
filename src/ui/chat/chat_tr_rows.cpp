/*
 * Connects the translation state of a chat to its visible rows. A source installed in ChatRows
 * supplies each row's translation block, while viewport signals start automatic translation for
 * rows coming into view and report those that leave. Clicks in the block and menu choices look the
 * message up or receive it, then go to ChatTranslate or the translator. Callbacks that can run
 * late hold a QPointer to the object and check it before use.
 */
#include "src/ui/chat/chat_tr_rows.h"

#include "src/i18n/i18n.h"
#include "src/im/tr.h"
#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/chat_translate.h"
#include "src/ui/chat/chat_viewport.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/widgets/err_text.h"

namespace kesh::ui::chat {

namespace {

// Loading is the fallback. rowTranslation returns before calling this for none, so in practice
// only a loading block reaches the last return.
message::RowTranslation::State rowTrStateOf(TrBlock::Kind kind)
{
    switch (kind) {
    case TrBlock::Kind::failed: return message::RowTranslation::State::failed;
    case TrBlock::Kind::done: return message::RowTranslation::State::done;
    case TrBlock::Kind::none:
    case TrBlock::Kind::loading: break;
    }
    return message::RowTranslation::State::loading;
}

} // namespace

ChatTrRows::ChatTrRows(ChatPageState& state, ChatTranslate& translate, im::Tr& tr, message::TimelineView* list,
                       ChatViewport* viewport, Deps deps, QObject* parent)
    : QObject(parent), s_(state), translate_(&translate), tr_(tr), viewport_(viewport), deps_(std::move(deps))
{
    ChatRows& rows = ChatRows::of(s_);
    // Takes the current sources, replaces just the translation one and sets them back, so the
    // other sources stay as they were installed.
    ChatRows::Sources sources = rows.sources();
    QPointer<ChatTrRows> self(this);
    sources.translation = [self](const openim::Message& m) -> std::optional<message::RowTranslation> {
        return self ? self->rowTranslation(m) : std::nullopt;
    };
    rows.setSources(std::move(sources));

    if (viewport) {
        connect(viewport, &ChatViewport::entered, this, &ChatTrRows::seen);
        connect(viewport, &ChatViewport::left, this, &ChatTrRows::left);
        // Every draw may change what qualifies (the automatic switch, an edit).
        connect(&s_, &ChatPageState::changed, this, [this] {
            if (viewport_)
                seen(viewport_->visible());
        });
    }
    if (list) {
        message::MessageDelegate* delegate = list->messageDelegate();
        connect(delegate, &message::MessageDelegate::translationRetryRequested, this, [this](const QString& id) {
            // The delegate passes only an id, so the message is looked up at click time; a row
            // that has gone from the timeline is ignored.
            const auto m = messageOf(id);
            if (!m || !translate_)
                return;
            // The task is not awaited: a QCoro task keeps running after its handle is dropped.
            auto asking = translate_->translate(*m);
            Q_UNUSED(asking);
        });
        connect(delegate, &message::MessageDelegate::translationFixRequested, this, [this](const QString& id) {
            const auto m = messageOf(id);
            if (!m || !translate_)
                return;
            // The dialog starts from the translation now in force, or from an empty text when the
            // entry is hidden, stale or missing.
            const auto entry = translate_->trOf(*m);
            auto fixing = fixTranslation(*m, entry ? entry->text.value_or(QString()) : QString());
            Q_UNUSED(fixing);
        });
    }
}

// The rows' source holds this only through a guard: rows drawn later show no translation.
ChatTrRows::~ChatTrRows() = default;

std::optional<message::RowTranslation> ChatTrRows::rowTranslation(const openim::Message& m) const
{
    if (!translate_)
        return std::nullopt;
    const TrBlock block = translate_->block(m);
    if (block.kind == TrBlock::Kind::none)
        return std::nullopt;
    message::RowTranslation r;
    r.state = rowTrStateOf(block.kind);
    r.text = block.text;
    r.fixLink = block.fixLink;
    // Holds a text only in "only" mode with a finished translation; in that case block.text is
    // empty, so the translation is carried once, not twice.
    r.only = translate_->trOnly(m);
    return r;
}

bool ChatTrRows::autoQualifies(const openim::Message& m) const
{
    // Combines the chat's automatic switch, the user's own id and the message's facts; the rule
    // itself is in autoTranslates.
    return translate_ && autoTranslates(m, tr_.isAuto(s_.cid()), s_.myID(), translate_->facts(m));
}

std::optional<openim::Message> ChatTrRows::messageOf(const QString& clientMsgID) const
{
    // The timeline index is used directly on s_.messages, so the two must stay in the same order.
    // A negative index means the id is unknown.
    const int at = s_.timeline().indexOf(clientMsgID);
    if (at < 0)
        return std::nullopt;
    return s_.timeline().ed(s_.messages.at(at));
}

void ChatTrRows::seen(const QStringList& keys)
{
    // This runs both when rows enter and after each draw, so the same keys come in repeatedly and
    // the switch is checked again each time.
    if (!translate_ || !s_.shown() || !tr_.isAuto(s_.cid()))
        return;
    const QString target = tr_.target();
    for (const QString& key : keys) {
        const auto m = messageOf(key);
        if (m && autoQualifies(*m))
            tr_.translator().autoTranslate(s_.cid(), translate_->trMsg(*m), target);
    }
}

void ChatTrRows::left(const QStringList& keys)
{
    // Leaves are passed on without checking the automatic switch, so a row that entered while it
    // was on is still reported after it is turned off.
    for (const QString& key : keys)
        tr_.translator().leave(key);
}

QCoro::Task<> ChatTrRows::fixTranslation(openim::Message message, QString text)
{
    // The object may be destroyed while the dialog or the request is pending, so self is checked
    // after each wait before members are touched.
    QPointer<ChatTrRows> self(this);
    if (!deps_.askFix || !deps_.correct)
        co_return;
    auto asking = deps_.askFix(text);
    const std::optional<QString> answer = co_await std::move(asking);
    // Cancelling, an answer of only spaces, or a page no longer shown all end here with nothing
    // sent.
    if (!self || !answer || answer->trimmed().isEmpty() || !s_.shown())
        co_return;
    const QString fix = answer->trimmed();
    const QString id = message.clientMsgID.value_or(QString());
    try {
        auto sending = deps_.correct(s_.cid(), id, message.seq.value_or(0), tr_.target(), fix);
        co_await std::move(sending);
        if (!self)
            co_return;
        // The local translation changes only after the request succeeds; on an exception the old
        // text stays and the error is shown instead.
        tr_.translator().setText(id, fix);
        s_.say(t(QStringLiteral("translate.fixSent")));
    } catch (const std::exception& e) {
        if (self)
            s_.say(errText(e));
    }
}

void ChatTrRows::installMenu(ChatActionSeams& seams)
{
    QPointer<ChatTrRows> self(this);
    // Offers "untranslate" only for a finished, visible translation. A loading, failed or hidden
    // one gives "translate", so choosing "untranslate" and opening the menu again offers
    // "translate".
    seams.translateMenuId = [self](const openim::Message& m) -> std::optional<QString> {
        if (!self || !self->translate_ || !self->translate_->canTranslate(m))
            return std::nullopt;
        const auto entry = self->translate_->trOf(m);
        return entry && entry->state == im::TrState::done ? QStringLiteral("untranslate") : QStringLiteral("translate");
    };
    seams.translate = [self](const openim::Message& m, const QString& id) {
        if (!self || !self->translate_)
            return;
        if (id == QLatin1String("untranslate")) {
            // Hiding needs only the message id. ChatTranslate::trOf treats a hidden entry as none,
            // which also removes the block from the row.
            self->tr_.translator().hide(m.clientMsgID.value_or(QString()));
            return;
        }
        auto asking = self->translate_->translate(m);
        Q_UNUSED(asking);
    };
}

} // namespace kesh::ui::chat

#include "moc_chat_tr_rows.cpp"
