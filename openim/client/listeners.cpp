/*
 * Keeps a caller's non-empty listener id and otherwise builds one, where the shared counter
 * separates listeners made in the same millisecond.
 */
#include "openim/client/listeners.h"

#include <QDateTime>

#include <atomic>

namespace openim {

OnAdvancedMsgListener::OnAdvancedMsgListener(QString id) : id_(std::move(id))
{
    static std::atomic<qint64> counter{0};
    if (id_.isEmpty())
        id_ = QStringLiteral("id_%1_%2")
                  .arg(QDateTime::currentMSecsSinceEpoch() * 1000)
                  .arg(counter.fetch_add(1) + 1);
}

} // namespace openim
