/*
 * Connects a ChatChannel to the parts of a chat page that feed it and draw from it. List changes,
 * scrolls and entering posts all lead to sweepSoon; the sweep then asks back through the facts
 * which posts are visible, and the seen marks answer. In the other direction, rows take their look
 * and tail from the channel's settings and statistics, and taps on a tail become reactions or the
 * comments route. Hooks and callbacks that were already set are kept and run before the ones added
 * here.
 */
#include "src/ui/chat/chat_channel_wiring.h"

#include <QScrollBar>
#include <QWidget>

#include "src/im/channels/channel_book.h"
#include "src/im/channels/post_display.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_read.h"
#include "src/ui/chat/chat_rows.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/chat/chat_viewport.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/post/reaction_picker.h"
#include "src/ui/post/seen_marks.h"

namespace kesh::ui::chat {

// Builds the channel before anything that uses it: the row callbacks, hooks and connections below
// read channel_ without a null check. The facts are lambdas, so role, visibility and time are read
// afresh at each question.
ChatChannelHost::ChatChannelHost(QWidget* page, ChatPageState& state, ChatLayout& layout, ChatViewport& viewport,
                                 ChatExtras& extras, ChatChannelApi api, QObject* parent)
    : QObject(parent), page_(page), s_(state), layout_(layout), extras_(extras), marks_(new post::SeenMarks(this))
{
    ChatChannelFacts facts;
    facts.isChannel = [this] { return extras_.isChannel(); };
    facts.role = [this] { return extras_.role(); };
    facts.onScreen = [this] { return onScreen(); };
    facts.visibleSeqs = [this] { return visibleSeqs(); };
    facts.fillSeqs = [this] { return s_.read().fillSeqs(); };
    facts.now = [this] { return extras_.nowMs(); };
    channel_ = new ChatChannel(s_, std::move(api), std::move(facts), this);

    // A loaded group record that marks a channel brings the channel's settings.
    ChatExtrasDeps& d = extras_.deps();
    // The channel is held through a QPointer because this callback lives in the extras' deps and
    // may be called after the channel has gone. The earlier callback is moved into the capture so
    // that it still runs first.
    d.channelLoaded = [before = d.channelLoaded, ch = QPointer<ChatChannel>(channel_)](openim::GroupInfo group) {
        if (before)
            before(group);
        if (ch) {
            auto loading = ch->loadChannel();
            Q_UNUSED(loading);
        }
    };
    // Every visible channel post registers with the seen marks.
    viewport.trackPosts(marks_, [this](const message::MessageRow& row) -> qint64 {
        // Rows that are not channel posts give 0, and so does a post without a seq. The channel
        // question is settled here, which is why postLook below is simply passed true.
        if (row.kind != message::MessageRow::Kind::Message || !extras_.isChannel())
            return 0;
        const channels::PostLook look = channels::postLook(row.message, channel_->info(), true);
        return look.asPost ? row.message.seq.value_or(0) : 0;
    });
    connect(&viewport, &ChatViewport::entered, this, [this] { channel_->sweepSoon(); });
    if (message::TimelineView* list = layout_.list())
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { channel_->sweepSoon(); });
    // Returns true when the page is a channel and the turn has been taken as a statistics refresh,
    // and false to leave it to the caller. The refresh is not forced, so frequent turns stay
    // within its quiet time.
    s_.read().channelTurn = [this] {
        if (!extras_.isChannel())
            return false;
        auto refreshing = channel_->refresh(false);
        Q_UNUSED(refreshing);
        return true;
    };
    joinRows();
    joinHooks();
}

ChatChannelHost::~ChatChannelHost()
{
    // The function captures this and is stored in an object reached through the page state, so it
    // must not stay behind after the host.
    s_.read().channelTurn = nullptr;
}

bool ChatChannelHost::onScreen() const
{
    return s_.inFront() && page_ && page_->isVisible();
}

QList<qint64> ChatChannelHost::visibleSeqs() const
{
    QList<qint64> seqs;
    message::TimelineView* list = layout_.list();
    // A hidden or zero-sized list shows no posts, so none are reported as seen.
    if (!list || !list->isVisible() || list->viewport()->size().isEmpty())
        return seqs;
    // The viewport's rectangle is mapped to global coordinates before the marks are swept against
    // it.
    const QRect area(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
    marks_->sweep(area, [&seqs](qint64 seq) { seqs.append(seq); });
    return seqs;
}

void ChatChannelHost::joinRows()
{
    ChatRows& rows = ChatRows::of(s_);
    // The current sources are taken, two of them replaced and the whole set put back, so the other
    // sources stay as they were.
    ChatRows::Sources sources = rows.sources();
    sources.postLook = [this](const openim::Message& m) {
        const channels::PostLook look = channels::postLook(m, channel_->info(), extras_.isChannel());
        return RowPostLook{look.asPost, look.asChannel, look.signature};
    };
    sources.postTail = [this](const openim::Message& m,
                              const RowPostLook& look) -> std::shared_ptr<const message::RowPostTail> {
        const qint64 seq = m.seq.value_or(0);
        auto tail = std::make_shared<message::RowPostTail>();
        tail->input.stat = channel_->statOf(seq);
        tail->input.tail = channels::postTail(channel_->info(), tail->input.stat);
        tail->input.signature = look.sign;
        // No tail action answers while messages are being selected.
        tail->input.canOpenComments = !s_.selecting;
        // Members react to sent posts; a subscriber's closed composer does not stop it.
        tail->input.canReactPost = extras_.role() > 0 && !s_.selecting && m.status.value_or(0) == 2 && seq > 0 &&
                                   m.contentType.value_or(0) < 1000;
        tail->input.canReactLatest = tail->input.canReactPost;
        // Packs the two flags below the channel's version so that a change in any of them gives a
        // new number. Version 5 with both flags set gives 5 * 4 + 2 + 1 = 23; starting a selection
        // clears both and gives 20; version 6 starts at 24. canReactLatest needs no bit, being
        // equal to canReactPost.
        tail->version = channel_->version() * 4 + (tail->input.canReactPost ? 2 : 0) + (tail->input.canOpenComments ? 1 : 0);
        return tail;
    };
    rows.setSources(std::move(sources));

    message::TimelineView* list = layout_.list();
    if (!list)
        return;
    connect(list->messageDelegate(), &message::MessageDelegate::postTailActivated, this,
            [this, list](const QString& id, const post::PostTailHit& hit) {
                // The hit names the message by ID, so its place is looked up at the moment of the
                // tap. A message no longer in the timeline is ignored.
                const int at = s_.timeline().indexOf(id);
                if (at < 0 || s_.selecting)
                    return;
                const openim::Message post = s_.messages[at];
                const qint64 seq = post.seq.value_or(0);
                switch (hit.kind) {
                case post::PostTailHit::Kind::OpenComments: openComments(post); return;
                case post::PostTailHit::Kind::ReactPost: {
                    auto reacting = channel_->reactPost(seq, hit.emoji);
                    Q_UNUSED(reacting);
                    return;
                }
                case post::PostTailHit::Kind::AddReaction: {
                    auto picking = pickPostReaction(seq);
                    Q_UNUSED(picking);
                    return;
                }
                case post::PostTailHit::Kind::ReactComment:
                    // The hit carries only the comment's ID; the reactions to start from come from
                    // the held statistics. If a refresh has dropped the comment, the tap does
                    // nothing.
                    if (const std::optional<api::ChannelComment> c = latestOf(seq, hit.commentID)) {
                        auto reacting = channel_->reactLatest(seq, *c, hit.emoji);
                        Q_UNUSED(reacting);
                    }
                    return;
                case post::PostTailHit::Kind::PickComment: {
                    // The row decides whether latest comments take reactions now.
                    const message::TimelineModel* model = list->timeline();
                    const message::MessageRow* row = model ? model->rowAt(model->indexOf(id)) : nullptr;
                    if (!row || !row->decor.postTail || !row->decor.postTail->input.canReactLatest)
                        return;
                    auto picking = pickLatestReaction(seq, hit.commentID);
                    Q_UNUSED(picking);
                    return;
                }
                default: return;
                }
            });
}

std::optional<api::ChannelComment> ChatChannelHost::latestOf(qint64 seq, const QString& commentID) const
{
    const std::optional<api::ChannelStat> stat = channel_->statOf(seq);
    if (stat)
        for (const api::ChannelComment& c : stat->latest)
            if (c.id == commentID)
                return c;
    return std::nullopt;
}

void ChatChannelHost::joinHooks()
{
    ChatHooks& hooks = s_.hooks;
    hooks.rowsChanged = [this, before = hooks.rowsChanged](ChatPageState& state) {
        if (before)
            before(state);
        channel_->sweepSoon();
    };
    // The earlier hook runs while the channel is still open; close() then sends the views the
    // batcher holds.
    hooks.closing = [this, before = hooks.closing](ChatPageState& state) {
        if (before)
            before(state);
        channel_->close();
    };
}

void ChatChannelHost::openComments(const openim::Message& post)
{
    if (!s_.hooks.openComments || !s_.groupID())
        return;
    ChatCommentsRoute route;
    route.groupID = *s_.groupID();
    route.seq = post.seq.value_or(0);
    route.post = post;
    route.stat = channel_->statOf(route.seq);
    route.channelName = extras_.groupName();
    route.channelFace = extras_.groupFace();
    // The page may close before the comments do, hence the weak pointer. The refresh is forced
    // because the post's statistics are usually known already, and the quiet time would otherwise
    // hold back the new comment count.
    route.closed = [ch = QPointer<ChatChannel>(channel_)] {
        if (!ch)
            return;
        auto refreshing = ch->refresh(true);
        Q_UNUSED(refreshing);
    };
    s_.hooks.openComments(s_, route);
}

// The sheet is opened with one's present reaction, or that of an empty statistic if none is held.
// No emoji comes back when nothing was picked, and the host may have gone while the sheet was
// open, so both are checked before reacting.
QCoro::Task<> ChatChannelHost::pickPostReaction(qint64 seq)
{
    QPointer<ChatChannelHost> self(this);
    if (!page_)
        co_return;
    const QString mine = channel_->statOf(seq).value_or(api::ChannelStat{}).reactions.mine;
    auto picking = post::pickReaction(page_, mine);
    const std::optional<QString> emoji = co_await std::move(picking);
    if (!self || !emoji)
        co_return;
    auto reacting = channel_->reactPost(seq, *emoji);
    co_await std::move(reacting);
}

QCoro::Task<> ChatChannelHost::pickLatestReaction(qint64 seq, QString commentID)
{
    QPointer<ChatChannelHost> self(this);
    const std::optional<api::ChannelComment> held = latestOf(seq, commentID);
    if (!page_ || !held)
        co_return;
    auto picking = post::pickReaction(page_, held->reactions.mine);
    const std::optional<QString> emoji = co_await std::move(picking);
    // Selection may have started while the sheet was open, so it is checked again here.
    if (!self || !emoji || s_.selecting)
        co_return;
    // The comment as held now: its reactions may have moved while the sheet was open.
    const std::optional<api::ChannelComment> now = latestOf(seq, commentID);
    if (!now)
        co_return;
    auto reacting = channel_->reactLatest(seq, *now, *emoji);
    co_await std::move(reacting);
}

} // namespace kesh::ui::chat

#include "moc_chat_channel_wiring.cpp"
