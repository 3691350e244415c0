#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::ui::groups {

struct Choice {
    QString label;
    QString name;      // object name of its button
    bool danger = false;
};

// A bottom sheet of choices under an optional title; the index of the chosen
// one, nothing when the sheet is closed another way.
QCoro::Task<std::optional<int>> chooseFrom(QWidget* context, QString title, QList<Choice> choices,
                                           QString sheetName = {});

} // namespace kesh::ui::groups
