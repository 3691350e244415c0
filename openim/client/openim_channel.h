#pragma once

// The IM SDK client's method channel: the client sends every manager call on
// it and receives its listener calls on it; the desktop IM binding serves it
// in-process. The name is ours to choose; it is this one constant.
namespace openim {

inline constexpr char kChannelName[] = "kesh/openim";

} // namespace openim
