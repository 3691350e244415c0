#pragma once

#include "src/api/pairs/pair_records.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRgb>
#include <QString>

#include <optional>

namespace kesh::im {

// Name, emoji and colour of a pair kind; unknown kinds get the fallbacks.
QString pairKindName(const QString& kind);
QString pairEmoji(const QString& kind);
QRgb pairTint(const QString& kind);

// The days-together text of a pair ("pairs.daysCouple" for a couple).
QString daysText(const kesh::api::Pair& pair, const QDateTime& now);
// The text of a pending change of kind or start date; none without one.
std::optional<QString> pendingText(const kesh::api::Pair& pair);

// A JSON object, or a text decoding to one; none for anything else.
std::optional<QJsonObject> noticeObject(const QJsonValue& raw);
// The notice object, unwrapped from a "detail" text when it has one.
std::optional<QJsonObject> unwrapNotice(const QJsonValue& raw);
// Whether a business notice (decoded or JSON text) names "renka.pairs".
bool isPairsNotice(const QJsonValue& raw);

} // namespace kesh::im
