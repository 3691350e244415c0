#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

#include "openim/client/message_records.h"
#include "src/im/menu/menu_layout.h"

// Arrangement and placement of the message menu, free of any widget.
namespace kesh::im {

struct MenuEntry {
    QString id;
    QString icon;
    QString label;
    bool danger = false;
    bool operator==(const MenuEntry&) const = default;
};

template <typename T> struct ArrangedMenu {
    QList<T> main;
    QList<T> more;
    bool collapsible = false;
};

// Splits the entries into those shown at once and those behind More.
template <typename T>
ArrangedMenu<T> arrangeMenu(const QList<T>& entries, const std::function<QString(const T&)>& idOf, const MenuLayout& layout)
{
    ArrangedMenu<T> out;
    for (const T& e : entries)
        if (idOf(e) == QLatin1String("profile")) {
            out.main = entries;
            return out;
        }
    for (const char* lead : {"resend", "keep", "unkeep"})
        for (const T& e : entries)
            if (idOf(e) == QLatin1String(lead))
                out.main.append(e);
    const QStringList order = layout.main + layout.more;
    struct Ranked {
        qsizetype rank;
        qsizetype position;
        std::optional<QString> item;
    };
    QList<Ranked> rest;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString id = idOf(entries[i]);
        if (id == QLatin1String("resend") || id == QLatin1String("keep") || id == QLatin1String("unkeep"))
            continue;
        const auto item = menuItemOf(id);
        const qsizetype at = item ? order.indexOf(*item) : -1;
        rest.append({at >= 0 ? at : i + order.size(), i, item});
    }
    std::stable_sort(rest.begin(), rest.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    QStringList taken;
    for (const Ranked& r : rest) {
        if (r.item && layout.main.contains(*r.item) && !taken.contains(*r.item)) {
            taken.append(*r.item);
            out.main.append(entries[r.position]);
        } else {
            out.more.append(entries[r.position]);
        }
    }
    out.collapsible = !out.main.isEmpty() && out.more.size() >= 2 && entries.size() > layout.main.size() + 1;
    return out;
}

ArrangedMenu<MenuEntry> arrangeMenu(const QList<MenuEntry>& entries, const MenuLayout& layout);

// Whether a row draws in the danger colour.
bool isDangerRow(const QString& id);

// Burn-after-reading and view-once messages lose the entries that would copy,
// keep or spread their contents.
QList<MenuEntry> burnMenu(const QList<MenuEntry>& entries, const openim::Message& message);

// The ten reactions of the menu, in order.
const QStringList& menuEmojis();

inline constexpr qreal kMenuCardWidth = 196;

// Size of the menu card: rows shown, separators, emoji count, unfolded.
qreal menuCardHeight(int rows, int separators, int emojis, bool unfolded, qreal overlayHeight);

struct MenuPlacement {
    QRectF card;
    bool leftwards = false;
    bool upwards = false;
};
// Where the card of height h opens for a pointer at (x, y) in an overlay W×H.
MenuPlacement placeMenu(qreal h, qreal x, qreal y, qreal W, qreal H);

} // namespace kesh::im
