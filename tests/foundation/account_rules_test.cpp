/*
 * Pins the text rules for phone numbers, user names, waiting times and account labels, mostly as
 * tables of input and expected result. Texts meant for the user are compared with what t() returns
 * for the same key, so the checks don't depend on the language in effect. The tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "src/i18n/i18n.h"
#include "src/util/account.h"

using namespace kesh;

TEST(AccountRules, IsPhone)
{
    // A leading + admits 6 to 18 digits: +12345 has five and fails, +123456 passes, and 19 digits
    // fail. Without the + only the mainland form passes, so 13800138000 is accepted while
    // 12800138000 and the ten-digit 1380013800 are not.
    const struct {
        const char* text;
        bool phone;
    } cases[] = {
        {"+86 (138) 0013-8000", true}, {" +1 415 555 0100 ", true}, {"13800138000", true},
        {"+12345", false},             {"+123456", true},           {"+1234567890123456789", false},
        {"+123456789012345678", true}, {"12800138000", false},      {"0755 1234 5678", false},
        {"1380013800", false},         {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPhone(c.text), c.phone) << c.text;
}

TEST(AccountRules, CleanPhoneRemovesOnlySpacesAndDashes)
{
    EXPECT_EQ(cleanPhone(" +86 138-0013 8000"), "+8613800138000");
    EXPECT_EQ(cleanPhone("(0755) 1234"), "(0755)1234");
}

TEST(AccountRules, ValidUsername)
{
    // Both length limits are met from each side: 4 characters fail, 5 and 20 pass, 21 fail. Outer
    // spaces don't count.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"abcde", true},  {"a2345678901234567890", true}, {"abcd", false}, {"a23456789012345678901", false},
        {"1abcde", false}, {"_abcde", false},             {"  abc_de  ", true}, {"ab-cde", false},
        {"ébcde", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validUsername(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(AccountRules, WaitText)
{
    EXPECT_EQ(waitText(0), "");
    EXPECT_EQ(waitText(-4), "");
    // Minutes round up, so a user is never told too short a wait: 30 s gives 1 minute, 61 s gives
    // 2, and 3601 s gives 1 hour 1 minute.
    EXPECT_EQ(waitText(30), t("api.bizApi.waitMin", {{"m", 1}}));
    EXPECT_EQ(waitText(61), t("api.bizApi.waitMin", {{"m", 2}}));
    EXPECT_EQ(waitText(3600), t("api.bizApi.waitHour", {{"h", 1}}));
    EXPECT_EQ(waitText(3601), t("api.bizApi.waitHourMin", {{"h", 1}, {"m", 1}}));
    // An unknown key comes back as the key itself, with or without arguments, so the equalities
    // above would also hold for a missing text. This line holds only if a text exists and its
    // placeholders were filled.
    EXPECT_NE(waitText(3601), t("api.bizApi.waitHourMin"));
}

TEST(AccountRules, IdentityParsingIsStrict)
{
    // An explicit null reads as an empty string, but a number in a text field throws.
    const MyIdentity id = MyIdentity::fromJson(QJsonObject{{"email", "a@b.c"}, {"areaCode", QJsonValue::Null}});
    EXPECT_EQ(id.email, "a@b.c");
    EXPECT_EQ(id.areaCode, "");
    EXPECT_THROW(MyIdentity::fromJson(QJsonObject{{"phoneNumber", 138}}), JsonTypeError);
}

TEST(AccountRules, IdentityLabelAndRefreshedAccount)
{
    const MyIdentity full{"Me@Example.com", "+86", "13800138000", "neo"};
    const MyIdentity phone{"", "", "13800138000", "neo"};
    const MyIdentity user{"", "+1", "", "neo"};
    // The label prefers the email, then the phone, then the @name. An area code alone doesn't make
    // a phone label, as the user identity shows.
    EXPECT_EQ(identityLabel(full, "fb"), "Me@Example.com");
    EXPECT_EQ(identityLabel(MyIdentity{"", "+86", "138", ""}, "fb"), "+86 138");
    EXPECT_EQ(identityLabel(phone, "fb"), "13800138000");
    EXPECT_EQ(identityLabel(user, "fb"), "@neo");
    EXPECT_EQ(identityLabel(MyIdentity{}, "fb"), "fb");
    EXPECT_EQ(identityLabel(std::nullopt, "fb"), "fb");

    // What was typed is kept unchanged while it still names the identity, ignoring case, phone
    // punctuation and a leading @. Otherwise the identity's label replaces it.
    EXPECT_EQ(refreshedAccount(" me@EXAMPLE.com", full), " me@EXAMPLE.com");
    EXPECT_EQ(refreshedAccount("+86 (138) 0013-8000", phone), "+86 (138) 0013-8000");
    EXPECT_EQ(refreshedAccount("@Neo", user), "@Neo");
    EXPECT_EQ(refreshedAccount("neo", user), "neo");
    EXPECT_EQ(refreshedAccount("someone-else", full), "Me@Example.com");
    EXPECT_EQ(refreshedAccount("", user), "@neo");
    EXPECT_EQ(refreshedAccount("typed", std::nullopt), "typed");
}

TEST(AccountRules, AreaCodesInOrderWithLabels)
{
    const auto codes = areaCodes();
    ASSERT_EQ(codes.size(), 23);
    EXPECT_EQ(codes.first().first, "+86");
    EXPECT_EQ(codes.last().first, "+971");
    EXPECT_EQ(codes.first().second, t("components.phoneInput.a86"));
    EXPECT_NE(codes.first().second, "components.phoneInput.a86");
}
