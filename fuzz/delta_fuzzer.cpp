// Feeds one input to the readers of note bodies and live note events, and
// checks that the Delta operations hold on whatever they read.
#include "src/delta/delta_wire.h"
#include "src/im/notes/delta_text.h"
#include "src/im/notes/live_event.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace kesh;

    const delta::Delta d = delta::deltaFromWire(text);
    const auto ops = notes::deltaOps(text);
    (void)notes::deltaPlainText(ops);
    (void)notes::deltaFirstImage(ops);
    (void)notes::parseLiveEvent(text);

    qint64 base = 0;
    bool small = true;
    for (const delta::Op& op : d.ops()) {
        if (!op.isInsert())
            base += op.count;
        small = small && op.count <= delta::kMaxWireCount;
    }
    // Round trip through the wire form is stable.
    if (small && delta::deltaFromWire(d.toJson()) != d)
        std::abort();
    (void)d.slice(1, 5);
    const delta::Delta doc = delta::Delta().insert(QStringLiteral("abc\n"));
    if (!d.isDocument()) {
        (void)d.transform(d, true);
        (void)d.transformPosition(3, false);
        if (base <= doc.length()) {
            const delta::Delta after = doc.compose(d);
            if (!after.isDocument())
                std::abort();
            (void)d.invert(doc);
        }
    } else if (d.length() < 4096) {
        if (doc.compose(doc.diff(d)) != d)
            std::abort();
    }
    return 0;
}
