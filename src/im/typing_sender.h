#pragma once

#include <QString>

#include <functional>

namespace kesh::im {

// The typing notices of one chat as the user writes: one when typing starts,
// then at most one per kRepeatMs while it goes on (the other side shows each
// for TypingBoard::kExpiryMs, so the line stays steady), and a cancel when the
// field is emptied. A sent message ends the typing on the other side by
// itself, so sending sends no cancel.
class TypingSender {
public:
    static constexpr qint64 kRepeatMs = 4000;
    // send(true): "typing"; send(false): "cancel".
    using Send = std::function<void(bool typing)>;

    explicit TypingSender(Send send, std::function<qint64()> nowMs = {});

    // The user changed the text to text.
    void edited(const QString& text);
    // The user sent what was typed.
    void sent();

private:
    qint64 now() const;

    Send send_;
    std::function<qint64()> nowMs_;
    qint64 lastSent_ = 0;
    bool typing_ = false;
};

} // namespace kesh::im
