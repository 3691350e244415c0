#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace kesh::api {

using TextParams = QMap<QString, QString>;
using TextSource = std::function<QString(const QString& key, const TextParams& params)>;

// Localised text for a key. The language packs are wired in at start-up; until
// then the key itself is given, followed by its parameters.
QString apiText(const QString& key, const TextParams& params = {});
void setApiTextSource(TextSource source);

} // namespace kesh::api
