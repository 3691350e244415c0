#include "src/im/us/us_lock_state.h"

#include <cmath>

namespace kesh::im {

namespace {
std::optional<qint64> wholeNumber(const QJsonValue& v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return qint64(std::trunc(v.toDouble()));
}
} // namespace

UsLockState UsLockState::fromJson(const QJsonValue& v)
{
    UsLockState s;
    if (!v.isObject())
        return s;
    const QJsonObject o = v.toObject();
    s.on = o.value(QLatin1String("on")) == QJsonValue(true);
    s.hidden = s.on && o.value(QLatin1String("hidden")) == QJsonValue(true);
    const auto autoLock = wholeNumber(o.value(QLatin1String("autoLock")));
    s.autoLock = autoLock && (*autoLock == 0 || *autoLock == 60 || *autoLock == 300) ? *autoLock : 60;
    s.updatedAt = wholeNumber(o.value(QLatin1String("updatedAt"))).value_or(0);
    return s;
}

QJsonObject UsLockState::toJson() const
{
    return {{"on", on}, {"hidden", hidden}, {"autoLock", autoLock}, {"updatedAt", updatedAt}};
}

bool validUsPin(const QString& text)
{
    if (text.size() < 4 || text.size() > 6)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

PinResult pinResultOf(int status, const QJsonValue& data, const QString& message)
{
    const QJsonObject o = data.isObject() ? data.toObject() : QJsonObject();
    if (status == 403)
        return PinResult::wrong(wholeNumber(o.value(QLatin1String("left"))));
    if (status == 429)
        return PinResult::waitFor(wholeNumber(o.value(QLatin1String("wait"))).value_or(60));
    return PinResult::error(message);
}

} // namespace kesh::im
