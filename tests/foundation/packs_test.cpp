/*
 * Compares the language packs with the source code and with each other. The keys are collected by
 * scanning the sources for t("...") calls; the built-in pack must hold all of them, and so must
 * each shipped pack. The built-in pack then serves as the reference for the shipped ones: their
 * keys must exist in it and their placeholders must agree with it. Server messages carry the
 * prefix "srv:" and are checked separately, since the scan does not supply them.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"

using namespace kesh;

namespace {

// Every key the program looks up with t("..."), from the sources under src/ and main.cpp.
QSet<QString> keysInSources()
{
    // The word boundary keeps names that merely end in t, such as insert("..."), from matching.
    // The literal may be bare, prefixed with u or wrapped in QStringLiteral. It is captured as
    // written in the source, with escapes left unresolved, and a key built at run time is not
    // found.
    static const QRegularExpression call(
        QStringLiteral(R"re(\bt\(\s*(?:QStringLiteral\(\s*)?u?"((?:[^"\\]|\\.)+)")re"));
    QStringList files{QStringLiteral(KESH_SOURCE_DIR "/main.cpp")};
    QDirIterator it(QStringLiteral(KESH_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    QSet<QString> keys;
    for (const QString& path : std::as_const(files)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(text); m.hasNext();)
            keys.insert(m.next().captured(1));
    }
    return keys;
}

// Returns the names without braces as a set, so a translation may reorder or repeat them: "{n} of
// {n}" and "{n}" compare equal. Names outside ASCII letters, digits and underscore are not seen.
QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(R"(\{([A-Za-z0-9_]+)\})"));
    QSet<QString> names;
    for (auto m = re.globalMatch(text); m.hasNext();)
        names.insert(m.next().captured(1));
    return names;
}

} // namespace

TEST(Packs, TheScanFindsTheKeysOfThisCode)
{
    const QSet<QString> keys = keysInSources();
    // Keys used by a few known places, so a broken scan cannot pass silently.
    for (const char* key : {"app.updater.shaMismatch", "im.timeline.yesterday", "components.phoneInput.a971",
                            "shortcuts.key.space", "lang.title"})
        EXPECT_TRUE(keys.contains(key)) << key;
}

TEST(Packs, EveryPackHoldsEveryKeyTheCodeUses)
{
    const QSet<QString> keys = keysInSources();
    const LangPack builtin = *builtinPack();
    for (const QString& key : keys)
        EXPECT_TRUE(builtin.contains(key)) << "built-in pack lacks " << key.toStdString();
    for (const QString& code : langCodes()) {
        if (code == "zh-CN")
            continue;
        const std::optional<LangPack> pack = assetPack(code);
        // A fatal assertion leaves the whole test, so the dereferences below do not run on an
        // empty optional; the remaining languages then go unchecked.
        ASSERT_TRUE(pack) << "no shipped pack for " << code.toStdString();
        EXPECT_EQ(pack->value("_name"), langName(code));
        for (const QString& key : keys)
            EXPECT_TRUE(pack->contains(key)) << code.toStdString() << " pack lacks " << key.toStdString();
        for (auto it = pack->cbegin(); it != pack->cend(); ++it) {
            // The reverse direction: a key left behind in a translation after it was dropped from
            // the built-in pack fails here.
            EXPECT_TRUE(builtin.contains(it.key())) << code.toStdString() << " has unknown key " << it.key().toStdString();
            // A translation fills the same placeholders as the original.
            EXPECT_EQ(placeholders(it.value()), placeholders(builtin.value(it.key())))
                << code.toStdString() << " " << it.key().toStdString();
        }
    }
}

TEST(Packs, BuiltInPackHoldsTheServerMessages)
{
    const LangPack builtin = *builtinPack();
    EXPECT_EQ(builtin.value("_name"), "简体中文");
    int server = 0;
    int patterns = 0;
    // ASCII names only, so "srv:{昵称}" is not counted as a pattern while "srv:群人数已达上限 {n}" is.
    static const QRegularExpression placeholder(QStringLiteral(R"(\{[A-Za-z0-9_]+\})"));
    for (auto it = builtin.cbegin(); it != builtin.cend(); ++it) {
        if (!it.key().startsWith("srv:"))
            continue;
        ++server;
        // The Chinese text is its own key: dropping the four characters of "srv:" must give the
        // value.
        EXPECT_EQ(it.value(), it.key().mid(4)) << it.key().toStdString();
        if (placeholder.match(it.key()).hasMatch())
            ++patterns;
    }
    // Exact totals, so adding or removing a server message means changing them here, and 551 also
    // in the next test.
    EXPECT_EQ(server, 551);
    EXPECT_EQ(patterns, 15);
    for (const char* message : {"srv:[有人@你] ", "srv:Kesh验证码 ", "srv:{昵称}", "srv:群人数已达上限 {n}",
                                "srv:验证码错误次数过多", "srv:24 小时内最多发 50 条快拍"})
        EXPECT_TRUE(builtin.contains(QString::fromUtf8(message))) << message;
}

TEST(Packs, EveryShippedPackTranslatesEveryServerMessage)
{
    const LangPack builtin = *builtinPack();
    QStringList serverKeys;
    for (auto it = builtin.cbegin(); it != builtin.cend(); ++it) {
        if (it.key().startsWith("srv:"))
            serverKeys << it.key();
    }
    // Without this check an empty key list would let the loops below pass without comparing
    // anything.
    ASSERT_EQ(serverKeys.size(), 551);
    for (const QString& code : langCodes()) {
        if (code == "zh-CN")
            continue;
        const std::optional<LangPack> pack = assetPack(code);
        ASSERT_TRUE(pack) << "no shipped pack for " << code.toStdString();
        int untranslated = 0;
        for (const QString& key : std::as_const(serverKeys)) {
            // A lookup by iterator tells a missing key from one with an empty text; value() would
            // return an empty string for both.
            const auto it = pack->constFind(key);
            if (it == pack->cend()) {
                ADD_FAILURE() << code.toStdString() << " pack lacks " << key.toStdString();
                continue;
            }
            const QString& text = *it;
            EXPECT_FALSE(text.trimmed().isEmpty()) << code.toStdString() << " " << key.toStdString();
            // The key can stand in for the original text because its "srv:" prefix adds no
            // placeholder.
            EXPECT_EQ(placeholders(text), placeholders(key)) << code.toStdString() << " " << key.toStdString();
            // Messages ending in a space are prefixes; the translation keeps the space.
            EXPECT_EQ(text.endsWith(' '), key.endsWith(' ')) << code.toStdString() << " " << key.toStdString();
            if (text == key.mid(4))
                ++untranslated;
        }
        // Traditional Chinese may share a few short messages with the built-in pack; no other language may.
        if (code == "zh-TW")
            EXPECT_LT(untranslated, 20) << code.toStdString();
        else
            EXPECT_EQ(untranslated, 0) << code.toStdString();
    }
}
