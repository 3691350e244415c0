/*
 * Supplies the rules behind the message menu: which entries remain, which are drawn as dangerous,
 * how tall the card is and where it opens. The functions keep no state between calls; the height
 * from menuCardHeight fits the h that placeMenu expects.
 */
#include "src/im/menu/arrange_menu.h"

#include <cmath>

#include "src/im/burn/burn_messages.h"

namespace kesh::im {

ArrangedMenu<MenuEntry> arrangeMenu(const QList<MenuEntry>& entries, const MenuLayout& layout)
{
    return arrangeMenu<MenuEntry>(entries, [](const MenuEntry& e) { return e.id; }, layout);
}

bool isDangerRow(const QString& id)
{
    const auto item = menuItemOf(id);
    return item && (*item == QLatin1String("delete") || *item == QLatin1String("report"));
}

QList<MenuEntry> burnMenu(const QList<MenuEntry>& entries, const openim::Message& message)
{
    // Ordinary messages keep the full list; the filter below preserves the order of what remains.
    if (!isBurn(message) && !isOnce(message))
        return entries;
    static const QStringList hidden = {"forward", "copy", "copySel", "copyMedia", "favorite", "reply", "edit", "pin", "addNote"};
    QList<MenuEntry> out;
    for (const MenuEntry& e : entries)
        if (!hidden.contains(e.id))
            out.append(e);
    return out;
}

const QStringList& menuEmojis()
{
    static const QStringList list = {QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"),
                                     QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F525"),
                                     QStringLiteral("\U0001F389"), QStringLiteral("\U0001F44F"), QStringLiteral("\U0001F44E"),
                                     QStringLiteral("\U0001F64F")};
    return list;
}

qreal menuCardHeight(int rows, int separators, int emojis, bool unfolded, qreal overlayHeight)
{
    // Five emojis to a row, rounded up: 10 give 2 rows, 11 give 3 and 0 give none.
    const int emojiRows = (emojis + 4) / 5;
    qreal h = 33.0 * rows + 10 + 11.0 * separators;
    if (emojiRows > 0)
        h += 32.0 * emojiRows + (rows > 0 ? 11 : 0);
    if (unfolded)
        h += 28;
    // 6 rows, 1 separator and 10 emojis make 198 + 10 + 11 + 64 + 11 = 294. In an overlay 300 high
    // this is cut to 284.
    return std::min(h, overlayHeight - 16);
}

MenuPlacement placeMenu(qreal h, qreal x, qreal y, qreal W, qreal H)
{
    MenuPlacement p;
    // The card flips to the other side of the pointer when it would come within 8 of the edge: at
    // x 700 in a width of 800, 904 is too far, so it opens leftwards from 504.
    p.leftwards = W < x + kMenuCardWidth + 8;
    p.upwards = H < y + h + 8;
    // 204 is the card width plus the margin of 8. The inner max keeps the upper bound from falling
    // below 8 in a narrow overlay, as std::clamp requires ordered bounds.
    const qreal left = std::clamp(p.leftwards ? x - kMenuCardWidth : x, qreal(8), std::max(qreal(8), W - 204));
    const qreal top = std::clamp(p.upwards ? y - h : y, qreal(8), std::max(qreal(8), H - h - 8));
    p.card = QRectF(left, top, kMenuCardWidth, h);
    return p;
}

} // namespace kesh::im
