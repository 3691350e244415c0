#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The profile page of a friend, a stranger, a bot and of oneself, with pair
// marks and public pairs.
void contactsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// Friend requests, the block list, a pair page and the couple-space settings.
void peopleListsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// The couple-space tab: pairs, an invitation each way, an empty circle.
void usTabGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);
// The pair history, record pages, card pages and every card as rendered.
void pairHistoryGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
