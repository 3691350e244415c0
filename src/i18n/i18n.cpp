/*
 * Turns keys and server messages into text of the language in effect. Packs are layered: initI18n
 * puts the cached server pack over the shipped one, refreshServerPack later lays a fresh server
 * pack on top, and t() falls back to the built-in pack and then to the key. A pack in effect is
 * immutable and is replaced as a whole, so a reader holding the old pointer keeps a consistent
 * copy. All functions share one state without a lock, so they must run on the same thread.
 */
#include "src/i18n/i18n.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include "src/i18n/language.h"
#include "src/platform/preferences.h"

namespace kesh {

namespace {

using PackPtr = std::shared_ptr<const LangPack>;

// names[i] belongs to capture group i + 1 of regex, as group 0 is the whole match.
struct SrvPattern {
    QRegularExpression regex;
    QString key;
    QStringList names;
};

struct I18nState {
    PackPtr pack;
    // The pack from which patterns was built. Holding it keeps its address from being reused, so
    // comparing pointers reliably shows whether the patterns are stale.
    PackPtr patternsFor;
    QList<SrvPattern> patterns;
    std::optional<QString> serverBase;
    QString defaultBase;
    PackFetch fetch;
};

I18nState& state()
{
    static I18nState s;
    return s;
}

QString cacheKey(const QString& code) { return QStringLiteral("i18n.") + code; }

QString plainText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers print without a fraction: 3.0 gives "3". For 2.5 toInteger() falls back to
        // 0, the comparison fails and the result is "2.5".
        return d == double(v.toInteger()) ? QString::number(v.toInteger()) : QString::number(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

std::optional<QString> readPreference(const QString& key)
{
    try {
        return Preferences::I().getString(key);
    } catch (const PreferencesError& e) {
        // A failed read is treated like a missing entry, so start-up goes on with the shipped
        // texts.
        qWarning("i18n: %s", e.what());
        return std::nullopt;
    }
}

const QRegularExpression& placeholderRegex()
{
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    return re;
}

QList<SrvPattern> buildPatterns(const LangPack& pack)
{
    QStringList keys = pack.keys();
    // QHash has no stable order, and tServer takes the first pattern that matches; sorting makes
    // that choice the same on every run.
    keys.sort();
    QList<SrvPattern> result;
    for (const QString& key : std::as_const(keys)) {
        // Entries without a placeholder are left to the exact lookup in tServer.
        if (!key.startsWith(QLatin1String("srv:")) || !key.contains(QLatin1Char('{')))
            continue;
        const QString message = key.mid(4);
        QStringList names;
        QStringList literals;
        // Cuts the message at its placeholders. "Wait {n} seconds" gives the literals "Wait " and
        // " seconds" and the name n; there is one literal more than there are names, and a literal
        // may be empty.
        qsizetype at = 0;
        auto it = placeholderRegex().globalMatch(message);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            literals.append(message.mid(at, m.capturedStart() - at));
            names.append(m.captured(1));
            at = m.capturedEnd();
        }
        literals.append(message.mid(at));
        if (names.isEmpty())
            continue;
        // A message made only of placeholders and blanks, such as "{a} {b}", would match almost
        // any text and hide the patterns after it.
        if (std::all_of(literals.cbegin(), literals.cend(), [](const QString& p) { return p.trimmed().isEmpty(); }))
            continue;
        // Escaping keeps signs such as "." or "(" literal. An unescaped bracket would also add a
        // capture group and shift the numbering that names relies on.
        QStringList escaped;
        for (const QString& part : std::as_const(literals))
            escaped.append(QRegularExpression::escape(part));
        // The anchors demand the whole message, and the lazy groups take as little as the next
        // literal allows. "Wait 5 seconds" then captures "5".
        QRegularExpression re(QStringLiteral("^") + escaped.join(QStringLiteral("(.+?)")) + QStringLiteral("$"));
        result.append({re, key, names});
    }
    return result;
}

// Makes a new object each time, which is how tServer notices that its patterns are out of date.
void setPack(LangPack pack) { state().pack = std::make_shared<const LangPack>(std::move(pack)); }

} // namespace

QCoro::Task<> refreshServerPack(QString code)
{
    try {
        // A copy, so that setI18nServer can replace the stored function while this coroutine is
        // suspended in the old one.
        const PackFetch fetch = state().fetch;
        if (!fetch)
            co_return;
        // The base must come without a trailing slash; for ja the path appended is
        // "/i18n/ja.json".
        QCoro::Task<std::optional<QByteArray>> fetching =
            fetch(QUrl(i18nServerBase() + QStringLiteral("/i18n/") + code + QStringLiteral(".json")));
        const std::optional<QByteArray> body = co_await std::move(fetching);
        if (!body || body->isEmpty())
            co_return;
        const std::optional<LangPack> fresh = decodePack(*body);
        if (!fresh)
            co_return;
        // Reached only with a body that decoded, so a bad answer does not overwrite a good cache.
        // Stored before the language test because the pack is still of use when this language is
        // chosen again.
        Preferences::I().setString(cacheKey(code), QString::fromUtf8(*body));
        // The language may have changed during the fetch; merging now would mix two languages.
        if (currentLang() != code)
            co_return;
        LangPack merged = *currentPack();
        for (auto it = fresh->cbegin(); it != fresh->cend(); ++it)
            merged.insert(it.key(), it.value());
        // langChanged is not bumped here, so text already on screen stays until it is next asked
        // for.
        setPack(std::move(merged));
    } catch (const std::exception& e) {
        // initI18n does not await this task, so an exception leaving it would reach nobody.
        qInfo("i18n: refresh of %s failed: %s", qPrintable(code), e.what());
    }
}

std::optional<LangPack> decodePack(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    LangPack pack;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        pack.insert(it.key(), plainText(it.value()));
    return pack;
}

std::optional<LangPack> assetPack(const QString& code)
{
    QFile file(QStringLiteral(":/assets/i18n/") + code + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodePack(file.readAll());
}

std::shared_ptr<const LangPack> builtinPack()
{
    // Decoded once. Without the resource the pack is empty, not null, and t() then answers with
    // the keys themselves.
    static const PackPtr pack = [] {
        QFile file(QStringLiteral(":/kesh/i18n/zh-CN.json"));
        std::optional<LangPack> decoded;
        if (file.open(QIODevice::ReadOnly))
            decoded = decodePack(file.readAll());
        if (!decoded)
            qCritical("i18n: the built-in pack is missing");
        return std::make_shared<const LangPack>(decoded.value_or(LangPack{}));
    }();
    return pack;
}

std::shared_ptr<const LangPack> currentPack()
{
    // Lets t() work before initI18n has run, and keeps the result from being null.
    if (!state().pack)
        state().pack = builtinPack();
    return state().pack;
}

void setI18nServer(QString base, PackFetch fetch)
{
    state().defaultBase = std::move(base);
    state().fetch = std::move(fetch);
}

QString i18nServerBase() { return state().serverBase.value_or(state().defaultBase); }
void setI18nServerBaseForTesting(std::optional<QString> base) { state().serverBase = std::move(base); }

Observable<int>& langChanged()
{
    static auto* value = new Observable<int>(0);
    return *value;
}

QString t(const QString& key, const TArgs& args)
{
    // The local pointer keeps the pack alive for as long as the iterator into it is used.
    const PackPtr pack = currentPack();
    auto it = pack->constFind(key);
    QString text;
    if (it != pack->constEnd()) {
        text = *it;
    } else {
        const PackPtr builtin = builtinPack();
        const auto b = builtin->constFind(key);
        text = b != builtin->constEnd() ? *b : key;
    }
    // Replaces every occurrence of each name. A placeholder without an argument stays visible in
    // the text.
    for (const auto& [name, value] : args)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value.toString());
    return text;
}

QString tServer(const QString& message)
{
    I18nState& s = state();
    const PackPtr pack = currentPack();
    const auto exact = pack->constFind(QStringLiteral("srv:") + message);
    if (exact != pack->constEnd())
        return *exact;
    if (s.patternsFor != pack) {
        s.patterns = buildPatterns(*pack);
        s.patternsFor = pack;
    }
    for (const SrvPattern& p : std::as_const(s.patterns)) {
        const QRegularExpressionMatch m = p.regex.match(message);
        if (!m.hasMatch())
            continue;
        // The translation is filled by name, not by position, so it may put the placeholders in
        // another order than the server's message.
        QString text = pack->value(p.key);
        for (qsizetype i = 0; i < p.names.size(); ++i)
            text.replace(QLatin1Char('{') + p.names[i] + QLatin1Char('}'), m.captured(int(i + 1)));
        return text;
    }
    return message;
}

QCoro::Task<> initI18n()
{
    settleLangChoice();
    const QString code = currentLang();
    // This language is compiled in, so it uses neither cache nor server refresh.
    if (code == QLatin1String("zh-CN")) {
        state().pack = builtinPack();
        co_return;
    }
    const std::optional<QString> cached = readPreference(cacheKey(code));
    std::optional<LangPack> server;
    if (cached)
        server = decodePack(cached->toUtf8());
    // True with no cache, or with one that decoded. With no cache the shipped pack stands alone;
    // otherwise the cached entries override it.
    if (!cached || server) {
        LangPack pack = assetPack(code).value_or(LangPack{});
        if (server) {
            for (auto it = server->cbegin(); it != server->cend(); ++it)
                pack.insert(it.key(), it.value());
        }
        // The built-in pack is read on the first key this one lacks.
        setPack(std::move(pack));
    } else {
        // A broken cache leaves the built-in pack in effect; the refresh below repairs it.
        state().pack = builtinPack();
    }
    // Not awaited: the task runs on by itself with its own copy of code. It comes last because it
    // merges into the pack in effect, which has to be the one just set.
    refreshServerPack(code);
}

QCoro::Task<> setLang(QString code)
{
    if (code.isEmpty())
        Preferences::I().remove(QStringLiteral("lang"));
    else
        Preferences::I().setString(QStringLiteral("lang"), code);
    co_await initI18n();
    // Bumped after the packs are in place, so views that rebuild on it read the new texts.
    // Counting up gives a new value even when the same language is chosen again.
    langChanged().set(langChanged().value() + 1);
}

QString langTitle()
{
    if (currentLang().startsWith(QLatin1String("zh")))
        return t(QStringLiteral("lang.title"));
    return t(QStringLiteral("lang.title")) + QStringLiteral(" · 语言");
}

QString compactCount(qint64 n)
{
    // Small counts appear in full and negative ones as 0: 9999 stays "9999", even where a unit of
    // 1000 exists.
    if (n < 10000)
        return QString::number(std::max<qint64>(n, 0));
    struct Unit {
        qint64 threshold;
        const char* form;
    };
    const QString lang = currentLang();
    QList<Unit> units;
    QChar separator = QLatin1Char('.');
    if (lang == QLatin1String("zh-CN"))
        units = {{100000000, "{n}亿"}, {10000, "{n}万"}};
    else if (lang == QLatin1String("zh-TW"))
        units = {{100000000, "{n}億"}, {10000, "{n}萬"}};
    else if (lang == QLatin1String("ja"))
        units = {{100000000, "{n}億"}, {10000, "{n}万"}};
    else if (lang == QLatin1String("ko"))
        units = {{100000000, "{n}억"}, {10000, "{n}만"}};
    else if (lang == QLatin1String("vi")) {
        units = {{1000000000, "{n} T"}, {1000000, "{n} Tr"}, {1000, "{n}K"}};
        separator = QLatin1Char(',');
    } else
        units = {{1000000000, "{n}B"}, {1000000, "{n}M"}, {1000, "{n}K"}};

    // The units run from largest to smallest, so the first threshold reached is the right one. As
    // n is at least 10000 here, some unit in each list fits.
    Unit unit = units.last();
    for (const Unit& u : std::as_const(units)) {
        if (n >= u.threshold) {
            unit = u;
            break;
        }
    }
    // Exact integer rounding, half up: tenths below ten units, wholes above.
    QString number;
    // With zh-CN, 12345 gives (123450 + 5000) / 10000 = 12 tenths, shown as "1.2万"; 99950 gives
    // 100 tenths, shown as "10万" with no ".0". With K units 12345 is past ten units, so (12345 +
    // 500) / 1000 gives "12K".
    if (n < 10 * unit.threshold) {
        const qint64 tenths = (n * 10 + unit.threshold / 2) / unit.threshold;
        number = QString::number(tenths / 10);
        if (tenths % 10 != 0)
            number += separator + QString::number(tenths % 10);
    } else {
        number = QString::number((n + unit.threshold / 2) / unit.threshold);
    }
    return QString::fromUtf8(unit.form).replace(QStringLiteral("{n}"), number);
}

} // namespace kesh
