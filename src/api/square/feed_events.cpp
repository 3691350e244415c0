/*
 * Builds feed events, cuts them into slices and encodes a list of them as an upload body, in
 * ordered JSON so that keys stay as inserted.
 */
#include "src/api/square/feed_events.h"

namespace kesh::api {

std::optional<OrderedJsonObject> feedEvent(const QString& t, const QString& p, const QString& page,
                                           const FeedEventMeasures& measures, bool personalized)
{
    if (p.isEmpty())
        return std::nullopt;
    if (!personalized && t != QLatin1String("nope"))
        return std::nullopt;
    OrderedJsonObject event{{"t", t}, {"p", p}, {"page", page}};
    // Tests presence, not value, so a position of 0 is still sent.
    if (measures.pos)
        event.insert("pos", *measures.pos);
    if (measures.ms)
        event.insert("ms", *measures.ms);
    if (measures.pct)
        event.insert("pct", *measures.pct);
    return event;
}

QList<QList<OrderedJsonObject>> feedEventSlices(const QList<OrderedJsonObject>& events)
{
    QList<QList<OrderedJsonObject>> slices;
    for (qsizetype i = 0; i < events.size(); ++i) {
        // Opens a slice at 0, 50, 100 and so on, so last() has one to append to. 120 events give
        // 50, 50 and 20; none give no slice.
        if (i % kFeedEventSlice == 0)
            slices.append(QList<OrderedJsonObject>());
        slices.last().append(events.at(i));
    }
    return slices;
}

// Encodes all it is given; the size limit is kept by slicing first.
QByteArray feedEventsBody(const QList<OrderedJsonObject>& events)
{
    OrderedJsonArray list;
    for (const OrderedJsonObject& e : events)
        list.append(e);
    return OrderedJsonObject{{"events", list}}.toJson();
}

} // namespace kesh::api
