#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/im_timer.h"
#include "src/im/search/msg_pager.h"

class QKeyEvent;

namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

class ChatPageState;

// Searching the chat's messages on the server: the debounced query, the
// pager of hits (newest first) and the moves between them, each of which
// jumps the timeline to its message.
class ChatSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int kSearchDebounceMs = 350;
    static constexpr int kSearchPageSize = 30;

    // A page of hits before a cursor (0: from the newest).
    using Fetch = std::function<QCoro::Task<im::search::SearchPage>(QString conversationID, qint64 cursor, QString query)>;
    // Brings a hit into view (the page's jump).
    using Show = std::function<void(QString clientMsgID, qint64 seq)>;

    ChatSearch(ChatPageState& state, Fetch fetch, im::TimerFactory timers = {}, QObject* parent = nullptr);
    ~ChatSearch() override;
    // The business API's search of the IM service.
    static Fetch fetchFrom(im::Im* im);

    void setShow(Show show) { show_ = std::move(show); }
    void setFetch(Fetch fetch) { fetch_ = std::move(fetch); }

    bool isOpen() const { return open_; }
    bool showResults() const { return showResults_; }
    QString query() const { return query_; }
    QString fieldText() const { return field_; }
    im::search::MsgPager& finder() const { return *finder_; }

    void openSearch();
    void closeSearch();
    // The field's text changed: a search of the trimmed text 350 ms later.
    void textChanged(const QString& text);
    // The field's action key.
    void submit();
    void runSearch(const QString& query);
    void pickResult(int index);
    QCoro::Task<> stepOlder();
    void stepNewer();
    void toggleResults();
    // Ctrl+F opens (or refocuses), Escape closes while open; true when handled.
    bool key(const QKeyEvent* event);

signals:
    void changed();
    // The search opened: selection mode ends and the field takes the focus.
    void opened();
    void focusField();
    // A hit was chosen: the focus leaves the field.
    void dropFocus();

private:
    void showRow(const std::optional<openim::Message>& hit);

    ChatPageState& s_;
    Fetch fetch_;
    Show show_;
    std::unique_ptr<im::Timer> debounce_;
    im::search::MsgPager* finder_ = nullptr;
    bool open_ = false;
    bool showResults_ = false;
    QString query_;
    QString field_;
};

} // namespace kesh::ui::chat
