#pragma once

#include <QJsonValue>
#include <QString>

#include <stdexcept>

namespace kesh {

// Base of the failures a user may be shown: a numeric code, the server's (or
// core's) message and the server's data. BizException, ApiException and
// OpenIMError derive from it; errText turns any of them into display text.
class AppError : public std::runtime_error {
public:
    AppError(qint64 code, QString message, QJsonValue data = {}, const QString& what = {})
        : std::runtime_error((what.isEmpty() ? message : what).toStdString()),
          code_(code), message_(std::move(message)), data_(std::move(data))
    {
    }

    qint64 code() const { return code_; }
    const QString& message() const { return message_; }
    const QJsonValue& data() const { return data_; }

private:
    qint64 code_;
    QString message_;
    QJsonValue data_;
};

} // namespace kesh
