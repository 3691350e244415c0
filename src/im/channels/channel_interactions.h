#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "src/api/channels/channel_records.h"

namespace kesh::channels {

// Whether the chat page must ask the reactions of all its listed messages
// again: nothing asked yet, or a gap among the messages before the last one asked.
bool needsFullReactions(const QList<QString>& list, const QSet<QString>& queried);

// One line of a displayed quote chain: a quote (number from 1) or the
// collapse marker (number 0, hidden = quotes it stands for).
struct ChainLayer {
    int number = 0;
    int hidden = 0;
    std::optional<api::QuotedFloor> quote;
};

// All quotes when expanded or 6 at most; else the first 2, a marker and the last 2.
QList<ChainLayer> collapseChain(const QList<api::QuotedFloor>& chain, bool expanded);

} // namespace kesh::channels
