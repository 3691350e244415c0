/*
 * Keeps one process-wide set of profile hooks, built on first use.
 */
#include "src/ui/contacts/profile_hooks.h"

namespace kesh::ui::contacts {

ProfileHooks& profileHooks()
{
    static ProfileHooks hooks;
    return hooks;
}

} // namespace kesh::ui::contacts
