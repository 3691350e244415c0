#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "openim/client/message_records.h"
#include "src/api/messages/message_records.h"
#include "src/ui/message/message_row.h"

namespace kesh::ui::message {
class TimelineModel;
}

namespace kesh::ui::chat {

class ChatPageState;

// What the rows of a timeline are drawn with besides the messages.
struct RowContext {
    QString myID;
    bool group = false;
    QDateTime now;
    const QHash<QString, int>* progress = nullptr;
    const api::ReadCounts* reads = nullptr;
    // The page whose decorations (ChatRows) the rows get, when it has them.
    const ChatPageState* page = nullptr;
};

// The drawn rows of the shown messages, oldest first: date items where the
// day changes, service lines, and messages with their run and mine flags.
QList<message::MessageRow> timelineRows(const QList<openim::Message>& shown, const RowContext& context);
// The rows of a run of shown messages of a longer list, given the shown
// messages just before and after the run (none at the list's ends): runs join
// across its edges, and it starts with a date item only where the day changes.
QList<message::MessageRow> timelineRows(const QList<const openim::Message*>& shown, const RowContext& context,
                                        const openim::Message* before = nullptr,
                                        const openim::Message* after = nullptr);

// Keeps a timeline model equal to the rows of a page's shown messages: all of
// them built and compared, or only the run around the changed messages
// (with its neighbours' date and run flags) spliced in.
class TimelineRowsSync {
public:
    explicit TimelineRowsSync(message::TimelineModel& model) : model_(model) {}

    // Every row from the page's shown messages; changed: the ids whose message changed.
    void drawAll(const ChatPageState& page, const RowContext& context, const QSet<QString>& changed);
    // Only the rows of the changed messages and their neighbours, the first
    // front messages of the list being new. False, with nothing changed, when
    // that cannot be done (the day changed, a changed row moved or went);
    // drawAll() then must.
    bool drawChanged(const ChatPageState& page, const RowContext& context, const QSet<QString>& changed,
                     qsizetype front);
    // The day the date items were named on (invalid before the first draw).
    QDate builtOn() const { return builtOn_; }

private:
    // The rows of the changed messages lo to hi of the list (and of the
    // unchanged ones between them) with their neighbours'.
    bool drawRun(const ChatPageState& page, const RowContext& context, const QSet<QString>& changed, qsizetype lo,
                 qsizetype hi);
    message::TimelineModel& model_;
    QDate builtOn_; // the day the date items were named on
};

} // namespace kesh::ui::chat
