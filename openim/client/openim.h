#pragma once

// The OpenIM client API: the IM manager and its managers, listeners and records.
#include "openim/client/conversation_manager.h"
#include "openim/client/friendship_manager.h"
#include "openim/client/group_manager.h"
#include "openim/client/im_manager.h"
#include "openim/client/listeners.h"
#include "openim/client/message_manager.h"
#include "openim/client/openim_channel.h"
#include "openim/client/openim_error.h"
#include "openim/client/user_manager.h"
