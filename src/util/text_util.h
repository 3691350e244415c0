#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace kesh {

// The one-line preview of a message by its IM content type.
QString summarize(int contentType, const QString& fileName = {}, const QString& text = {});

// User identifiers mentioned with "@" in text (each once, in order of first
// mention); "AtAllTag" for a mention of everyone when that is allowed.
QStringList parseAt(const QString& text, const QHash<QString, QString>& members, bool everyoneAllowed);

// Puts "@name " into text at cursor; gives the new text and cursor.
std::pair<QString, int> insertMention(const QString& text, int cursor, const QString& name);

// The index letter of a name: "A" to "Z", or "#".
QString initialLetter(const QString& name);

// The stretches of text (offset and length in UTF-16 units, whole graphemes)
// that are emoji pictures: pictographs, flags, keycaps, and symbols asked for
// as emoji (U+FE0F).
std::vector<std::pair<int, int>> emojiRuns(const QString& text);

} // namespace kesh
