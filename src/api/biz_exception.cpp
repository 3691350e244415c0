/*
 * Packs failure details into kesh::AppError, holding the optional reply body as a JSON value.
 */
#include "src/api/biz_exception.h"

#include "src/api/api_text.h"

namespace kesh::api {

// Without a body the stored data is a null value, which dataObject reads back as nullopt.
BizException::BizException(int status, QString message, std::optional<QJsonObject> data)
    : kesh::AppError(status, std::move(message), data ? QJsonValue(*data) : QJsonValue())
{
}

std::optional<QJsonObject> BizException::dataObject() const
{
    if (data().isObject())
        return data().toObject();
    return std::nullopt;
}

ReplyShapeError::ReplyShapeError(int status, const QString& what)
    : BizException(status, QStringLiteral("unexpected reply: %1").arg(what))
{
}

// Derives from AppError directly, so a handler for BizException does not catch it.
PinLimitException::PinLimitException(int max)
    : kesh::AppError(400, apiText(QStringLiteral("chat.pin.tooMany"), {{QStringLiteral("n"), QString::number(max)}}),
                     QJsonObject{{QStringLiteral("max"), max}}),
      max_(max)
{
}

} // namespace kesh::api
