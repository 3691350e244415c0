/*
 * Reads a note body stored as JSON operations and derives its plain text, first picture and table
 * cells. deltaOps turns the body into operation objects, which deltaPlainText and deltaFirstImage
 * then scan in order. Tables go through tableRows, whose result always has at least one row and
 * one column.
 */
#include "src/im/notes/delta_text.h"

#include "src/util/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kesh::notes {

QList<QJsonObject> deltaOps(const QString& body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &err);
    // A body that is not valid JSON, the empty text included, counts as a note without operations.
    if (err.error != QJsonParseError::NoError)
        return {};
    const QJsonValue list = doc.isObject() ? doc.object().value(QLatin1String("ops")) : QJsonValue(doc.array());
    return json::objects(list);
}

QString deltaPlainText(const QList<QJsonObject>& ops)
{
    QString out;
    for (const QJsonObject& op : ops) {
        const QJsonValue insert = op.value(QLatin1String("insert"));
        if (insert.isString()) {
            out += insert.toString();
            continue;
        }
        if (!insert.isObject())
            continue;
        const QJsonValue table = insert.toObject().value(QLatin1String("table"));
        // This test must come before tableRows, which returns one empty cell even for no table;
        // without it a picture embed would add a line break.
        if (table.isUndefined() || table.isNull())
            continue;
        for (const QStringList& row : tableRows(table)) {
            QStringList cells;
            for (const QString& cell : row) {
                // Skips blank cells as well as the padding from tableRows: cells "a", "" and "b"
                // give "a b", with no double space.
                if (!cell.isEmpty())
                    cells << cell;
            }
            out += cells.join(u' ') + u'\n';
        }
    }
    return out.trimmed();
}

QString deltaFirstImage(const QList<QJsonObject>& ops)
{
    for (const QJsonObject& op : ops) {
        const QJsonValue insert = op.value(QLatin1String("insert"));
        const QJsonValue image = insert.toObject().value(QLatin1String("image"));
        // An embed with an empty address does not end the search; the next operation is tried.
        if (insert.isObject() && image.isString() && !image.toString().isEmpty())
            return image.toString();
    }
    return {};
}

QList<QStringList> tableRows(const QJsonValue& table)
{
    QList<QStringList> rows;
    const QJsonValue list = table.toObject().value(QLatin1String("rows"));
    if (table.isObject() && list.isArray()) {
        for (const QJsonValue& row : list.toArray()) {
            if (!row.isArray())
                continue;
            QStringList cells;
            for (const QJsonValue& cell : row.toArray())
                cells << json::textForm(cell);
            rows << cells;
        }
    }
    qsizetype width = 0;
    for (const QStringList& row : rows)
        width = std::max(width, row.size());
    // Covers a missing list as well as rows that are all empty, so callers can index the first
    // cell without a check.
    if (rows.isEmpty() || width == 0)
        return {QStringList{QString()}};
    // Makes the table rectangular: with rows of 3 and 1 cells, the second gets two empty ones at
    // its end.
    for (QStringList& row : rows) {
        while (row.size() < width)
            row << QString();
    }
    return rows;
}

} // namespace kesh::notes
