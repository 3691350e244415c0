/*
 * Turns square replies into records and fills the process-wide table of names and faces as it
 * goes. Reading a page or a comment hands the same object to learnSquareProfile, while
 * SquareItem::fromJson and StoryComment::read leave the table alone. Entries without the fields a
 * row needs are dropped instead of failing the whole reply. withFollowing then merges page items
 * into a story feed that was read earlier.
 */
#include "src/api/square/square_records.h"

#include <QSet>

#include "src/util/json_values.h"

namespace kesh::api {

using namespace kesh::json;

SquareMe SquareMe::fromJson(const QJsonObject& o)
{
    // A missing "enabled" is an undefined value, which differs from false, so an empty reply reads
    // as enabled.
    return {o.value("enabled") != QJsonValue(false), isTrue(o.value("banned"))};
}

SquareItem SquareItem::fromJson(const QJsonObject& o)
{
    return {textOnly(o.value("user")), Story::fromJson(object(o.value("latest"))), isTrue(o.value("unseen"))};
}

SquarePage SquarePage::fromJson(const QJsonObject& o)
{
    SquarePage page;
    for (const QJsonValue& e : o.value("items").toArray()) {
        if (!e.isObject())
            continue;
        const QJsonObject entry = e.toObject();
        // Learnt before the check below, so a person whose item is dropped for want of a story
        // still gets a name.
        learnSquareProfile(entry);
        SquareItem item = SquareItem::fromJson(entry);
        if (!item.user.isEmpty() && !item.latest.id.isEmpty())
            page.items.append(std::move(item));
    }
    return page;
}

StoryFeed withFollowing(const StoryFeed& feed, const QList<SquareItem>& items)
{
    QSet<QString> present;
    for (const StoryGroup& g : feed.friends)
        present.insert(g.user);
    QList<StoryGroup> added;
    for (const SquareItem& item : items) {
        if (present.contains(item.user))
            continue;
        // Also guards against a repeated user within items: the first item makes the group, later
        // ones are skipped.
        present.insert(item.user);
        added.append(StoryGroup{item.user, {item.latest}, item.unseen, item.latest.at});
    }
    if (added.isEmpty())
        return feed;
    return StoryFeed{feed.mine, sortStoryGroups(feed.friends + added)};
}

StoryComment StoryComment::fromJson(const QJsonObject& o)
{
    learnSquareProfile(o);
    return read(o);
}

StoryComment StoryComment::read(const QJsonObject& o)
{
    return {textOnly(o.value("id")), textOnly(o.value("user")), textOnly(o.value("text")), whole(o.value("at"))};
}

QHash<QString, SquareProfile>& squareProfiles()
{
    static QHash<QString, SquareProfile> profiles;
    return profiles;
}

void learnSquareProfile(const QJsonObject& o)
{
    const QString user = textOnly(o.value("user"));
    const QString name = textOnly(o.value("name"));
    if (user.isEmpty() || name.isEmpty())
        return;
    // The whole entry is replaced, so an object with a name but no face clears a face learnt
    // before.
    squareProfiles().insert(user, {textOnly(o.value("face")), name});
}

QList<SquareBlock> SquareBlock::listFrom(const QJsonValue& v)
{
    QList<SquareBlock> out;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject o = e.toObject();
        if (o.value("user").isString())
            out.append({whole(o.value("at")), o.value("user").toString()});
    }
    return out;
}

} // namespace kesh::api
