#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "openim/client/group_records.h"
#include "src/api/bots/bot_records.h"

// Rules of the bot management pages.
namespace kesh::bots {

struct BotTarget {
    openim::GroupInfo group;
    bool isChannel = false;
};

// Groups a bot can be added to: every group, and channels only when I own
// them; with a query, only groups whose name contains it (any case).
QList<BotTarget> botTargets(const QList<openim::GroupInfo>& groups, const QString& me, const QString& query);

// Settings patches for the bot update call.
QJsonObject privacyChange(bool on);
QJsonObject allowGroupsChange(bool allowed);
QJsonObject commandsChange(const QList<api::BotCommand>& commands);

// A copy with the element at index moved by the given places; the list itself
// when the target lies outside it.
template <typename T>
QList<T> moved(const QList<T>& list, qsizetype index, qsizetype by)
{
    const qsizetype target = index + by;
    if (index < 0 || index >= list.size() || target < 0 || target >= list.size())
        return list;
    QList<T> out = list;
    out.move(index, target);
    return out;
}

struct CommandCheck {
    QList<api::BotCommand> commands;
    // The text key of the first bad row and its command.
    std::optional<std::pair<QString, QString>> error;
};

// Validates typed (command, description) rows before they are saved.
CommandCheck checkCommands(const QList<std::pair<QString, QString>>& rows);

} // namespace kesh::bots
