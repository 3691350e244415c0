#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/pins/pins.h"
#include "src/ui/message/pin_scope.h"

class QWidget;

namespace kesh::im {
class Im;
}

namespace kesh::ui::chat {

class ChatPageState;

// What the pins of a chat page call: the business API's pin routes, the
// dialogs and the stored hidden-at time.
struct ChatPinsDeps {
    std::function<QCoro::Task<QJsonObject>(QString conversationID, QString version)> query;
    std::function<QCoro::Task<>(QString conversationID, QString clientMsgID, qint64 seq, bool forAll)> pin;
    std::function<QCoro::Task<>(QString conversationID, QString scope, bool all, QString clientMsgID)> unpin;
    std::function<QCoro::Task<std::optional<bool>>(QString hint, message::PinScopeOptions options)> askScope;
    std::function<QCoro::Task<bool>(QString title, QString button, bool danger)> confirm;
    std::function<std::optional<qint64>(QString key)> readHide;
    std::function<void(QString key, qint64 at)> writeHide;
    // Whether a one-to-one chat offers pinning for both sides (no bot, no system account).
    std::function<bool()> forBothOffered;
    // The burn time of a loaded message has run out.
    std::function<bool(const openim::Message&)> burnDue;
    // Opens the list of all pins (a later page; none hides the list action).
    std::function<void(QList<im::Pin> pins)> openList;

    static ChatPinsDeps fromIm(im::Im* im, QWidget* page);
};

// The pins of a chat: fetched with a version token, their messages found even
// far back in the history, the bar that cycles through them and the pin and
// unpin actions of the message menu.
class ChatPins : public QObject {
    Q_OBJECT
public:
    // Brings a pinned message into view: true shown, false unreachable, none voided.
    using Jump = std::function<QCoro::Task<std::optional<bool>>(QString clientMsgID, qint64 seq)>;

    ChatPins(ChatPageState& state, ChatPinsDeps deps, QObject* parent = nullptr);
    // none: the page's jump.
    void setJump(Jump jump) { jump_ = std::move(jump); }
    ChatPinsDeps& deps() { return deps_; }

    QCoro::Task<> refresh(bool full = false);
    QCoro::Task<> resolve();
    // Reads the stored hidden-at time (at opening).
    void loadHide();

    std::optional<openim::Message> pinMsg(const QString& clientMsgID) const;
    std::optional<im::Pin> pinOf(const QString& clientMsgID) const;
    QSet<QString> pinnedIDs() const;
    bool pinShown(const im::Pin& pin) const;
    QList<im::Pin> shownPins() const;
    // The bar is not hidden and some pin is shown.
    bool barOn() const;
    int barIndex() const { return barIndex_; }
    const QList<im::Pin>& pins() const { return pins_; }
    std::optional<bool> canPinAll() const { return canPinAll_; }
    std::optional<qint64> hiddenAt() const { return hiddenAt_; }

    bool mayPinAll() const;
    bool canUnpin(const QString& clientMsgID) const;

    // The bar's actions.
    void tapBar();
    QCoro::Task<> closeBar();
    void hideBar();
    void openList();
    void jumpToPin(const im::Pin& pin);

    // The message menu's actions.
    QCoro::Task<> pin(openim::Message message);
    QCoro::Task<> unpin(QString clientMsgID);
    QCoro::Task<bool> unpinAll(QString scope);

    // Closes the search before a jump to a pin.
    std::function<void()> closeSearch;

signals:
    void changed();

private:
    void rebuild();

    ChatPageState& s_;
    ChatPinsDeps deps_;
    Jump jump_;
    QList<im::Pin> pins_;
    std::optional<bool> canPinAll_;
    QString version_;
    bool busy_ = false;
    bool again_ = false;
    int barIndex_ = 0;
    std::optional<qint64> hiddenAt_;
    QSet<QString> dropped_;
    QHash<QString, openim::Message> cache_;
};

} // namespace kesh::ui::chat
