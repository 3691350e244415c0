/*
 * Checks how the interface language is settled: a code stored under "lang" wins, and with none
 * stored the system's language tags decide. The tests call settleLangChoice() after each change of
 * the preference, before they read the result.
 */
#include <gtest/gtest.h>

#include "src/i18n/language.h"
#include "src/platform/preferences.h"

using namespace kesh;

TEST(Language, SystemTagsPickOneOfTheSeven)
{
    // Script or region picks the Chinese variant, and bare zh gives zh-CN. The first supported tag
    // wins, so fr-FR is passed over for ja-JP; with no match the result is en.
    const struct {
        QStringList tags;
        const char* expected;
    } cases[] = {
        {{"zh-Hant-HK"}, "zh-TW"}, {{"zh-Hans-CN"}, "zh-CN"}, {{"zh"}, "zh-CN"},     {{"zh_TW"}, "zh-TW"},
        {{"zh-MO"}, "zh-TW"},      {{"fr-FR", "ja-JP"}, "ja"}, {{"fr-FR"}, "en"},      {{}, "en"},
        {{"KO_kr"}, "ko"},         {{"vi-VN"}, "vi"},          {{"th"}, "th"},         {{"en-GB", "ja"}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemLangFrom(c.tags), QString(c.expected)) << c.tags.join(",").toStdString();
}

TEST(Language, StoredChoiceWinsAndRemovingItFollowsTheSystem)
{
    setSystemLocalesForTesting(QStringList{"ko-KR"});
    Preferences::I().setString("lang", "ja");
    settleLangChoice();
    EXPECT_EQ(langChoice(), "ja");
    EXPECT_EQ(currentLang(), "ja");
    Preferences::I().setString("lang", "xx");
    settleLangChoice();
    EXPECT_EQ(currentLang(), "xx");
    Preferences::I().remove("lang");
    settleLangChoice();
    EXPECT_EQ(langChoice(), "");
    EXPECT_EQ(currentLang(), "ko");
    // Ends the override, so that later tests do not inherit ko-KR.
    setSystemLocalesForTesting(std::nullopt);
}

TEST(Language, NamesAndLocales)
{
    // A code outside the seven comes back as its own name.
    EXPECT_EQ(langName("fr"), "fr");
    EXPECT_EQ(langName("zh-TW"), "繁體中文");
    EXPECT_EQ(langCodes().size(), 7);
    Preferences::I().setString("lang", "zh-TW");
    settleLangChoice();
    EXPECT_EQ(currentLocale().territory(), QLocale::Taiwan);
    Preferences::I().setString("lang", "vi");
    settleLangChoice();
    EXPECT_EQ(currentLocale().language(), QLocale::Vietnamese);
}
