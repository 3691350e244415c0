#pragma once

#include <QString>

#include "kesh/runtime/codec.h"
#include "src/util/app_error.h"

namespace openim {

// A failed call of the client API. The platform answers a failed channel call
// with a code text and a message: a core error's code is its decimal error
// code (code() holds it; a negative code keeps its sign), the binding's own
// failures use the code "desktop" (code() is then 0, codeText() tells).
// A method nobody serves fails with kesh::rt::MissingPluginException instead.
class OpenIMError : public kesh::AppError {
public:
    OpenIMError(QString codeText, QString message);
    explicit OpenIMError(const kesh::rt::PlatformException& e) : OpenIMError(e.code, e.message) {}

    // The platform's code text ("10102", "-1", "desktop", ...).
    const QString& codeText() const { return codeText_; }
    // Whether the code is a core error code (decimal).
    bool isCoreError() const { return core_; }

private:
    QString codeText_;
    bool core_;
};

} // namespace openim
