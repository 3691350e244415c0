#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "src/im/stickers/sticker_fold.h"
#include "src/im/stickers/stickers.h"

namespace kesh::im {

// Stickers for a short typed text: the preferred mascot's first, then the
// other two mascots' in catalogue order.
QList<Sticker> stickerSuggestions(const QString& text, const QString& mascot);
// The ids a short typed text calls up, in catalogue order.
QStringList stickerSuggestIds(const QString& text);
// Whether the composer offers suggestions in a chat.
bool stickerChat(bool bot, bool group, const QString& userID);

} // namespace kesh::im
