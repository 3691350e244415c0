#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// Functions over a note body as its operation objects.
namespace kesh::notes {

// The operation objects of a body text: an object gives its "ops"; object
// elements of a list, in order; anything else [].
QList<QJsonObject> deltaOps(const QString& body);
// Text inserts in order, tables as their non-empty cells joined by a space per
// row and line; other embeds nothing; trimmed.
QString deltaPlainText(const QList<QJsonObject>& ops);
// The first picture embed's address, or "".
QString deltaFirstImage(const QList<QJsonObject>& ops);
// A table embed's rows padded to the longest; one empty cell when there are none.
QList<QStringList> tableRows(const QJsonValue& table);

} // namespace kesh::notes
