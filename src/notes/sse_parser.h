#pragma once

#include <QString>
#include <QStringList>

// Server-sent event framing: "data:" lines joined by "\n", an empty line ends
// an event, every other field and comment line is ignored.
namespace kesh::notes {

class SseParser {
public:
    // The event texts that this chunk completes; an unfinished line waits for
    // the next chunk.
    QStringList add(const QString& chunk);

private:
    QString tail_;
    QStringList data_;
};

} // namespace kesh::notes
