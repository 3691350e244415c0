#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/message_records.h"
#include "src/im/reactions/chat_reactions.h"
#include "src/ui/message/message_row.h"

namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

class ChatPageState;

// Reactions on one chat page: polls the newest messages' counts on the
// page's reactions timer, picks from chips, the hover button and the menu
// (shown at once, rolled back with a toast when refused), and the rows'
// counts and reaction flag.
class ChatReactionsPage : public QObject {
    Q_OBJECT
public:
    struct Facts {
        std::function<bool()> disabled;  // the chat has a disabled reason
        std::function<bool()> isChannel; // channels poll nothing here
    };

    ChatReactionsPage(ChatPageState& state, reactions::ChatReactions::Api api, Facts facts, QObject* parent = nullptr);
    // The business API of the IM service.
    static reactions::ChatReactions::Api imApi(im::Im& im);

    reactions::ChatReactions& store() const { return *store_; }
    bool canReact(const openim::Message& message) const;
    QString myEmoji(const openim::Message& message) const;

    // One polling step (the reactions timer).
    QCoro::Task<> refresh();
    // A chip tap, a pick from the emoji menu or the message menu.
    QCoro::Task<> pick(openim::Message message, QString emoji);

    // The chips of a message: its shown emojis with their counts.
    QList<message::ReactionCount> countsOf(const openim::Message& message) const;
    // Makes the page's rows read their chips and reaction flag from here;
    // a change of the reactions draws the rows again.
    void feedRows();

signals:
    void changed();

private:
    ChatPageState& s_;
    Facts facts_;
    reactions::ChatReactions* store_ = nullptr;
};

} // namespace kesh::ui::chat
