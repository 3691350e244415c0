/*
 * Runs the message search of one chat. Typed text waits for a debounce, then runSearch() restarts
 * the pager with it, or clears the pager when the text is empty. Picking a hit or stepping to one
 * passes its ID and seq to show_, which by default jumps the timeline. The field's text and the
 * last query run are kept apart, so submit() can tell a new search from a pick. Views follow
 * through changed(), which also relays the pager's own changes.
 */
#include "src/ui/chat/chat_search.h"

#include <QKeyEvent>

#include "src/api/messages/messages_client.h"
#include "src/im/im.h"
#include "src/ui/chat/chat_jump.h"
#include "src/ui/chat/chat_page_state.h"

namespace kesh::ui::chat {

namespace {

// Gives the pager a valid fetch before the first restart() and ends at once with an empty page.
QCoro::Task<im::search::SearchPage> emptySearchPage(qint64)
{
    co_return im::search::SearchPage{};
}

// The strings are taken by value because the coroutine still needs them after the wait. The Im is
// only pointed to and must outlive the request.
QCoro::Task<im::search::SearchPage> searchPageFromBiz(im::Im* im, QString conversationID, qint64 cursor, QString query)
{
    auto asking = im->biz().messages().searchMessages(conversationID, cursor, QString(), ChatSearch::kSearchPageSize, query);
    const api::MsgPage page = co_await std::move(asking);
    co_return im::search::SearchPage::fromRows(page, conversationID);
}

} // namespace

ChatSearch::ChatSearch(ChatPageState& state, Fetch fetch, im::TimerFactory timers, QObject* parent)
    : QObject(parent), s_(state), fetch_(std::move(fetch))
{
    debounce_ = timers ? timers() : im::qtTimers()();
    finder_ = new im::search::MsgPager(&emptySearchPage, im::search::MsgPager::kDefaultWant, this);
    connect(finder_, &im::search::MsgPager::changed, this, &ChatSearch::changed);
    show_ = [this](QString id, qint64 seq) {
        // A seq of 0 or less means unknown and is passed on as no seq.
        s_.jump().jumpTo(id, seq > 0 ? std::optional<qint64>(seq) : std::nullopt);
    };
}

ChatSearch::~ChatSearch()
{
    // The timer's callback captures this object, so it is stopped before anything is torn down.
    debounce_->stop();
    finder_->dispose();
}

ChatSearch::Fetch ChatSearch::fetchFrom(im::Im* im)
{
    return [im](QString conversationID, qint64 cursor, QString query) {
        return searchPageFromBiz(im, std::move(conversationID), cursor, std::move(query));
    };
}

void ChatSearch::openSearch()
{
    open_ = true;
    emit opened();
    emit focusField();
    emit changed();
}

void ChatSearch::closeSearch()
{
    debounce_->stop();
    field_.clear();
    finder_->clear();
    open_ = false;
    showResults_ = false;
    // Without this reset, searching the same text after reopening would look like a repeat to
    // runSearch() and be dropped.
    query_.clear();
    emit changed();
}

void ChatSearch::textChanged(const QString& text)
{
    field_ = text;
    // The field is read when the timer fires, not when it starts, so the latest text is searched.
    debounce_->start(kSearchDebounceMs, [this] { runSearch(field_.trimmed()); });
}

void ChatSearch::submit()
{
    debounce_->stop();
    const QString typed = field_.trimmed();
    // With "cat" already searched, a field holding "cat " trims to the same query, so the action
    // key picks the selected hit, or hit 0 when none is selected.
    if (typed != query_) {
        runSearch(typed);
        return;
    }
    if (finder_->hitCount() > 0)
        pickResult(finder_->selected() >= 0 ? finder_->selected() : 0);
}

void ChatSearch::runSearch(const QString& query)
{
    if (!s_.shown() || query == query_)
        return;
    query_ = query;
    showResults_ = !query.isEmpty();
    if (query.isEmpty()) {
        finder_->clear();
    } else {
        // The closure keeps its own fetch, chat and query, so later pages belong to the search
        // that began them.
        const Fetch fetch = fetch_;
        const QString cid = s_.cid();
        finder_->restart([fetch, cid, query](qint64 cursor) { return fetch(cid, cursor, query); });
        finder_->more();
    }
    emit changed();
}

void ChatSearch::pickResult(int index)
{
    finder_->select(index);
    showResults_ = false;
    emit dropFocus();
    emit changed();
    const int at = finder_->selected();
    if (at >= 0 && at < finder_->hitCount())
        showRow(finder_->hits()[std::size_t(at)]);
}

QCoro::Task<> ChatSearch::stepOlder()
{
    // The search may be destroyed during the wait, so no member is touched before this pointer is
    // checked.
    QPointer<ChatSearch> self(this);
    showResults_ = false;
    emit changed();
    auto stepping = finder_->older();
    const std::optional<openim::Message> hit = co_await std::move(stepping);
    if (!self)
        co_return;
    showRow(hit);
}

void ChatSearch::stepNewer()
{
    showResults_ = false;
    emit changed();
    showRow(finder_->newer());
}

void ChatSearch::toggleResults()
{
    showResults_ = !showResults_;
    emit changed();
}

void ChatSearch::showRow(const std::optional<openim::Message>& hit)
{
    if (hit && show_)
        show_(hit->clientMsgID.value_or(QString()), hit->seq.value_or(0));
}

bool ChatSearch::key(const QKeyEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    if (open_ && event->key() == Qt::Key_Escape) {
        closeSearch();
        return true;
    }
    // Other modifiers must be absent, so Ctrl+Shift+F is not handled; the keypad flag is ignored.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F && mods == Qt::ControlModifier) {
        openSearch();
        return true;
    }
    return false;
}

} // namespace kesh::ui::chat

#include "moc_chat_search.cpp"
