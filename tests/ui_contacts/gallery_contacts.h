#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The profile page of a friend, a stranger, a bot and of oneself, with pair
// marks and public pairs.
void contactsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
