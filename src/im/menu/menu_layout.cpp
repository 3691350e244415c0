/*
 * Keeps the message menu's two ordered lists of action ids as a plain value and computes edited
 * copies of it. Decoded JSON goes through normalize, which drops entries it cannot use and fills
 * in missing ids, so its result holds all 15 ids once, with at most six in main. place, toggle and
 * shift return a changed copy, the same layout when there is nothing to move, or none when main is
 * full. MenuSync stores the text from toText and reads it back through decodeMenuLayout.
 */
#include "src/im/menu/menu_layout.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace kesh::im {

const QStringList& menuLayoutIds()
{
    static const QStringList ids = {"reply",   "mention", "edit",    "copy",   "translate", "forward", "favorite", "addNote",
                                    "pin",     "readers", "select",  "nudge",  "revoke",    "delete",  "report"};
    return ids;
}

std::optional<QString> menuItemOf(const QString& actionID)
{
    // Variants of one action share a single place in the layout, so moving copy also moves
    // copyImage, copySel and copyMedia.
    static const QHash<QString, QString> aliases = {{"copyImage", "copy"}, {"copySel", "copy"}, {"copyMedia", "copy"},
                                                    {"untranslate", "translate"}, {"unpin", "pin"}};
    if (const auto it = aliases.constFind(actionID); it != aliases.cend())
        return *it;
    if (menuLayoutIds().contains(actionID))
        return actionID;
    return std::nullopt;
}

const MenuLayout& MenuLayout::defaults()
{
    // normalize fills gaps from these two lists, so together they must hold every id of
    // menuLayoutIds; main has exactly kMenuMainMax entries.
    static const MenuLayout d{{"reply", "copy", "forward", "edit", "revoke", "delete"},
                              {"mention", "translate", "favorite", "addNote", "pin", "readers", "select", "nudge", "report"}};
    return d;
}

MenuLayout MenuLayout::normalize(const QJsonValue& value)
{
    if (!value.isObject())
        return defaults();
    const QJsonObject o = value.toObject();
    // Shared by both take calls, so an id listed in main and again in more stays in main; main
    // must therefore be read first.
    QSet<QString> seen;
    auto take = [&](const QString& key) {
        QStringList out;
        const QJsonValue v = o.value(key);
        if (!v.isArray())
            return out;
        for (const QJsonValue& e : v.toArray()) {
            if (!e.isString() || !menuLayoutIds().contains(e.toString()) || seen.contains(e.toString()))
                continue;
            seen.insert(e.toString());
            out.append(e.toString());
        }
        return out;
    };
    MenuLayout l;
    l.main = take(QStringLiteral("main"));
    l.more = take(QStringLiteral("more"));
    const QStringList order = defaults().main + defaults().more;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString& id = order[i];
        if (seen.contains(id))
            continue;
        seen.insert(id);
        QStringList& target = defaults().main.contains(id) ? l.main : l.more;
        // A missing id goes right after its nearest default predecessor found in the same list, or
        // to the front. If main held just mention, the six default ids are inserted ahead of it,
        // giving seven entries, and the cut below moves mention to the head of more.
        qsizetype at = 0;
        for (qsizetype j = i - 1; j >= 0; --j) {
            const qsizetype found = target.indexOf(order[j]);
            if (found >= 0) {
                at = found + 1;
                break;
            }
        }
        target.insert(at, id);
    }
    if (l.main.size() > kMenuMainMax) {
        l.more = l.main.mid(kMenuMainMax) + l.more;
        l.main = l.main.mid(0, kMenuMainMax);
    }
    return l;
}

QJsonObject MenuLayout::toJson() const
{
    // QJsonObject keeps keys sorted: "main" before "more", as the form wants.
    return {{"main", QJsonArray::fromStringList(main)}, {"more", QJsonArray::fromStringList(more)}};
}

QString MenuLayout::toText() const { return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact)); }

std::optional<MenuLayout> MenuLayout::place(const QString& id, bool toMain, std::optional<qsizetype> index) const
{
    const bool inMain = main.contains(id);
    if (!inMain && !more.contains(id))
        return *this;
    if (!inMain && toMain && main.size() >= kMenuMainMax)
        return std::nullopt;
    QStringList target = toMain ? main : more;
    // index counts positions before the id is taken out. Moving a in [a, b, c] to 2 removes it
    // first, lowers 2 to 1 and gives [b, a, c].
    qsizetype pos = index.value_or(target.size());
    if (const qsizetype old = target.indexOf(id); old >= 0) {
        target.removeAt(old);
        if (old < pos)
            --pos;
    }
    target.insert(std::clamp<qsizetype>(pos, 0, target.size()), id);
    MenuLayout out = *this;
    if (toMain) {
        out.main = target;
        out.more.removeAll(id);
    } else {
        out.more = target;
        out.main.removeAll(id);
    }
    return out;
}

std::optional<MenuLayout> MenuLayout::toggle(const QString& id) const
{
    if (main.contains(id))
        return place(id, false, 0);
    return place(id, true);
}

std::optional<MenuLayout> MenuLayout::shift(const QString& id, int step) const
{
    const bool inMain = main.contains(id);
    const QStringList& list = inMain ? main : more;
    const qsizetype at = list.indexOf(id);
    if (at < 0)
        return *this;
    // A step past the end of main lands at the head of more; the reverse case below appends to
    // main and is refused when main is full. Other steps that leave the list return the layout as
    // it is.
    if (inMain && step > 0 && at == main.size() - 1)
        return place(id, false, 0);
    if (!inMain && step < 0 && at == 0)
        return place(id, true);
    const qsizetype to = at + step;
    if (to < 0 || to >= list.size())
        return *this;
    MenuLayout out = *this;
    (inMain ? out.main : out.more).move(at, to);
    return out;
}

size_t qHash(const MenuLayout& layout, size_t seed) { return qHashMulti(seed, layout.main, layout.more); }

std::optional<MenuLayout> decodeMenuLayout(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Wrapped in an array so that any JSON value, scalars included, parses.
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &err);
    // The count rejects blank text and top-level commas: 1,2 parses as two elements. A lone null
    // passes and normalizes to the defaults.
    if (err.error != QJsonParseError::NoError || doc.array().size() != 1)
        return std::nullopt;
    return MenuLayout::normalize(doc.array().at(0));
}

} // namespace kesh::im
