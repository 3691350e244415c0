#include "src/api/square/feed_events.h"

namespace kesh::api {

std::optional<QJsonObject> feedEvent(const QString& t, const QString& p, const QString& page,
                                     const FeedEventMeasures& measures, bool personalized)
{
    if (p.isEmpty())
        return std::nullopt;
    if (!personalized && t != QLatin1String("nope"))
        return std::nullopt;
    QJsonObject event{{"t", t}, {"p", p}, {"page", page}};
    if (measures.pos)
        event.insert("pos", *measures.pos);
    if (measures.ms)
        event.insert("ms", *measures.ms);
    if (measures.pct)
        event.insert("pct", *measures.pct);
    return event;
}

QList<QJsonArray> feedEventSlices(const QJsonArray& events)
{
    QList<QJsonArray> slices;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (i % kFeedEventSlice == 0)
            slices.append(QJsonArray());
        slices.last().append(events.at(i));
    }
    return slices;
}

} // namespace kesh::api
