#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

#include "openim/client/message_records.h"

namespace kesh::im::search {

// The message texts a hit is shown with; the message rules fill them.
struct HitTexts {
    // The one-line text of a message for the given own user id.
    std::function<QString(const openim::Message&, const QString& me)> summaryOf;
    // The caption of a picture, video or file; empty when none.
    std::function<QString(const openim::Message&)> captionOf;
    // The message with an edit applied.
    std::function<openim::Message(const openim::Message&, const QString& text)> withEditedText;
};

// The text shown for a hit: a file's name and caption, else the summary; an
// edited caption kind is shown as edited.
QString resultText(const openim::Message& message, const QString& me, const QHash<QString, QString>& edits,
                   const HitTexts& texts);

// A window of at most 120 code units around the first match of the query,
// white space collapsed, with "…" where text was cut off.
QString searchSnippet(const QString& text, const QString& query);

// The text cut into (piece, is match) pairs at every occurrence of the query,
// ignoring case; no empty pieces.
QList<std::pair<QString, bool>> matchParts(const QString& text, const QString& query);

} // namespace kesh::im::search
