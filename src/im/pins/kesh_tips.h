#pragma once

#include <functional>

#include "openim/client/message_records.h"

namespace kesh::im {

// Readers of the tip kinds other features own. Each is empty until its
// feature fills it; an empty one answers no.
struct KeshTipReaders {
    std::function<bool(const openim::Message&)> isCoupleTip;
    std::function<bool(const openim::Message&)> isLiveTip;
    std::function<bool(const openim::Message&)> isNoteTip;
};
KeshTipReaders& keshTipReaders();

// The message is one of the application's own tips: burn, pin, couple,
// live location or note.
bool isKeshTip(const openim::Message& m);

} // namespace kesh::im
