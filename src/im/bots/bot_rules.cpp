/*
 * Turns the input of the bot management pages into lists and JSON: it filters target groups,
 * builds one-key settings patches and checks typed commands. The functions keep no state between
 * calls, and the commands checkCommands() accepts have the form commandsChange() takes.
 */
#include "src/im/bots/bot_rules.h"

#include "src/im/channels/channel_marker.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace kesh::bots {

QList<BotTarget> botTargets(const QList<openim::GroupInfo>& groups, const QString& me, const QString& query)
{
    const QString needle = query.trimmed().toLower();
    QList<BotTarget> out;
    for (const openim::GroupInfo& g : groups) {
        const bool channel = channels::isChannelGroup(g);
        if (channel && g.ownerUserID.value_or(QString()) != me)
            continue;
        if (!needle.isEmpty() && !g.groupName.value_or(QString()).toLower().contains(needle))
            continue;
        out.append({g, channel});
    }
    return out;
}

QJsonObject privacyChange(bool on)
{
    // The switch and the stored setting are opposites: on gives {"allMessages": false}.
    return {{"allMessages", !on}};
}

QJsonObject allowGroupsChange(bool allowed)
{
    return {{"noGroups", !allowed}};
}

QJsonObject commandsChange(const QList<api::BotCommand>& commands)
{
    QJsonArray list;
    for (const api::BotCommand& c : commands)
        list.append(QJsonObject{{"command", c.command}, {"description", c.description}});
    return {{"commands", list}};
}

CommandCheck checkCommands(const QList<std::pair<QString, QString>>& rows)
{
    static const QRegularExpression name(QStringLiteral("^[a-z0-9_]{1,32}$"));
    QSet<QString> seen;
    CommandCheck out;
    for (const auto& [typed, typedDescription] : rows) {
        QString command = typed.trimmed();
        // Blanks go first, then every leading slash: " //Start" becomes "start", while "/ start"
        // keeps its inner blank and fails the pattern below.
        while (command.startsWith(QLatin1Char('/')))
            command.remove(0, 1);
        command = command.toLower();
        const QString description = typedDescription.trimmed();
        // Only a wholly blank row is skipped; a description without a command fails as a bad
        // command.
        if (command.isEmpty() && description.isEmpty())
            continue;
        auto fail = [&](const char* key) {
            // The commands accepted so far are dropped, so a result with an error has an empty
            // list.
            return CommandCheck{{}, std::pair{QString::fromLatin1(key), command}};
        };
        if (!name.match(command).hasMatch())
            return fail("bots.commandBad");
        // Counts code points, so an emoji stored as a surrogate pair counts once, not twice.
        if (description.isEmpty() || description.toUcs4().size() > 256)
            return fail("bots.commandNoDesc");
        // Compared after normalizing, so "/Help" and "help" are duplicates.
        if (seen.contains(command))
            return fail("bots.commandDup");
        seen.insert(command);
        out.commands.append({command, description});
    }
    return out;
}

} // namespace kesh::bots
