/*
 * Finds stickers that fit a short typed text. stickerSuggestIds checks the length, folds the text
 * to a key and tests it against each id's trigger words and patterns, which tables() decodes once
 * from a packed character table. stickerSuggestions then pairs the found ids with every mascot,
 * and stickerChat decides by chat kind whether to offer them.
 */
#include "src/im/stickers/sticker_suggest.h"

#include <QHash>
#include <QStringView>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace kesh::im {

// The size bounds the view over the table in tables(), so it is not read up to a terminator.
extern const char16_t kStickerTable[];
extern const int kStickerTableSize;

namespace {

constexpr qsizetype kMaxCodeUnits = 48;
constexpr int kMaxUnits = 8;

// Both maps are keyed by sticker id; an id may have words, patterns, both or neither.
struct Tables {
    QHash<QString, QSet<QString>> words;
    QHash<QString, std::vector<QRegularExpression>> patterns;
};

// Records "kind, id, value", kind 'w' (a trigger's typed key) or 'p' (a pattern).
const Tables& tables()
{
    // Built on the first call and shared read-only afterwards.
    static const Tables t = [] {
        Tables out;
        const QStringView all(kStickerTable, kStickerTableSize);
        for (const QStringView record : all.tokenize(QChar(0x1E), Qt::SkipEmptyParts)) {
            const qsizetype a = record.indexOf(QChar(0x1F));
            // Only the first two separators split a record, so a value may contain the separator
            // itself; a record with fewer than two is skipped.
            const qsizetype b = a < 0 ? -1 : record.indexOf(QChar(0x1F), a + 1);
            if (b < 0)
                continue;
            const QString id = record.sliced(a + 1, b - a - 1).toString();
            const QString value = record.sliced(b + 1).toString();
            if (record.first(a) == u"w")
                out.words[id].insert(value);
            else if (record.first(a) == u"p")
                out.patterns[id].emplace_back(value, QRegularExpression::UseUnicodePropertiesOption);
        }
        return out;
    }();
    return t;
}

} // namespace

QStringList stickerSuggestIds(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxCodeUnits || stickerTypedUnits(trimmed) > kMaxUnits)
        return {};
    const QString key = stickerTypedKey(trimmed);
    if (key.isEmpty())
        return {};
    const Tables& t = tables();
    QStringList out;
    for (const QString& id : stickerIds()) {
        // An exact word match settles the id; continuing here skips its patterns and keeps the id
        // from being added twice.
        if (t.words.value(id).contains(key)) {
            out << id;
            continue;
        }
        const auto it = t.patterns.constFind(id);
        if (it == t.patterns.constEnd())
            continue;
        // Patterns run on the folded key, which is lower case and has no spaces, and may match any
        // part of it unless anchored.
        for (const QRegularExpression& re : *it)
            if (re.match(key).hasMatch()) {
                out << id;
                break;
            }
    }
    return out;
}

QList<Sticker> stickerSuggestions(const QString& text, const QString& mascot)
{
    const QStringList ids = stickerSuggestIds(text);
    if (ids.isEmpty())
        return {};
    const QString first = validMascot(mascot);
    QStringList order{first};
    for (const QString& m : stickerMascots())
        if (m != first)
            order << m;
    QList<Sticker> out;
    // Mascots form the outer loop: two ids give both for the preferred mascot, then both for each
    // other one, six in all.
    for (const QString& m : order)
        for (const QString& id : ids)
            out << Sticker{m, id};
    return out;
}

bool stickerChat(bool bot, bool group, const QString& userID)
{
    // A group always qualifies, whatever the other two arguments are; a direct chat needs a user
    // id that is neither a bot's nor one of the two fixed ids.
    if (group)
        return true;
    return !userID.isEmpty() && !bot && userID != QLatin1String("vorozivuruz") && userID != QLatin1String("zirezuzavu");
}

} // namespace kesh::im
