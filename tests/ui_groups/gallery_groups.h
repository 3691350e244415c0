#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The group information page as its owner, a member and an outsider see it.
void groupsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// The member, administrator, creation, joining and invitation pages.
void groupPagesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// The channel information page by role, new channel, directory and preview.
void channelPagesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
