/*
 * Cuts a text stream into events, keeping the unfinished line and the data lines of an open event
 * between calls. "data: a", "data: b" and an empty line give "a\nb".
 */
#include "src/notes/sse_parser.h"

namespace kesh::notes {

QStringList SseParser::add(const QString& chunk)
{
    tail_ += chunk;
    QStringList events;
    qsizetype from = 0;
    for (qsizetype nl = tail_.indexOf(u'\n'); nl >= 0; nl = tail_.indexOf(u'\n', from)) {
        QStringView line = QStringView(tail_).mid(from, nl - from);
        from = nl + 1;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty()) {
            if (!data_.isEmpty()) {
                events.append(data_.join(u'\n'));
                data_.clear();
            }
            continue;
        }
        if (line.startsWith(u"data:")) {
            QStringView value = line.mid(5);
            // Only one space belongs to the framing; further ones are content.
            if (value.startsWith(u' '))
                value = value.mid(1);
            data_.append(value.toString());
        }
    }
    tail_.remove(0, from);
    return events;
}

} // namespace kesh::notes
