#pragma once

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/ui/message/message_tr_block.h"

class QWidget;

namespace kesh::im {
class Tr;
}

namespace kesh::ui::message {
class TimelineView;
}

namespace kesh::ui::chat {

class ChatPageState;
class ChatTranslate;
class ChatViewport;
struct ChatActionSeams;

// Translation on the chat's rows: the block under each bubble, automatic
// translation of the rows in view, the block's retry and correction links,
// and the message menu's translate entries.
class ChatTrRows : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // The correction dialog: the corrected text, or none when cancelled.
        std::function<QCoro::Task<std::optional<QString>>(QString current)> askFix;
        // Sends a correction of the translation of one message.
        std::function<QCoro::Task<QJsonValue>(QString conversationID, QString clientMsgID, qint64 seq, QString target,
                                              QString fix)>
            correct;
    };

    ChatTrRows(ChatPageState& state, ChatTranslate& translate, im::Tr& tr, message::TimelineView* list,
               ChatViewport* viewport, Deps deps, QObject* parent = nullptr);
    ~ChatTrRows() override;

    // How a message's row shows its translation, none without one.
    std::optional<message::RowTranslation> rowTranslation(const openim::Message& message) const;
    // Whether a message of a row in view is translated without being asked.
    bool autoQualifies(const openim::Message& message) const;
    // The block's correction link: asks for the corrected text and sends it.
    QCoro::Task<> fixTranslation(openim::Message message, QString text);
    // The menu's "translate" (on demand) and "untranslate" (hides it).
    void installMenu(ChatActionSeams& seams);

private:
    void seen(const QStringList& keys);
    void left(const QStringList& keys);
    std::optional<openim::Message> messageOf(const QString& clientMsgID) const;

    ChatPageState& s_;
    QPointer<ChatTranslate> translate_;
    im::Tr& tr_;
    QPointer<ChatViewport> viewport_;
    Deps deps_;
};

// The dialog that corrects a translation: the corrected text, trimmed, or
// none when cancelled.
QCoro::Task<std::optional<QString>> askTranslationFix(QWidget* context, QString current);

} // namespace kesh::ui::chat
