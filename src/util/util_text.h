#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <utility>

namespace kesh {

// Placeholder values of a text, in order: {{"status", 3}} fills "{status}".
using TArgs = QList<std::pair<QString, QVariant>>;
using UtilTextLookup = std::function<QString(const QString& key, const TArgs& args)>;

// The localised text of key for the rules of this folder. The language packs are
// wired in at start-up; until then the key itself is given, followed by its
// arguments.
QString utilText(const QString& key, const TArgs& args = {});
void setUtilTextLookup(UtilTextLookup lookup);

} // namespace kesh
