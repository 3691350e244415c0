/*
 * Makes the one push object on first use; attach() changes nothing.
 */
#include "src/calls/call_push.h"

namespace kesh::calls {

CallPush& CallPush::I()
{
    static CallPush push;
    return push;
}

void CallPush::attach()
{
    if (!enabled())
        return;
}

} // namespace kesh::calls
