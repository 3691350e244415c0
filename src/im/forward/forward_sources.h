#pragma once

#include <functional>

#include "src/im/forward/forward_names.h"

namespace openim {
class GroupManager;
class UserManager;
} // namespace openim

namespace kesh::api {
class BizApi;
}

namespace kesh::forward {

// Where the trusted records come from; each getter gives none while signed out.
struct SourceAccess {
    std::function<openim::GroupManager*()> groups;
    std::function<openim::UserManager*()> users;
    std::function<api::BizApi*()> biz;
};

// Channel names from the IM group records (getGroupsInfo), user names from the
// IM user profiles (getUsersInfo) and the forward-name setting from the
// business API.
ForwardNames::Sources trustedSources(SourceAccess access);

} // namespace kesh::forward
