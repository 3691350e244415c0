#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kesh::home {

// Tab identifiers of the home frame; 3 (moments) has a page but no name.
enum TabId : int { kChats = 0, kContacts = 1, kSettings = 2, kMoments = 3, kSquare = 4, kUs = 5 };

// The named tabs in their default bar order.
const QList<int>& defaultTabOrder();
// The stored name of a tab, empty for one without a name.
QString tabName(int id);
// The tab of a stored name.
std::optional<int> tabOfName(const QString& name);

// The order completed with the missing named tabs, each placed after its
// nearest present predecessor in the default order (else at the front).
QList<int> withAllTabs(QList<int> order);

// The user's choice of tab order, hidden tabs and start tab.
struct TabLayout {
    std::optional<QList<int>> order;  // none: the default order
    QList<int> hidden{kContacts};     // a set kept in insertion order
    QString open = QStringLiteral("chats");

    QList<int> effectiveOrder() const { return order ? *order : defaultTabOrder(); }
    // The tabs the bars offer, in order.
    QList<int> visible() const;
    bool isHidden(int id) const { return hidden.contains(id); }
    bool isDefault() const;

    // The local stored text; the layout of such a text (any version).
    QString encode() const;
    static TabLayout parse(const std::optional<QString>& text);
    // The server form and its reading.
    QJsonObject toServer() const;
    static TabLayout fromServer(const QJsonObject& map);

    friend bool operator==(const TabLayout&, const TabLayout&) = default;
};

// Whether the couple space takes its chats out of the chat list: its tab is
// shown, or it is hidden while the couple-space lock is on.
bool usActiveFor(const TabLayout& layout, bool usLockOn);

// The tab to open with, given the remembered last tab.
int startTab(const TabLayout& layout, std::optional<int> last);

} // namespace kesh::home
