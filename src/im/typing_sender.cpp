/*
 * Turns edits of a text field into typing notices by remembering whether typing is on and when it
 * was last announced; blank text counts as empty.
 */
#include "src/im/typing_sender.h"

#include <QDateTime>

namespace kesh::im {

TypingSender::TypingSender(Send send, std::function<qint64()> nowMs)
    : send_(std::move(send)), nowMs_(std::move(nowMs))
{
}

qint64 TypingSender::now() const { return nowMs_ ? nowMs_() : QDateTime::currentMSecsSinceEpoch(); }

void TypingSender::edited(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        if (typing_ && send_)
            send_(false);
        typing_ = false;
        return;
    }
    const qint64 t = now();
    // Edits at 0, 1000 and 4000 ms send at 0 and 4000.
    if (typing_ && t - lastSent_ < kRepeatMs)
        return;
    typing_ = true;
    lastSent_ = t;
    if (send_)
        send_(true);
}

void TypingSender::sent() { typing_ = false; }

} // namespace kesh::im
