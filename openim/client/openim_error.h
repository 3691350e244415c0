#pragma once

#include <QString>

#include "kesh/runtime/codec.h"
#include "src/util/app_error.h"

namespace openim {

// A failed call of the IM core or of the client API. The core fails with a
// decimal error code (never 0) and a message; over the channel the platform
// answers with a code text and a message: a core error's code is its decimal
// error code (code() holds it; a negative code keeps its sign), the binding's
// own failures use the code "desktop" (code() is then 0, codeText() tells).
// A method nobody serves fails with kesh::rt::MissingPluginException instead.
// Its text form is "OpenIMError(" + code text + ", " + message + ")".
class OpenIMError : public kesh::AppError {
public:
    OpenIMError(qint64 code, QString message) : OpenIMError(QString::number(code), std::move(message)) {}
    OpenIMError(QString codeText, QString message)
        : kesh::AppError(decimalCode(codeText), message, {}, QStringLiteral("OpenIMError(%1, %2)").arg(codeText, message)),
          codeText_(std::move(codeText))
    {
        codeText_.toLongLong(&core_, 10);
    }
    explicit OpenIMError(const kesh::rt::PlatformException& e) : OpenIMError(e.code, e.message) {}

    // The platform's code text ("10102", "-1", "desktop", ...).
    const QString& codeText() const { return codeText_; }
    // Whether the code is a core error code (decimal).
    bool isCoreError() const { return core_; }

private:
    static qint64 decimalCode(const QString& text) { return text.toLongLong(nullptr, 10); }

    QString codeText_;
    bool core_ = false;
};

} // namespace openim
