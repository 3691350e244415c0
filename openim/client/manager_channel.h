#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "kesh/runtime/method_channel.h"
#include "openim/client/record.h"

namespace openim {

// How a manager sends its calls: on the IM SDK client's method channel, with
// the key "ManagerName" added last; a failed call becomes OpenIMError.
class ManagerChannel {
public:
    ManagerChannel(const kesh::rt::MethodChannel* channel, QString managerName)
        : channel_(channel), name_(std::move(managerName))
    {
    }

    const QString& managerName() const { return name_; }

    // The call's result value. Runs synchronously until the call has been
    // handed over, so calls reach the other side in the order they are made.
    QCoro::Task<Value> invoke(QString method, ValueMap arguments = {}) const;

private:
    const kesh::rt::MethodChannel* channel_;
    QString name_;
};

// Results.
QCoro::Task<> ignoreResult(QCoro::Task<Value> call);
QCoro::Task<QString> textResult(QCoro::Task<Value> call);
// An integer, or its decimal text; anything else gives nothing.
QCoro::Task<std::optional<qint64>> integerResult(QCoro::Task<Value> call);
template <RecordType R> QCoro::Task<R> recordResult(QCoro::Task<Value> call)
{
    Value value = co_await call;
    co_return recordFrom<R>(value);
}
template <typename T> QCoro::Task<QList<T>> listResult(QCoro::Task<Value> call)
{
    Value value = co_await call;
    co_return listFrom<T>(value);
}

// Arguments.
Value strings(const QStringList& list);
// Sets key to the text unless the text is null (a null QString is an argument left out).
void putText(ValueMap& arguments, const QString& key, const QString& text);
// The text of a value: a text unchanged, an integer in decimal, anything else "".
QString textOf(const Value& value);
// An integer value, or fallback.
qint64 integerOf(const Value& value, qint64 fallback = 0);

} // namespace openim
