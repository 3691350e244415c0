/*
 * Converts a tab layout between ids in memory and the names used in the local text and the server
 * map, and answers which tabs show and which one opens. Both readers end in fromObject, which
 * drops unknown names, upgrades old local texts and completes a given order, so later code can
 * count on an order with the named tabs in it. The default order doubles as the list of named tabs
 * for look-ups and completion.
 */
#include "src/im/home/tab_layout.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "src/util/ordered_json.h"

namespace kesh::home {

namespace {

constexpr int kVersion = 3;

QList<int> idsOf(const QJsonArray& names)
{
    QList<int> ids;
    for (const QJsonValue& v : names) {
        if (!v.isString())
            continue;
        // Unknown names and repeats are skipped, keeping the first place: us, x, us gives just
        // kUs.
        const auto id = tabOfName(v.toString());
        if (id && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

// Moves id right after chats, or to the front when chats is absent.
void moveAfterChats(QList<int>& order, int id)
{
    const qsizetype at = order.indexOf(id);
    if (at < 0)
        return;
    order.removeAt(at);
    // Looked up after the removal, which may have shifted chats: us, chats becomes chats at 0, and
    // us goes back in at 1.
    const qsizetype chats = order.indexOf(kChats);
    order.insert(chats < 0 ? 0 : chats + 1, id);
}

TabLayout fromObject(const QJsonObject& o, qint64 version)
{
    TabLayout l;
    const QJsonValue order = o.value(QStringLiteral("order"));
    if (order.isArray()) {
        const QList<int> ids = idsOf(order.toArray());
        // A list without one known name counts as no order, so the layout can still be the default
        // one.
        if (!ids.isEmpty())
            l.order = ids;
    }
    const QJsonValue hidden = o.value(QStringLiteral("hidden"));
    if (hidden.isArray()) {
        l.hidden = idsOf(hidden.toArray());
        // Whatever the stored data says, a layout read here never hides chats or settings.
        l.hidden.removeAll(kChats);
        l.hidden.removeAll(kSettings);
    }
    if (version < kVersion) {
        if (l.order) {
            // Square moves first so that us, moved next, lands between it and chats. A version 1
            // order of chats, contacts, square, us ends as chats, us, square, contacts.
            if (version < 2)
                moveAfterChats(*l.order, kSquare);
            moveAfterChats(*l.order, kUs);
        }
        if (!l.hidden.contains(kContacts))
            l.hidden.append(kContacts);
    }
    const QString open = o.value(QStringLiteral("open")).toString();
    static const QStringList opens{QStringLiteral("chats"), QStringLiteral("us"), QStringLiteral("square"),
                                   QStringLiteral("last")};
    l.open = opens.contains(open) ? open : QStringLiteral("chats");
    if (l.order)
        l.order = withAllTabs(*l.order);
    return l;
}

} // namespace

const QList<int>& defaultTabOrder()
{
    static const QList<int> order{kChats, kUs, kSquare, kContacts, kSettings};
    return order;
}

QString tabName(int id)
{
    switch (id) {
    case kChats: return QStringLiteral("chats");
    case kUs: return QStringLiteral("us");
    case kSquare: return QStringLiteral("square");
    case kContacts: return QStringLiteral("contacts");
    case kSettings: return QStringLiteral("settings");
    default: return {};
    }
}

std::optional<int> tabOfName(const QString& name)
{
    for (int id : defaultTabOrder())
        if (tabName(id) == name)
            return id;
    return std::nullopt;
}

QList<int> withAllTabs(QList<int> order)
{
    const QList<int>& all = defaultTabOrder();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const int id = all[i];
        if (order.contains(id))
            continue;
        qsizetype at = 0;
        // Tabs are added in default order, so one just added can be the predecessor of the next.
        // Settings, chats grows to settings, chats, us, square, contacts.
        for (qsizetype j = i - 1; j >= 0; --j) {
            const qsizetype before = order.indexOf(all[j]);
            if (before >= 0) {
                at = before + 1;
                break;
            }
        }
        order.insert(at, id);
    }
    return order;
}

QList<int> TabLayout::visible() const
{
    QList<int> out;
    for (int id : effectiveOrder())
        if (!hidden.contains(id))
            out.append(id);
    return out;
}

bool TabLayout::isDefault() const
{
    return !order && hidden.size() == 1 && hidden.first() == kContacts && open == QStringLiteral("chats");
}

QString TabLayout::encode() const
{
    // TabPrefs::load compares a stored text with this output, so changing the key order or a
    // spelling here makes it rewrite stored texts.
    OrderedJsonObject o;
    o.insert(QStringLiteral("v"), kVersion);
    if (order) {
        OrderedJsonArray names;
        for (int id : *order)
            names.append(tabName(id));
        o.insert(QStringLiteral("order"), std::move(names));
    }
    OrderedJsonArray hiddenNames;
    for (int id : hidden)
        hiddenNames.append(tabName(id));
    o.insert(QStringLiteral("hidden"), std::move(hiddenNames));
    o.insert(QStringLiteral("open"), open);
    return o.toJsonString();
}

TabLayout TabLayout::parse(const std::optional<QString>& text)
{
    if (!text)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    const QJsonValue v = o.value(QStringLiteral("v"));
    // A missing, non-numeric or fractional version counts as 1, the oldest form, and gets the full
    // upgrade.
    qint64 version = 1;
    if (v.isDouble() && v.toDouble() == double(v.toInteger()))
        version = v.toInteger();
    return fromObject(o, version);
}

QJsonObject TabLayout::toServer() const
{
    // The server gets the effective order even when none was chosen, and the hidden tabs in bar
    // order instead of insertion order.
    const QList<int> eff = effectiveOrder();
    QJsonArray orderNames, hiddenNames;
    for (int id : eff) {
        orderNames.append(tabName(id));
        if (hidden.contains(id))
            hiddenNames.append(tabName(id));
    }
    return QJsonObject{{QStringLiteral("order"), orderNames},
                       {QStringLiteral("hidden"), hiddenNames},
                       {QStringLiteral("open"), open}};
}

// The map carries no version, so it is read as current and the upgrade moves are not applied.
TabLayout TabLayout::fromServer(const QJsonObject& map) { return fromObject(map, kVersion); }

int startTab(const TabLayout& layout, std::optional<int> last)
{
    int id = kChats;
    if (layout.open == QStringLiteral("us"))
        id = kUs;
    else if (layout.open == QStringLiteral("square"))
        id = kSquare;
    else if (layout.open == QStringLiteral("last"))
        id = last.value_or(kChats);
    // A remembered tab without a name, such as 3, or one hidden since it was remembered opens
    // chats instead.
    if (tabName(id).isEmpty() || layout.hidden.contains(id))
        return kChats;
    return id;
}

bool usActiveFor(const TabLayout& layout, bool usLockOn)
{
    return !layout.isHidden(kUs) || usLockOn;
}

} // namespace kesh::home
