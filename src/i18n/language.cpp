/*
 * Works out which of seven language codes is in effect, from the stored preference first and the
 * system's locale tags second. The result sits in one process-wide LangState, filled on the first
 * call of langChoice or currentLang and kept from then on. A preference or test override changed
 * later shows in those two only after settleLangChoice runs again, while systemLang reads its tags
 * afresh on each call. currentLocale builds on currentLang, so it too may trigger the first read.
 */
#include "src/i18n/language.h"

#include "src/platform/preferences.h"

namespace kesh {

namespace {

struct LangState {
    QString choice;
    QString current;
    bool settled = false;
};

LangState& langState()
{
    static LangState s;
    return s;
}

std::optional<QStringList>& systemTagsOverride()
{
    // An unset value means the real system tags are used. A set but empty list is still an
    // override, and systemLangFrom turns it into "en".
    static std::optional<QStringList> tags;
    return tags;
}

} // namespace

QStringList langCodes()
{
    return {QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en"), QStringLiteral("ja"),
            QStringLiteral("ko"),    QStringLiteral("vi"),    QStringLiteral("th")};
}

QString systemLangFrom(const QStringList& tags)
{
    static const QStringList plain{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"),
                                   QStringLiteral("vi"), QStringLiteral("th")};
    for (const QString& raw : tags) {
        // Tags come with either separator and in mixed case: "zh_Hant_HK" becomes "zh-hant-hk"
        // here, so the lower-case comparisons below can match.
        const QString tag = raw.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
        if (tag.startsWith(QLatin1String("zh"))) {
            // A script or region marker found in the tag selects Traditional Chinese; "zh" or
            // "zh-cn" has none and gives "zh-CN".
            for (const char* marker : {"hant", "tw", "hk", "mo"}) {
                if (tag.contains(QLatin1String(marker)))
                    return QStringLiteral("zh-TW");
            }
            return QStringLiteral("zh-CN");
        }
        // Only the part before the first hyphen counts, so "en-US" gives "en". An unsupported
        // language passes the turn to the next tag: {"fr-FR", "ja-JP"} gives "ja".
        const QString language = tag.section(QLatin1Char('-'), 0, 0);
        if (plain.contains(language))
            return language;
    }
    return QStringLiteral("en");
}

QString systemLang()
{
    const std::optional<QStringList>& tags = systemTagsOverride();
    return systemLangFrom(tags ? *tags : QLocale::system().uiLanguages());
}

void setSystemLocalesForTesting(std::optional<QStringList> tags) { systemTagsOverride() = std::move(tags); }

void settleLangChoice()
{
    LangState& s = langState();
    try {
        s.choice = Preferences::I().getString(QStringLiteral("lang")).value_or(QString());
    } catch (const PreferencesError& e) {
        qWarning("language: %s", e.what());
        // A failed read counts as no choice, so the system's language applies and settled is still
        // set; the read is not repeated on each call.
        s.choice.clear();
    }
    s.current = s.choice.isEmpty() ? systemLang() : s.choice;
    s.settled = true;
}

QString langChoice()
{
    if (!langState().settled)
        settleLangChoice();
    return langState().choice;
}

QString currentLang()
{
    if (!langState().settled)
        settleLangChoice();
    return langState().current;
}

QString langName(const QString& code)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("zh-CN"), QStringLiteral("简体中文")}, {QStringLiteral("zh-TW"), QStringLiteral("繁體中文")},
        {QStringLiteral("en"), QStringLiteral("English")},      {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},       {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("th"), QStringLiteral("ไทย")}};
    return names.value(code, code);
}

QLocale currentLocale()
{
    const QString code = currentLang();
    // codeToLanguage takes a bare language code, so the two codes that carry a region must be
    // handled before it.
    if (code == QLatin1String("zh-CN"))
        return QLocale(QLocale::Chinese, QLocale::China);
    if (code == QLatin1String("zh-TW"))
        return QLocale(QLocale::Chinese, QLocale::Taiwan);
    return QLocale(QLocale::codeToLanguage(code));
}

} // namespace kesh
