#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// A group chat page: runs of senders with and without nicknames, and
// view-once pictures of others and of the user.
void chatOnceGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
