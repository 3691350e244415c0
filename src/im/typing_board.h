#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "src/im/im_timer.h"

namespace kesh::im {

// Someone typing in a conversation.
struct Typing {
    QString userID;
    QString nickname;  // "" when the message had none
    QString action;
    bool inGroup = false;

    friend bool operator==(const Typing&, const Typing&) = default;
};

// Typing indicators per conversation; each expires 5 seconds after it was shown.
class TypingBoard : public QObject {
    Q_OBJECT
public:
    static constexpr int kExpiryMs = 5000;
    // typingLabel(action, nickname or none): the label of an entry.
    using LabelFn = std::function<QString(const QString& action, const std::optional<QString>& nickname)>;

    explicit TypingBoard(TimerFactory timers, QObject* parent = nullptr);
    ~TypingBoard() override;

    void show(const QString& conversationID, Typing typing);
    // Removes the entry, only when userID (if given) is the entry's user.
    void stop(const QString& conversationID, const std::optional<QString>& userID = std::nullopt);
    std::optional<Typing> of(const QString& conversationID) const;
    void clear();
    // The label of an entry; empty without a label function.
    QString label(const Typing& typing) const;
    void setLabelFunction(LabelFn fn) { label_ = std::move(fn); }

signals:
    void changed();

private:
    TimerFactory timers_;
    QHash<QString, Typing> entries_;
    QHash<QString, std::shared_ptr<Timer>> expiry_;
    LabelFn label_;
};

} // namespace kesh::im
