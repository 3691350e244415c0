#pragma once

#include "src/theme/tg.h"

#include <QString>

#include <functional>

class QWidget;

namespace kesh::test {

// Chats with bots on the real chat page: an empty chat with the card and the
// start bar, the commands offered while typing a slash, and the manager bot's
// panel.
void botChatGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
