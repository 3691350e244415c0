#pragma once

#include <QString>

#include <exception>

// The refusal codes of the group-call endpoints and the texts shown for them.
namespace kesh::gcalls {

// The code of a failed request: the data's "code", "error" or "reason" (first
// text that is a known code or "other_device"), else 410 "ended" and 503
// "unavailable"; "" for no code and for failures that are not business replies.
QString gcallErrCode(const std::exception& failure);
bool isKnownGcallCode(const QString& code);

// The text for a code; max and maxVideo fill the limits ("" codes and unknown ones: "gcall.err.failed").
QString gcallCodeText(const QString& code, int maxVideo, int max = 0);

// The text for a failed request; the failure's own "max" and "maxVideo" win
// over the given ones; without a code, the server's message translated.
QString gcallErrText(const std::exception& failure, int max = 0, int maxVideo = 0);

} // namespace kesh::gcalls
