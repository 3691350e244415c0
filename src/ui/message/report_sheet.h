#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/message_records.h"

class QWidget;

namespace kesh::ui::message {

// The reasons in order: (id, label key).
const QList<std::pair<QString, QString>>& reportReasons();

// The first n user-perceived characters of a text.
QString cutGraphemes(const QString& text, int n);

// The caller's payload with "reason" set and null values removed.
QJsonObject reportPayload(QJsonObject payload, const QString& reason);
// The payload of a chat message (summary: its summary for the signed-in user).
QJsonObject messageReportPayload(const openim::Message& message, const QString& conversationID, const QString& summary);

// Asks for a reason and submits the report; nothing is sent when the sheet is
// dismissed. Submit is the business API's report call in the application.
using ReportSubmit = std::function<QCoro::Task<void>(QJsonObject body)>;
QCoro::Task<> showReportSheet(QWidget* context, QJsonObject payload, ReportSubmit submit);

} // namespace kesh::ui::message
