#pragma once

#include "src/util/app_error.h"
#include "src/util/json_strict.h"

#include <QJsonObject>

#include <optional>

namespace kesh::api {

// Failure of a business request: the HTTP status (0 when none), the reply's
// "error" text or a localised fallback, and the reply body when it was an object.
class BizException : public kesh::AppError {
public:
    BizException(int status, QString message, std::optional<QJsonObject> data = std::nullopt);

    int status() const { return int(code()); }
    // The reply body when it was a JSON object.
    std::optional<QJsonObject> dataObject() const;
};

// A successful reply of the wrong shape (not an object where one is needed, a
// member of the wrong kind). Status is the reply's status.
class ReplyShapeError : public BizException {
public:
    ReplyShapeError(int status, const QString& what);
};

// Runs a reader of reply records: a member of the wrong kind (JsonTypeError)
// fails as ReplyShapeError.
template <typename Read>
auto shapeChecked(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const kesh::JsonTypeError& e) {
        throw ReplyShapeError(200, QString::fromUtf8(e.what()));
    }
}

// The server's limit of pinned messages was reached.
class PinLimitException : public kesh::AppError {
public:
    explicit PinLimitException(int max);
    int max() const { return max_; }

private:
    int max_;
};

} // namespace kesh::api
