#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "tests/support/loopback_http.h"

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace kesh::test {

// A file origin for media tests on the loopback server: serves files with
// "Range" honoured, and misbehaves on request (ignored ranges, unknown totals,
// truncated bodies, huge announced lengths, redirects, errors, stalls).
class TestOrigin : public QObject {
    Q_OBJECT
public:
    struct File {
        QByteArray body;
        int status = 0;              // forced status (no body) when not 0
        bool honourRange = true;
        bool unknownTotal = false;   // "bytes a-b/*"
        qint64 sendOnly = -1;        // close after this many body bytes
        qint64 announce = -1;        // Content-Length to claim instead
        QByteArray location;         // answer 302 with this location
        bool stall = false;          // never answer
    };

    TestOrigin();
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path) const;
    void put(const QString& path, File file) { files_.insert(path.toLatin1(), std::move(file)); }
    void put(const QString& path, const QByteArray& body) { put(path, File{body}); }

    int requests() const { return int(log_.size()); }
    int requestsFor(const QString& path) const;
    // The "Range" header of each request, in order (empty without one).
    QList<QByteArray> ranges() const;
    // Requests other than one-byte redirect probes ("bytes=0-0"), and their ranges.
    int fetches() const { return int(fetchRanges().size()); }
    QList<QByteArray> fetchRanges() const;

private:
    CannedReply answer(const SeenRequest& request);

    struct Seen {
        QByteArray path;
        QByteArray range;
    };
    LoopbackHttp server_;
    // Makes every origin's addresses unique, so caches keyed by address never
    // mix origins that happen to reuse a port.
    QByteArray prefix_;
    QHash<QByteArray, File> files_;
    QList<Seen> log_;
};

// Deterministic test bytes of the given length.
QByteArray patternBytes(qint64 length, int seed = 0);

} // namespace kesh::test
