#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

// The user's message-menu layout: which actions show at once and which wait
// behind the More row.
namespace kesh::im {

// The 15 layout identifiers in canonical order.
const QStringList& menuLayoutIds();
inline constexpr int kMenuMainMax = 6;

// The layout identifier of a menu action, or none.
std::optional<QString> menuItemOf(const QString& actionID);

struct MenuLayout {
    QStringList main;
    QStringList more;

    static const MenuLayout& defaults();
    // A repaired layout from any decoded JSON value.
    static MenuLayout normalize(const QJsonValue& value);

    QJsonObject toJson() const;
    QString toText() const; // compact JSON
    bool isDefault() const { return *this == defaults(); }

    // None when refused (main would exceed six).
    std::optional<MenuLayout> place(const QString& id, bool toMain, std::optional<qsizetype> index = std::nullopt) const;
    std::optional<MenuLayout> toggle(const QString& id) const;
    std::optional<MenuLayout> shift(const QString& id, int step) const;

    bool operator==(const MenuLayout&) const = default;
};
size_t qHash(const MenuLayout& layout, size_t seed = 0);

// None for an empty text or text that is not JSON.
std::optional<MenuLayout> decodeMenuLayout(const QString& text);

} // namespace kesh::im
