#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/message_records.h"
#include "src/api/messages/message_records.h"
#include "src/ui/chat/chat_page_deps.h"
#include "src/ui/chat/chat_page_hooks.h"

namespace kesh::ui::chat {

class ChatTimeline;
class ChatRead;
class ChatJump;

// The one state of an open chat: the loaded messages, oldest first with at
// most one row per client message identifier, the page's flags and timers.
// The controllers (timeline, read state, jumps) work on it; the layout draws
// it whenever changed() fires.
class ChatPageState : public QObject {
    Q_OBJECT
public:
    ChatPageState(openim::ConversationInfo conversation, ChatDeps deps, QObject* parent = nullptr);
    ~ChatPageState() override;

    // Runs the opening steps (subscriptions, cached copy, first page).
    void open();
    // Ends timers and subscriptions, writes a pending cache and the draft.
    void close();
    bool shown() const { return shown_; }
    // The application came to the front (true) or left it.
    void lifecycleChanged(bool front);

    // ---- the conversation ----
    const openim::ConversationInfo& conv() const { return conversation_; }
    QString cid() const;
    bool isGroup() const;
    std::optional<QString> groupID() const;
    std::optional<QString> peer() const;
    QString myID() const;
    ChatDeps& deps() { return deps_; }
    // Set before open().
    ChatHooks hooks;
    // Runs a hook when it is set.
    void hook(const ChatHooks::Step& step);

    // ---- the page's fields ----
    QList<openim::Message> messages;
    QHash<QString, int> sendProgress;
    QHash<QString, QString> failureReasons;
    QSet<QString> revoked;
    bool loading = false;
    bool atEnd = false;
    bool firstLoad = true;
    bool cached = false;
    bool loadFailed = false;
    bool hadLatest = false;
    bool away = false;
    int unseen = 0;
    QString composerText;
    api::ReadCounts readCounts;
    // Jumps.
    quint64 jumpGeneration = 0;
    bool locating = false;
    std::optional<QString> highlighted;
    bool highlight = false;
    // Page modes: the message being edited; selection with its picked ids.
    std::optional<openim::Message> editing;
    bool selecting = false;
    QSet<QString> picked;
    // Mentions: user id to the name inserted for it.
    QHash<QString, QString> mentions;

    // Ids whose message changed since the last draw.
    QSet<QString> dirty;

    ChatTimeline& timeline() const { return *timeline_; }
    ChatRead& read() const { return *read_; }
    ChatJump& jump() const { return *jump_; }

    // Asks for a draw; requests of one turn of the event loop draw once.
    void rebuild();
    // Draws now when a draw is pending (tests and the layout's first fill).
    void flush();
    // A toast while the page is shown.
    void say(const QString& text);
    // True, with the "connecting" toast, while the IM session is not ready.
    bool notReady();
    // Whether the application is in front.
    bool inFront() const;
    std::unique_ptr<im::Timer> makeTimer() const;
    // The context of every subscription; gone at closing.
    QObject* subscriptions() const { return subs_; }

signals:
    void changed();

private:
    openim::ConversationInfo conversation_;
    ChatDeps deps_;
    bool shown_ = true;
    bool opened_ = false;
    bool drawPending_ = false;
    QObject* subs_ = nullptr;
    ChatTimeline* timeline_ = nullptr;
    ChatRead* read_ = nullptr;
    ChatJump* jump_ = nullptr;
    std::unique_ptr<im::Timer> reactionsTimer_;
    std::unique_ptr<im::Timer> pinsTimer_;
    std::unique_ptr<im::Timer> scheduledTimer_;
    void every(std::unique_ptr<im::Timer>& timer, int ms, ChatHooks::Step ChatHooks::*step);
};

} // namespace kesh::ui::chat
