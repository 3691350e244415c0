#pragma once

#include <QString>

#include <optional>

#include "openim/client/group_records.h"

namespace kesh::channels {

// A group is a channel when its "ex" decodes as an object whose "channel" is
// the JSON value true. The server owns that member; clients only read it.
bool isChannelEx(const std::optional<QString>& ex);
bool isChannelGroup(const openim::GroupInfo& group);
inline bool isChannelGroup(const std::optional<openim::GroupInfo>& group)
{
    return group && isChannelGroup(*group);
}

} // namespace kesh::channels
