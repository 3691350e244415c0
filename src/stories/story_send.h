#pragma once

#include "src/im/msg/story_reply.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace kesh::stories {

// Sends a story reply (or share) to a user as a one-to-one custom message,
// waiting for the IM service while it is not ready. True once the outbox took
// it (sent, or queued while offline); false on any failure, never throws.
QCoro::Task<bool> sendStoryReply(QString ownerID, im::msg::StoryReply reply);

} // namespace kesh::stories
