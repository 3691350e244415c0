#include "src/im/stickers/sticker_suggest.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace kesh::im {

extern const char* const kStickerTriggers;

namespace {

constexpr qsizetype kMaxCodeUnits = 48;
constexpr int kMaxUnits = 8;

const QRegularExpression& spaceRun()
{
    static const QRegularExpression re(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& edgeRun()
{
    static const QRegularExpression re(QStringLiteral("^[\\p{P}\\p{S}\\p{Z}\\s\\x{200D}\\x{FE0F}]+|[\\p{P}\\p{S}\\p{Z}\\s\\x{200D}\\x{FE0F}]+$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

bool isCjk(char32_t c)
{
    const QChar::Script s = QChar::script(c);
    return s == QChar::Script_Han || s == QChar::Script_Hiragana || s == QChar::Script_Katakana || s == QChar::Script_Hangul;
}

struct Tables {
    QHash<QString, QSet<QString>> words;
    QHash<QString, std::vector<QRegularExpression>> patterns;
};

const Tables& tables()
{
    static const Tables t = [] {
        Tables out;
        const QJsonObject data = QJsonDocument::fromJson(QByteArray(kStickerTriggers)).object();
        const QJsonObject triggers = data.value(QLatin1String("triggers")).toObject();
        for (auto it = triggers.begin(); it != triggers.end(); ++it) {
            QSet<QString>& set = out.words[it.key()];
            for (const QJsonValue& w : it.value().toArray())
                set.insert(stickerTypedKey(w.toString()));
        }
        const QJsonObject patterns = data.value(QLatin1String("patterns")).toObject();
        for (auto it = patterns.begin(); it != patterns.end(); ++it)
            for (const QJsonValue& p : it.value().toArray())
                out.patterns[it.key()].emplace_back(p.toString(), QRegularExpression::UseUnicodePropertiesOption);
        return out;
    }();
    return t;
}

} // namespace

QString stickerFold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        char32_t f = c;
        if (c >= 0xFF01 && c <= 0xFF5E)
            f = c - 0xFEE0;
        else if (c == 0x2018 || c == 0x2019)
            f = U'\'';
        else if (c == 0x3000)
            f = U' ';
        out += QString::fromUcs4(&f, 1);
    }
    return out.toLower().trimmed().replace(spaceRun(), QStringLiteral(" "));
}

QString stickerTypedKey(const QString& text)
{
    const QString folded = stickerFold(text);
    QString key = QString(folded).remove(edgeRun());
    if (key.isEmpty())
        key = folded;
    return key.remove(QLatin1Char(' '));
}

int stickerTypedUnits(const QString& text)
{
    int units = 0;
    for (const QString& part : stickerFold(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool other = false;
        for (const char32_t c : part.toUcs4()) {
            if (isCjk(c))
                ++units;
            else
                other = true;
        }
        units += other ? 1 : 0;
    }
    return units;
}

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
        if (t.words.value(id).contains(key)) {
            out << id;
            continue;
        }
        const auto it = t.patterns.constFind(id);
        if (it == t.patterns.constEnd())
            continue;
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
    for (const QString& m : order)
        for (const QString& id : ids)
            out << Sticker{m, id};
    return out;
}

bool stickerChat(bool bot, bool group, const QString& userID)
{
    if (group)
        return true;
    return !userID.isEmpty() && !bot && userID != QLatin1String("vorozivuruz") && userID != QLatin1String("zirezuzavu");
}

} // namespace kesh::im
