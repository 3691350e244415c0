/*
 * Runs ChatActions and ChatEdit on a ChatPageState, with the server, the composer and the dialogs
 * replaced by plain fields. The constructor wires every port to a lambda; those that stand for
 * slow work start a static coroutine that records its arguments or gives back a prepared answer. A
 * test adds messages, sets the answers, calls run() or awaits an action, and then reads the
 * records. The lambdas hold this, so a page has to stay where it was built.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include "src/ui/chat/chat_actions.h"
#include "src/ui/chat/chat_edit.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_timeline.h"
#include "tests/support/await.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {

// Shared by the group conversation and the messages made in it, so that the two match.
inline const QString kGroup = QStringLiteral("g1");

// One chat page's state with the actions and editing over recorded fakes:
// the clock, the role and the administrator rights are the test's.
struct MenuPage {
    // Declared before state, which is built on its deps(), so it is also destroyed after it.
    FakeChat chat;
    std::unique_ptr<ChatPageState> state;
    ChatEdit* edit = nullptr;
    ChatActions* actions = nullptr;

    // A fixed clock, read by both ChatEdit and ChatActions, so a message's age does not drift
    // while a test runs.
    qint64 now = at(60);
    // Zero is the value the tests use for someone without a member record.
    qint64 role = 0;
    bool adminDeletes = true;
    // Handed out afresh at each request, so a test can change a rule in the middle.
    api::PublicConfig config;
    QString composer;
    std::optional<openim::Message> reply;
    QHash<QString, qint64> seqs; // what a reload finds

    QStringList revokes, localDeletes;
    QList<std::pair<QList<qint64>, bool>> serverDeletes;
    QList<std::pair<qint64, QString>> serverEdits;
    // Any text here makes revoking throw with it; empty means success.
    QString revokeFails;
    // The answer given to every delete dialog; without a value the dialog counts as cancelled.
    std::optional<QString> deleteChoice;
    QList<QList<DeleteOption>> dialogs;
    // Forwarding: the picked chat, whether the switch was offered, what went out.
    std::optional<openim::ConversationInfo> pickedChat;
    bool authorSwitch = false;
    bool nameShown = true;
    QList<std::pair<QString, openim::Message>> sentTo; // (conversation, message)
    QList<QJsonObject> favorites;                      // the saved favourites' bodies
    bool favoriteRefused = false;
    QList<openim::Message> sentHere;

    static QCoro::Task<> done() { co_return; }
    // Static, with the page and the values as parameters: a coroutine copies those into its frame,
    // whereas captures would live in the lambda and could be gone when it resumes. The failure is
    // thrown before the record, so revokes lists successes alone.
    static QCoro::Task<> revokeIn(MenuPage* p, QString id)
    {
        if (!p->revokeFails.isEmpty())
            throw std::runtime_error(p->revokeFails.toStdString());
        p->revokes << id;
        co_return;
    }
    static QCoro::Task<> localIn(MenuPage* p, QString id)
    {
        p->localDeletes << id;
        co_return;
    }
    static QCoro::Task<> serverIn(MenuPage* p, QList<qint64> seqs, bool both)
    {
        p->serverDeletes.append({seqs, both});
        co_return;
    }
    // The reloaded message carries an id and a sequence and nothing more. An id absent from seqs
    // is answered with no message.
    static QCoro::Task<std::optional<openim::Message>> reloadIn(MenuPage* p, QString id)
    {
        if (!p->seqs.contains(id))
            co_return std::nullopt;
        openim::Message m;
        m.clientMsgID = id;
        m.seq = p->seqs.value(id);
        co_return m;
    }
    // A positive sequence on the message wins. Otherwise seqs decides, and an unknown id gives 0,
    // which the caller takes as not delivered: 11 stays 11, while 0 with an empty seqs stays 0.
    static QCoro::Task<qint64> seqIn(MenuPage* p, openim::Message m)
    {
        if (m.seq.value_or(0) > 0)
            co_return *m.seq;
        co_return p->seqs.value(m.clientMsgID.value_or(QString()));
    }
    static QCoro::Task<> editIn(MenuPage* p, qint64 seq, QString text)
    {
        p->serverEdits.append({seq, text});
        co_return;
    }
    // "bobs" becomes "fwd-bobs", and ex is cleared so that nothing in the original's extra data
    // reaches the forward by itself.
    static QCoro::Task<openim::Message> builtIn(openim::Message m)
    {
        m.clientMsgID = QStringLiteral("fwd-") + m.clientMsgID.value_or(QString());
        m.ex.reset();
        co_return m;
    }
    static QCoro::Task<bool> shownIn(MenuPage* p) { co_return p->nameShown; }
    static QCoro::Task<QJsonValue> favoriteIn(MenuPage* p, QJsonObject body)
    {
        if (p->favoriteRefused)
            throw std::runtime_error("full");
        p->favorites.append(body);
        co_return QJsonValue(body);
    }
    static QCoro::Task<bool> sendToIn(MenuPage* p, openim::ConversationInfo c, openim::Message m)
    {
        p->sentTo.append({c.conversationID.value_or(QString()), m});
        co_return true;
    }
    static QCoro::Task<> sendHereIn(MenuPage* p, openim::Message m)
    {
        p->sentHere << m;
        co_return;
    }
    // A null showAuthor means that no switch is offered. Its value is left alone, so whatever the
    // caller put there stands as the user's choice.
    static QCoro::Task<std::optional<openim::ConversationInfo>> pickIn(MenuPage* p, Observable<bool>* showAuthor)
    {
        p->authorSwitch = showAuthor != nullptr;
        co_return p->pickedChat;
    }
    static QCoro::Task<std::optional<QString>> chooseIn(MenuPage* p, QList<DeleteOption> options)
    {
        p->dialogs << options;
        co_return p->deleteChoice;
    }

    explicit MenuPage(bool group = false)
    {
        // The conversation has to be complete before the state is built from it. In a group the
        // peer's userID is dropped and the group's id takes its place.
        openim::ConversationInfo c = FakeChat::conversation();
        if (group) {
            c.conversationID = QStringLiteral("sg_g1");
            c.conversationType = 3;
            c.groupID = kGroup;
            c.userID.reset();
        }
        state = std::make_unique<ChatPageState>(c, chat.deps());

        ChatEdit::Ports ports;
        ports.text = [this] { return composer; };
        ports.setText = [this](const QString& t) { composer = t; };
        ports.reply = [this] { return reply; };
        ports.setReply = [this](std::optional<openim::Message> m) { reply = std::move(m); };
        ports.now = [this] { return now; };
        ports.editEnabled = [this] { return config.editEnabled; };
        ports.editMinutes = [this] { return qint64(config.editMinutes); };
        ports.seqOf = [this](openim::Message m) { return seqIn(this, std::move(m)); };
        ports.saveOnServer = [this](QString, qint64 seq, QString text) { return editIn(this, seq, std::move(text)); };
        ports.setEdit = [this](const QString& id, const QString& text) { chat.edits.insert(id, text); };
        // Made before the actions, which take a reference to it. Both get state as their last
        // argument and are not deleted here.
        edit = new ChatEdit(*state, std::move(ports), state.get());

        ChatActionApi api;
        api.revoke = [this](QString, QString id) { return revokeIn(this, std::move(id)); };
        api.deleteLocal = [this](QString, QString id) { return localIn(this, std::move(id)); };
        api.deleteOnServer = [this](QString, QList<qint64> s, bool both) { return serverIn(this, std::move(s), both); };
        api.reload = [this](QString, QString id) { return reloadIn(this, std::move(id)); };
        // Pauses end at once, so waiting between retries costs a test no time.
        api.wait = [](int) { return done(); };
        api.config = [this] { return config; };
        api.now = [this] { return now; };
        // Answers without looking at the role, which lets a test grant the right to someone who is
        // no administrator.
        api.mayDeleteMessages = [this](QString, qint64, QString) { return adminDeletes; };
        api.createForward = [](openim::Message m) { return builtIn(std::move(m)); };
        api.nameShown = [this](QString) { return shownIn(this); };
        api.sendTo = [this](openim::ConversationInfo c, openim::Message m) { return sendToIn(this, std::move(c), std::move(m)); };
        api.addFavorite = [this](QJsonObject body) { return favoriteIn(this, std::move(body)); };
        ChatActionSeams seams;
        seams.role = [this] { return role; };
        seams.isChannel = [] { return false; };
        seams.setReply = [this](std::optional<openim::Message> m) { reply = std::move(m); };
        seams.sendHere = [this](openim::Message m) { return sendHereIn(this, std::move(m)); };
        seams.pickConversation = [this](QString, Observable<bool>* showAuthor) { return pickIn(this, showAuthor); };
        seams.askDelete = [this](QString, QList<DeleteOption> options) { return chooseIn(this, std::move(options)); };
        actions = new ChatActions(*state, *edit, std::move(api), std::move(seams), state.get());
    }

    // A text in this chat: mine or bob's, sent minutesAgo before now.
    openim::Message msg(const QString& id, bool mine, qint64 agoMs, int status = 2, qint64 seq = 0)
    {
        // The age is in milliseconds and is taken from now at the time of the call: 300000 gives a
        // message sent five minutes ago. Moving now later on ages the messages already made.
        openim::Message m = text(id, mine ? kMe : kBob, now - agoMs, status, seq);
        if (state->isGroup()) {
            m.sessionType = 3;
            m.groupID = kGroup;
        }
        return m;
    }
    // Appends without sorting, so the order of the calls is the order of the list.
    void add(const openim::Message& m) { state->messages << m; }
    QStringList ids() const { return idsOf(state->messages); }
    QStringList menuIDs(const QString& id)
    {
        QStringList out;
        // The timeline's index is used on state->messages directly, so id must belong to a message
        // that was added.
        const int at = state->timeline().indexOf(id);
        for (const im::MenuEntry& e : actions->entriesFor(state->messages.at(at)))
            out << e.id;
        return out;
    }
    // Waits until the action is done, so its effects can be checked on the next line. It does not
    // ask whether the menu offers the action; menuIDs() is there for that.
    void run(const QString& id, const QString& action)
    {
        const int at = state->timeline().indexOf(id);
        test::await(actions->run(state->messages.at(at), action));
    }
};

} // namespace kesh::ui::chat::testing
