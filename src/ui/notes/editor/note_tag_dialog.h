#pragma once

#include "src/api/biz_api.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kesh::ui::notes {

// The user's tags to offer for what is typed: without the note's tags (in
// any case), containing the typed text (leading "#"/"＃" ignored, any case)
// when there is one, in the given order, at most 20.
QStringList noteTagSuggestions(const QStringList& known, const QStringList& current, const QString& typed);

// Asks for one tag for a note that has the current tags: typed (cleaned) or
// picked among the user's tags; nothing when cancelled or dismissed.
QCoro::Task<std::optional<QString>> askNoteTag(QWidget* context, api::BizApi api, QStringList current);

} // namespace kesh::ui::notes
