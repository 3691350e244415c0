#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/ui/message/message_row.h"

namespace kesh::forward {
class ForwardNames;
}

namespace kesh::ui::chat {

class ChatPageState;

// How a message of a group chat is drawn: as a channel post, under the
// channel's name and picture, with the author's signature.
struct RowPostLook {
    bool asPost = false;
    bool asChannel = false;
    QString sign;
};

// What the chat page draws around each bubble beyond the messages: header
// lines, avatars, failure lines, selection marks, the jump highlight, chips,
// post tails and the actions of service lines. One per page state; rows are
// decorated each time the timeline is drawn.
class ChatRows : public QObject {
    Q_OBJECT
public:
    // Each source is optional: without it its part is not drawn.
    struct Sources {
        // Trusted names of forwarded-from lines.
        QPointer<forward::ForwardNames> forwardNames;
        // The window's width and whether it is in the wide split layout.
        std::function<int()> windowWidth;
        std::function<RowPostLook(const openim::Message&)> postLook;
        // Group record's name and face; the conversation's are the fallback.
        std::function<QString()> groupName;
        std::function<QString()> groupFace;
        // Reaction chips of a message and whether the user may react.
        std::function<QList<message::ReactionCount>(const openim::Message&)> reactions;
        std::function<bool(const openim::Message&)> canReact;
        // A channel post's tail (seq 1 or more).
        std::function<std::shared_ptr<const message::RowPostTail>(const openim::Message&, const RowPostLook&)> postTail;
        // The stored text of one's own revoked message, offered for editing
        // while the chat can be written to.
        std::function<std::optional<QString>(const QString& clientMsgID)> reEditText;
        // The height kept for a live-share invitation's card, none for no card.
        std::function<std::optional<int>(const openim::Message&)> liveCard;
        // The height kept for a pair invitation tip still to be answered (its
        // line with the answer buttons), none for a plain tip line.
        std::function<std::optional<int>(const openim::Message&)> coupleAnswer;
        // The burn countdown beside a bubble, empty for none.
        std::function<QString(const openim::Message&)> burnLabel;
        // The translation shown with the text or caption.
        std::function<std::optional<message::RowTranslation>(const openim::Message&)> translation;
    };

    // The rows of a page state, made on first use; find() only looks.
    static ChatRows& of(ChatPageState& state);
    static ChatRows* find(const ChatPageState& state);

    void setSources(Sources sources);
    const Sources& sources() const { return sources_; }

    // Selection mode: every row shows its mark, a tap toggles the pick.
    void setSelecting(bool on);
    bool selecting() const { return selecting_; }
    void setPicked(QSet<QString> picked);
    const QSet<QString>& picked() const { return picked_; }

    // Adds the page's decorations to the rows drawn from the shown messages.
    void decorate(QList<message::MessageRow>& rows) const;

private:
    explicit ChatRows(ChatPageState& state);
    // A quoted message revoked since is quoted as its revoke notice.
    void requoteRevoked(openim::Message& quoted) const;

    ChatPageState& s_;
    Sources sources_;
    bool selecting_ = false;
    QSet<QString> picked_;
};

} // namespace kesh::ui::chat
