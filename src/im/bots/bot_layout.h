#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "src/api/bots/bot_records.h"
#include "src/im/bots/bot_payload.h"

// Layout of a bot message's text: blocks and styled runs, the link guard and
// the command matcher of the composer.
namespace kesh::bots {

// The offset moved into [0, length], and past the low half of a surrogate pair
// when it falls between the two halves.
qsizetype snapOffset(const QString& text, qint64 offset);

enum class BotBlockKind { Text, Pre, Quote, ExpandableQuote };

struct BotBlock {
    BotBlockKind kind = BotBlockKind::Text;
    qsizetype start = 0;
    qsizetype end = 0;
    QString language;
    bool operator==(const BotBlock&) const = default;
    // "text[0,5)"
    QString debugText() const;
};

struct BotRun {
    QString text;
    QStringList styles; // insertion-ordered, no duplicates
    QString link;
    bool operator==(const BotRun&) const = default;
    // "text{bold,italic}→link"
    QString debugText() const;
};

// Paragraph text, preformatted and quote blocks covering the whole text.
QList<BotBlock> blocksOf(const QString& text, const QList<BotEntity>& entities);
// Runs of equal style covering [start, end).
QList<BotRun> runsOf(const QString& text, const QList<BotEntity>& entities, qsizetype start, qsizetype end);

// Whether a bot link may be opened: http or https with a host.
bool safeLink(const QString& link);

// The commands matching a "/" prefix typed in the composer; none when the
// input is no command (or already has arguments) or there are no commands.
std::optional<QList<api::BotCommand>> commandMatches(const QString& input, const QList<api::BotCommand>& commands);

} // namespace kesh::bots
