/*
 * Holds the sticker catalogue and converts stickers to and from the forms they are stored in. A
 * sticker is a mascot and an id, written as "mascot/id" in a message's ex field and in the
 * comma-separated recent list; Sticker::parse checks such keys against the catalogue on the way
 * back in. Older messages carry a quickReply word instead, which stickerOf maps to an id and shows
 * with the default mascot. Display texts come from the translation function t(), and the lists and
 * lookup tables are function-local statics built on first use.
 */
#include "src/im/stickers/stickers.h"

#include "src/i18n/i18n.h"
#include "src/im/msg/ex_json.h"
#include "src/im/msg/message_kinds.h"

namespace kesh::im {

namespace {

// Legacy quick-reply words that name another sticker, in this order.
const QList<std::pair<QString, QString>>& legacyWords()
{
    // The words "what" and "angry" are also catalogue ids. As a quickReply, "what" means "doing",
    // while the key "ruv/what" still names the sticker "what", so this mapping must be applied to
    // quickReply words only.
    static const QList<std::pair<QString, QString>> words{{QStringLiteral("what"), QStringLiteral("doing")},
                                                          {QStringLiteral("awkward"), QStringLiteral("speechless")},
                                                          {QStringLiteral("angry"), QStringLiteral("hmph")},
                                                          {QStringLiteral("yay"), QStringLiteral("great")}};
    return words;
}

// A word without a mapping comes back unchanged, known or not, so the caller has to check the
// result against stickerIds().
QString legacyMeaning(const QString& word)
{
    for (const auto& [legacy, id] : legacyWords())
        if (legacy == word)
            return id;
    return word;
}

} // namespace

const QStringList& stickerMascots()
{
    // This order is also the order of the mascots in suggestions and on the rendered sheets. A
    // name added here needs an entry in mascotName() too.
    static const QStringList mascots{QStringLiteral("rariza"), QStringLiteral("ruv"), QStringLiteral("vaz")};
    return mascots;
}

const QList<std::pair<QString, QStringList>>& stickerCategories()
{
    // The order of categories and of ids within them sets the catalogue order that stickerIds(),
    // suggestions and search results follow. A new id also needs an entry in stickerWord(), or its
    // raw translation key is shown.
    static const QList<std::pair<QString, QStringList>> categories{
        {QStringLiteral("greet"), {"hello", "morning", "night", "bye"}},
        {QStringLiteral("reply"), {"ok", "got", "okay", "no", "wait", "what", "thanks", "sorry"}},
        {QStringLiteral("happy"), {"haha", "great", "snicker", "shy", "proud"}},
        {QStringLiteral("upset"), {"cry", "hmph", "wronged", "angry", "speechless", "shocked", "tired"}},
        {QStringLiteral("care"), {"hug", "kiss", "miss", "love", "cheer", "toil"}},
        {QStringLiteral("daily"), {"doing", "eat", "busy", "home"}},
    };
    return categories;
}

const QStringList& stickerIds()
{
    // Flattened once, so callers can hold the returned reference for as long as the program runs.
    static const QStringList ids = [] {
        QStringList all;
        for (const auto& [name, list] : stickerCategories())
            all += list;
        return all;
    }();
    return ids;
}

QString Sticker::word() const
{
    return stickerWord(id);
}

std::optional<Sticker> Sticker::parse(const QString& value)
{
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    // Rejects both a missing slash (-1) and an empty mascot (0).
    if (slash < 1)
        return std::nullopt;
    // Splits at the first slash only: "ruv/hug" gives "ruv" and "hug", while "ruv/hug/x" gives the
    // id "hug/x", which the catalogue check refuses.
    Sticker s{value.left(slash), value.mid(slash + 1)};
    if (!stickerMascots().contains(s.mascot) || !stickerIds().contains(s.id))
        return std::nullopt;
    return s;
}

// Covers the same two fields as operator==, so equal stickers hash alike.
size_t qHash(const Sticker& s, size_t seed)
{
    return qHashMulti(seed, s.mascot, s.id);
}

// The table stores functions rather than texts, so t() runs at each call and not just once when
// the table is built. An id outside the table yields its key, such as "sticker.word.foo".
QString stickerWord(const QString& id)
{
    // One literal key per word, so every text shown here is named in the sources.
    static const QHash<QString, QString (*)()> words{
        {QStringLiteral("hello"), [] { return t(QStringLiteral("sticker.word.hello")); }},
        {QStringLiteral("morning"), [] { return t(QStringLiteral("sticker.word.morning")); }},
        {QStringLiteral("night"), [] { return t(QStringLiteral("sticker.word.night")); }},
        {QStringLiteral("bye"), [] { return t(QStringLiteral("sticker.word.bye")); }},
        {QStringLiteral("ok"), [] { return t(QStringLiteral("sticker.word.ok")); }},
        {QStringLiteral("got"), [] { return t(QStringLiteral("sticker.word.got")); }},
        {QStringLiteral("okay"), [] { return t(QStringLiteral("sticker.word.okay")); }},
        {QStringLiteral("no"), [] { return t(QStringLiteral("sticker.word.no")); }},
        {QStringLiteral("wait"), [] { return t(QStringLiteral("sticker.word.wait")); }},
        {QStringLiteral("what"), [] { return t(QStringLiteral("sticker.word.what")); }},
        {QStringLiteral("thanks"), [] { return t(QStringLiteral("sticker.word.thanks")); }},
        {QStringLiteral("sorry"), [] { return t(QStringLiteral("sticker.word.sorry")); }},
        {QStringLiteral("haha"), [] { return t(QStringLiteral("sticker.word.haha")); }},
        {QStringLiteral("great"), [] { return t(QStringLiteral("sticker.word.great")); }},
        {QStringLiteral("snicker"), [] { return t(QStringLiteral("sticker.word.snicker")); }},
        {QStringLiteral("shy"), [] { return t(QStringLiteral("sticker.word.shy")); }},
        {QStringLiteral("proud"), [] { return t(QStringLiteral("sticker.word.proud")); }},
        {QStringLiteral("cry"), [] { return t(QStringLiteral("sticker.word.cry")); }},
        {QStringLiteral("hmph"), [] { return t(QStringLiteral("sticker.word.hmph")); }},
        {QStringLiteral("wronged"), [] { return t(QStringLiteral("sticker.word.wronged")); }},
        {QStringLiteral("angry"), [] { return t(QStringLiteral("sticker.word.angry")); }},
        {QStringLiteral("speechless"), [] { return t(QStringLiteral("sticker.word.speechless")); }},
        {QStringLiteral("shocked"), [] { return t(QStringLiteral("sticker.word.shocked")); }},
        {QStringLiteral("tired"), [] { return t(QStringLiteral("sticker.word.tired")); }},
        {QStringLiteral("hug"), [] { return t(QStringLiteral("sticker.word.hug")); }},
        {QStringLiteral("kiss"), [] { return t(QStringLiteral("sticker.word.kiss")); }},
        {QStringLiteral("miss"), [] { return t(QStringLiteral("sticker.word.miss")); }},
        {QStringLiteral("love"), [] { return t(QStringLiteral("sticker.word.love")); }},
        {QStringLiteral("cheer"), [] { return t(QStringLiteral("sticker.word.cheer")); }},
        {QStringLiteral("toil"), [] { return t(QStringLiteral("sticker.word.toil")); }},
        {QStringLiteral("doing"), [] { return t(QStringLiteral("sticker.word.doing")); }},
        {QStringLiteral("eat"), [] { return t(QStringLiteral("sticker.word.eat")); }},
        {QStringLiteral("busy"), [] { return t(QStringLiteral("sticker.word.busy")); }},
        {QStringLiteral("home"), [] { return t(QStringLiteral("sticker.word.home")); }},
    };
    const auto it = words.constFind(id);
    return it != words.constEnd() ? (*it)() : QStringLiteral("sticker.word.") + id;
}

QString stickerText(const QString& id)
{
    // This is the plain-text form of a sticker, with its localised word in square brackets.
    return QLatin1Char('[') + stickerWord(id) + QLatin1Char(']');
}

// Reads the sticker out of a message's ex field; none for a message that is not of the text type,
// has no ex, or names nothing in the catalogue.
std::optional<Sticker> stickerOf(const openim::Message& m)
{
    const QString ex = m.ex.value_or(QString());
    if (m.contentType.value_or(0) != msg::ContentType::text || ex.isEmpty())
        return std::nullopt;
    // A plain substring test spares the JSON parsing for messages whose ex mentions neither key.
    // It may let through a text that has the word elsewhere, which the key lookups below sort out.
    if (!ex.contains(QLatin1String("sticker")) && !ex.contains(QLatin1String("quickReply")))
        return std::nullopt;
    const QJsonObject o = msg::readEx(ex);
    // A sticker key decides alone: when its value is not a string or not in the catalogue the
    // result is none, without falling back to quickReply.
    if (o.contains(QLatin1String("sticker"))) {
        const QJsonValue v = o.value(QLatin1String("sticker"));
        return v.isString() ? Sticker::parse(v.toString()) : std::nullopt;
    }
    const QJsonValue legacy = o.value(QLatin1String("quickReply"));
    if (!legacy.isString())
        return std::nullopt;
    // "yay" becomes "great", while "hug" passes through as it is; an unknown word fails the check
    // that follows.
    const QString id = legacyMeaning(legacy.toString());
    if (!stickerIds().contains(id))
        return std::nullopt;
    // A quickReply word carries no mascot, so the default one stands in.
    return Sticker{kDefaultMascot, id};
}

// None tells the caller that the message is not a sticker and its ordinary text applies.
std::optional<QString> stickerReadText(const openim::Message& m)
{
    const auto s = stickerOf(m);
    if (!s)
        return std::nullopt;
    return stickerText(s->id);
}

QString exWithSticker(const QString& ex, const Sticker& sticker)
{
    QJsonObject o = msg::readEx(ex);
    // Dropping quickReply leaves the message naming one sticker only; other fields read from ex
    // are written back.
    o.remove(QStringLiteral("quickReply"));
    o.insert(QStringLiteral("sticker"), sticker.key());
    return msg::writeEx(o);
}

QList<Sticker> parseRecent(const QString& recent)
{
    QList<Sticker> out;
    if (recent.isEmpty())
        return out;
    // Entries that do not parse, such as ids no longer in the catalogue, are skipped without
    // failing the rest. Order and duplicates are kept as stored.
    for (const QString& part : recent.split(QLatin1Char(',')))
        if (const auto s = Sticker::parse(part))
            out << *s;
    return out;
}

// Puts the sticker at the front of the list and removes its older entry: pushing "ruv/ok" onto
// "rariza/hug,ruv/ok" gives "ruv/ok,rariza/hug".
QString pushRecent(const QString& recent, const Sticker& sticker)
{
    QStringList keys{sticker.key()};
    for (const Sticker& s : parseRecent(recent)) {
        // The new sticker counts towards the limit of 16, so pushing an unlisted one onto a full
        // list drops the last entry.
        if (keys.size() >= kMaxRecentStickers)
            break;
        if (!(s == sticker))
            keys << s.key();
    }
    return keys.join(QLatin1Char(','));
}

// Searches the localised words, ignoring case. The first list holds sticker ids, the second the
// quickReply words that mean one of those stickers; a blank query gives two empty lists.
std::pair<QStringList, QStringList> stickersMatching(const QString& query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return {};
    QStringList ids;
    for (const QString& id : stickerIds())
        if (stickerWord(id).toLower().contains(q))
            ids << id;
    QStringList words;
    for (const QString& id : std::as_const(ids)) {
        // An id that is also a remapped word is left out, because as a quickReply it means another
        // sticker. A query matching only "what" therefore gives the id "what" and no words.
        const bool remapped = std::any_of(legacyWords().begin(), legacyWords().end(),
                                          [&id](const auto& w) { return w.first == id; });
        if (!remapped)
            words << id;
    }
    // Adds the old words by their target: when "doing" matched, "what" joins the words next to
    // "doing" itself.
    for (const auto& [legacy, id] : legacyWords())
        if (ids.contains(id))
            words << legacy;
    return {ids, words};
}

// Looks the name up at each call as stickerWord() does; an unknown mascot yields its translation
// key.
QString mascotName(const QString& mascot)
{
    static const QHash<QString, QString (*)()> names{
        {QStringLiteral("rariza"), [] { return t(QStringLiteral("sticker.mascot.rariza")); }},
        {QStringLiteral("ruv"), [] { return t(QStringLiteral("sticker.mascot.ruv")); }},
        {QStringLiteral("vaz"), [] { return t(QStringLiteral("sticker.mascot.vaz")); }},
    };
    const auto it = names.constFind(mascot);
    return it != names.constEnd() ? (*it)() : QStringLiteral("sticker.mascot.") + mascot;
}

// Any value outside the mascot list, including an empty one, becomes the default mascot.
QString validMascot(const QString& value)
{
    return stickerMascots().contains(value) ? value : kDefaultMascot;
}

} // namespace kesh::im
