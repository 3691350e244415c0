#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/util/observable.h"
#include "src/util/util_text.h"

namespace kesh {

// A language pack: key to text.
using LangPack = QHash<QString, QString>;

// The text of key in the language in effect, falling back to the built-in
// Simplified Chinese pack and then to the key itself. Never fails.
QString t(const QString& key, const TArgs& args = {});
// A server message in the language in effect: an exact "srv:" entry, else the
// first "srv:" pattern that matches the whole message, else the message itself.
QString tServer(const QString& message);

// Settles the language and loads its packs; starts the background refresh of
// the server pack without waiting for it.
QCoro::Task<> initI18n();
// Fetches the server pack of a language, caches it and, when that language is
// still in effect, applies it over the pack in effect. Failures are dropped.
QCoro::Task<> refreshServerPack(QString code);
// Stores the choice (empty follows the system), reloads and bumps langChanged.
QCoro::Task<> setLang(QString code);
// Bumped by every setLang; the root view rebuilds on it.
Observable<int>& langChanged();

QString langTitle();
// A short form of a large count in the customs of the language in effect.
QString compactCount(qint64 n);

// The built-in Simplified Chinese pack.
std::shared_ptr<const LangPack> builtinPack();
// The pack in effect.
std::shared_ptr<const LangPack> currentPack();
// A pack's members as texts; none unless the text is a JSON object.
std::optional<LangPack> decodePack(const QByteArray& json);
// The pack shipped with the application for a language, or none.
std::optional<LangPack> assetPack(const QString& code);

// How server packs are fetched: a GET that no cache answers, giving the body of
// a 200 answer, else none. Without one no server pack is refreshed.
using PackFetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url)>;
// Set at start-up: the default server and the fetch through the HTTP client.
void setI18nServer(QString base, PackFetch fetch);
// Where server packs are fetched from: the server set at start-up unless a test
// set another.
QString i18nServerBase();
void setI18nServerBaseForTesting(std::optional<QString> base);

} // namespace kesh
