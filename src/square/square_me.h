#pragma once

#include "src/api/square/square_records.h"
#include "src/util/observable.h"

#include <qcoro/qcorotask.h>

#include <QJsonObject>

#include <functional>
#include <optional>

namespace kesh::square {

using SquareMeValue = Observable<std::optional<kesh::api::SquareMe>>;

// The signed-in user's square status, read by every screen; none until the
// first successful refresh, never reset (the next refresh after an account
// switch replaces it).
SquareMeValue& squareMe();

// True only for a known status that turns the square off; an unknown one shows it.
bool squareOff(const std::optional<kesh::api::SquareMe>& me);
// May the user publish to the square.
bool squareOpenFor(const std::optional<kesh::api::SquareMe>& me);

// Reads the status with fetch into the value (squareMe() by default); a
// failure keeps the old value. Gives the value held afterwards.
using SquareMeFetch = std::function<QCoro::Task<kesh::api::SquareMe>()>;
QCoro::Task<std::optional<kesh::api::SquareMe>> refreshSquareMe(SquareMeFetch fetch, SquareMeValue* into = nullptr);

// What reporting a story comment sends: {"type": "story_comment", "targetID":
// story "/" comment, "senderID", "summary": its text}; none for one's own.
std::optional<QJsonObject> commentReportTarget(const QString& storyID, const kesh::api::StoryComment& comment,
                                               const QString& me);

} // namespace kesh::square
