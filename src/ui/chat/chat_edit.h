#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

namespace kesh::ui::chat {

class ChatPageState;

// Editing sent texts and captions on the chat page. Edit mode holds the
// message being edited in the page state; the unsent composer text and the
// reply target are set aside while it lasts and given back when it ends.
class ChatEdit : public QObject {
    Q_OBJECT
public:
    struct Ports {
        // The composer: its text, written with the caret at the end.
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        // The reply target shown by the composer.
        std::function<std::optional<openim::Message>()> reply;
        std::function<void(std::optional<openim::Message>)> setReply;
        // Composer facts changed (edit bar shown or hidden).
        std::function<void()> changed;
        // Whether the composer is enabled (no disabled reason).
        std::function<bool()> enabled;
        // The edit switch and its window in minutes.
        std::function<bool()> editEnabled;
        std::function<qint64()> editMinutes;
        std::function<qint64()> now; // epoch milliseconds; none: the wall clock
        // The server side: the message's seq (0 when unknown), the stored
        // edit, and the process-wide edited texts.
        std::function<QCoro::Task<qint64>(openim::Message)> seqOf;
        std::function<QCoro::Task<>(QString conversationID, qint64 seq, QString text)> saveOnServer;
        std::function<void(const QString& clientMsgID, const QString& text)> setEdit;
        // The caption dialog: the new caption, none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString caption)> askCaption;
    };

    ChatEdit(ChatPageState& state, Ports ports, QObject* parent = nullptr);

    bool editing() const;
    // Whether the user may edit the message now (switch, window, kind).
    bool canEditNow(const openim::Message& message) const;

    // Enters edit mode with a text message (captions go to editCaption).
    void start(const openim::Message& message);
    // Leaves edit mode and gives back what was set aside.
    void stop();
    // Starts editing the newest editable message (the edit-last key).
    void editLast();
    // A revoked text written into the composer again: what the composer held
    // is set aside and comes back once that text has been sent.
    void reEdit(const QString& text);
    // The send path clears the composer after a send: true when it took the
    // clearing to give back what a re-edit set aside.
    bool giveBackAfterSend();
    // The message being edited was revoked: edit mode ends.
    void revoked(const QString& clientMsgID);
    // A reply target was chosen: edit mode ends without giving back the old
    // reply target.
    void replying();

    QCoro::Task<> save(openim::Message message, QString text);
    QCoro::Task<> editCaption(openim::Message message);

private:
    struct SetAside {
        QString text;
        std::optional<openim::Message> reply;
    };
    void setAside();
    void giveBack(bool withReply);
    // Steps 2 to 5 of a save: seq, server, local record; false on failure.
    static QCoro::Task<bool> store(QPointer<ChatEdit> self, openim::Message message, QString text);

    ChatPageState& s_;
    Ports p_;
    std::optional<SetAside> aside_;
    bool reEdited_ = false;
};

} // namespace kesh::ui::chat
