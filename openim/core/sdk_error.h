#pragma once

#include <QString>

namespace openim {

// A failure answered through a callback as (code, message).
struct SdkError {
    int code;
    QString message;
};

// Codes the core itself produces.
enum SdkCode {
    ErrArgs = 1001,
    ErrNotFound = 1004,
    ErrNetwork = 10000,
    ErrNotLoggedIn = 10001,
    ErrStorage = 10100,
};

} // namespace openim
