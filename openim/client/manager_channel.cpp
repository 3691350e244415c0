/*
 * Sends a manager's calls over the method channel and turns the replies into plain results. invoke
 * tags the arguments with the manager's name; the result helpers await its task and convert the
 * value, so an error from invoke passes through them to whoever awaits.
 */
#include "openim/client/manager_channel.h"

#include "openim/client/openim_error.h"

#include <cmath>

namespace openim {

QCoro::Task<Value> ManagerChannel::invoke(QString method, ValueMap arguments) const
{
    arguments.set(QStringLiteral("ManagerName"), name_);
    QCoro::Task<Value> call = channel_->invokeMethod(std::move(method), Value(std::move(arguments)));
    try {
        // The await must stay inside the try, since a failed call throws here. Only
        // PlatformException is translated; other exceptions leave unchanged.
        Value result = co_await call;
        co_return result;
    } catch (const kesh::rt::PlatformException& e) {
        throw OpenIMError(e);
    }
}

QCoro::Task<> ignoreResult(QCoro::Task<Value> call) { co_await call; }

QCoro::Task<QString> textResult(QCoro::Task<Value> call)
{
    Value value = co_await call;
    co_return textOf(value);
}

QCoro::Task<std::optional<qint64>> integerResult(QCoro::Task<Value> call)
{
    Value value = co_await call;
    if (value.isInt())
        co_return value.toInt();
    // The trimmed text must be one whole decimal number: " 42 " gives 42, while "4x" or a number
    // too large for qint64 gives nothing.
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok)
            co_return n;
    }
    co_return std::nullopt;
}

Value strings(const QStringList& list)
{
    ValueList values;
    values.reserve(std::size_t(list.size()));
    for (const QString& s : list)
        values.emplace_back(s);
    return values;
}

void putText(ValueMap& arguments, const QString& key, const QString& text)
{
    if (!text.isNull())
        arguments.set(key, text);
}

QString textOf(const Value& value)
{
    if (value.isString())
        return value.toString();
    if (value.isInt())
        return QString::number(value.toInt());
    return {};
}

qint64 integerOf(const Value& value, qint64 fallback)
{
    if (value.isInt())
        return value.toInt();
    // A finite double loses its fraction, so 2.9 gives 2 and -2.9 gives -2; NaN and infinity give
    // fallback.
    if (value.isDouble() && std::isfinite(value.toDouble()))
        return static_cast<qint64>(value.toDouble());
    return fallback;
}

} // namespace openim
