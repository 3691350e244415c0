#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/im/im_timer.h"
#include "src/ui/chat/chat_jump_request.h"

namespace kesh::ui::chat {

class ChatPageState;

// Brings a message of the chat into view: pages back through the history
// until it is loaded, within a page budget, then scrolls it to the centre
// and tints it for a moment. A newer jump, the cancel action or closing the
// page makes a running jump void.
class ChatJump : public QObject {
    Q_OBJECT
public:
    static constexpr int kHighlightMs = 1600;
    static constexpr int kPageWithoutSeq = 40;
    static constexpr int kPageWithSeq = 100;

    // Scrolls the row of a message to the centre; false when it has no row.
    using Scroller = std::function<bool(const QString& clientMsgID)>;
    // Whether the page's route is the current one.
    using Current = std::function<bool()>;

    explicit ChatJump(ChatPageState& state);
    ~ChatJump() override;

    void setScroller(Scroller scroller) { scroller_ = std::move(scroller); }
    void setCurrent(Current current) { current_ = std::move(current); }

    // True when shown, false when it could not be (a toast says why), none
    // when a newer jump, the cancel action or the closing made it void.
    QCoro::Task<std::optional<bool>> jumpTo(std::optional<QString> clientMsgID, std::optional<qint64> seq);
    // Takes the pending request when it is for this chat and the page is ready.
    void takeJump();
    // The locating pill's cancel action.
    void cancel();
    // Whether the loaded history is already older than the wanted seq.
    bool passed(std::optional<qint64> seq) const;
    void listen();
    void close();

private:
    ChatPageState& s_;
    Scroller scroller_;
    Current current_;
    std::unique_ptr<im::Timer> highlightTimer_;
};

} // namespace kesh::ui::chat
