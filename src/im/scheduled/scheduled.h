#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "openim/client/message_records.h"
#include "src/api/messages/message_records.h"

namespace kesh::im {

using ScheduleDraft = api::ScheduledContent;

// Read-only views of a scheduled record for the list page.
bool scheduledSending(const api::ScheduledMsg& m);
QString scheduledCaption(const api::ScheduledMsg& m);
QString scheduledFileName(const api::ScheduledMsg& m);
QString scheduledText(const api::ScheduledMsg& m);
QString scheduledThumb(const api::ScheduledMsg& m);

// A copy ordered by time, records without a time last.
QList<api::ScheduledMsg> sortScheduled(QList<api::ScheduledMsg> list);

// The drafts of the composer. burnSeconds above 0 (the chat's burn time in
// force) stamps "burn" into every draft's extension, as a direct send would.
ScheduleDraft textDraft(const QString& text, const std::optional<openim::Message>& quoted, qint64 burnSeconds = 0);
QList<ScheduleDraft> mediaDrafts(const QList<std::pair<qint64, QJsonObject>>& items, const QString& caption,
                                 qint64 burnSeconds = 0);

// At least a minute and at most 365 days ahead, both bounds included.
bool scheduleTimeOk(const QDateTime& at, const QDateTime& now);

} // namespace kesh::im
