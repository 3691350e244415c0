#pragma once

#include <QString>

namespace kesh::im {

// How typed text and trigger words are compared: full-width forms and curly
// apostrophes folded, lower case, blanks collapsed.
QString stickerFold(const QString& text);
// The folded text without its leading and trailing punctuation and symbols,
// and without blanks.
QString stickerTypedKey(const QString& text);
// Words of a typed text, each Han, kana or Hangul character counting as one.
int stickerTypedUnits(const QString& text);

} // namespace kesh::im
