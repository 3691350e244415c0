#pragma once

#include <QString>

#include "openim/client/openim_error.h"

#include <stdexcept>

namespace kesh::desktop {

// The failure of an asynchronous core call: the client API's error.
using OpenIMError = openim::OpenIMError;

// A state error of the binding ("too many listeners", a failed start-up step).
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A dynamic loader failure: a library that cannot be opened or a symbol that
// cannot be found; the text is the loader's own message.
class LoaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes that are not UTF-8 where text is expected.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kesh::desktop
