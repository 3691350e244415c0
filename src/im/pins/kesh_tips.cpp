/*
 * Tells application tips from other messages by calling the burn and pin checks directly and the
 * remaining ones through process-wide hooks that may be empty.
 */
#include "src/im/pins/kesh_tips.h"

#include "src/im/burn/burn_messages.h"
#include "src/im/pins/pins.h"

namespace kesh::im {

KeshTipReaders& keshTipReaders()
{
    static KeshTipReaders readers;
    return readers;
}

bool isKeshTip(const openim::Message& m)
{
    const auto& r = keshTipReaders();
    return isBurnTip(m) || isPinTip(m) || (r.isCoupleTip && r.isCoupleTip(m)) || (r.isLiveTip && r.isLiveTip(m))
        || (r.isNoteTip && r.isNoteTip(m));
}

} // namespace kesh::im
