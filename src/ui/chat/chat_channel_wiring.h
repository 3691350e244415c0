#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/ui/chat/chat_channel.h"

class QWidget;

namespace kesh::im {
class Im;
}

namespace kesh::ui::post {
class SeenMarks;
}

namespace kesh::ui::chat {

class ChatExtras;
class ChatLayout;
class ChatPageState;
class ChatViewport;

// Joins the channel controller to a chat page: the seen marks of the visible
// posts, the sweep after scrolls and list changes, the post tails of the rows
// drawn from the statistics, the taps on the tails (comments, reactions), the
// read-count turn and the page's closing.
class ChatChannelHost : public QObject {
    Q_OBJECT
public:
    // api: none of its calls on test doubles without an IM service.
    ChatChannelHost(QWidget* page, ChatPageState& state, ChatLayout& layout, ChatViewport& viewport,
                    ChatExtras& extras, ChatChannelApi api, QObject* parent = nullptr);
    ~ChatChannelHost() override;

    ChatChannel& channel() const { return *channel_; }
    post::SeenMarks& marks() const { return *marks_; }

    // The seqs of the posts now in the list's visible area.
    QList<qint64> visibleSeqs() const;
    // A post's comment link: the comments route; its closing refreshes the statistics.
    void openComments(const openim::Message& post);
    // The emoji sheet of a post's add button.
    QCoro::Task<> pickPostReaction(qint64 seq);
    // The emoji sheet of a latest comment's like chip (long press, secondary click).
    QCoro::Task<> pickLatestReaction(qint64 seq, QString commentID);

private:
    void joinRows();
    void joinHooks();
    bool onScreen() const;
    std::optional<api::ChannelComment> latestOf(qint64 seq, const QString& commentID) const;

    QPointer<QWidget> page_;
    ChatPageState& s_;
    ChatLayout& layout_;
    ChatExtras& extras_;
    post::SeenMarks* marks_ = nullptr;
    ChatChannel* channel_ = nullptr;
};

} // namespace kesh::ui::chat
