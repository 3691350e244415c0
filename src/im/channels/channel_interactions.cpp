/*
 * Holds two display rules for channel posts, one deciding when reactions must be fetched afresh
 * and one shortening long quote chains; both work on their arguments alone.
 */
#include "src/im/channels/channel_interactions.h"

namespace kesh::channels {

bool needsFullReactions(const QList<QString>& list, const QSet<QString>& queried)
{
    qsizetype last = -1;
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (queried.contains(list.at(i))) {
            last = i;
            break;
        }
    }
    // Also the result for an empty list, since nothing in it was asked.
    if (last < 0)
        return true;
    // Messages after the last asked one are no gap: for a, b, c with only a asked the answer is
    // false, with only b asked it is true because of a.
    for (qsizetype i = 0; i < last; ++i) {
        if (!queried.contains(list.at(i)))
            return true;
    }
    return false;
}

QList<ChainLayer> collapseChain(const QList<api::QuotedFloor>& chain, bool expanded)
{
    QList<ChainLayer> layers;
    for (qsizetype i = 0; i < chain.size(); ++i)
        layers.append({int(i + 1), 0, chain.at(i)});
    if (expanded || layers.size() <= 6)
        return layers;
    QList<ChainLayer> out{layers.at(0), layers.at(1)};
    // With 9 quotes the lines are 1, 2, a marker hiding 5, 8 and 9. The marker appears from 7
    // quotes on, so it hides at least 3.
    out.append({0, int(layers.size() - 4), std::nullopt});
    out.append(layers.at(layers.size() - 2));
    out.append(layers.at(layers.size() - 1));
    return out;
}

} // namespace kesh::channels
