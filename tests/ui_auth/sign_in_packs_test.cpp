#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"

using namespace kesh;

namespace {

// Every literal of the sign-in and account screens that names a key of the
// built-in pack, however it reaches the lookup (a choice between keys, a
// helper's argument).
QSet<QString> signInKeysInSources()
{
    static const QRegularExpression literal(
        QStringLiteral(R"re(QStringLiteral\(\s*"([A-Za-z0-9_]+\.[A-Za-z0-9_.]+)"\s*\))re"));
    const LangPack builtin = *builtinPack();
    QSet<QString> keys;
    for (const char* folder : {"/src/ui/auth", "/src/ui/me", "/src/ui/lock"}) {
        QDirIterator it(QStringLiteral(KESH_SOURCE_DIR) + QLatin1String(folder), {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const QString key = m.next().captured(1);
                if (builtin.contains(key))
                    keys.insert(key);
            }
        }
    }
    return keys;
}

} // namespace

// The pages speak the language in effect throughout, not the built-in
// language where a key was left out of a pack.
TEST(SignInPacks, EveryShippedPackTranslatesTheSignInScreens)
{
    const QSet<QString> keys = signInKeysInSources();
    ASSERT_TRUE(keys.contains(QStringLiteral("register.usernameSub")));
    ASSERT_TRUE(keys.contains(QStringLiteral("components.codeButton.get")));
    for (const QString& code : langCodes()) {
        if (code == QLatin1String("zh-CN"))
            continue;
        const std::optional<LangPack> pack = assetPack(code);
        ASSERT_TRUE(pack) << code.toStdString();
        for (const QString& key : keys)
            EXPECT_TRUE(pack->contains(key)) << code.toStdString() << " lacks " << key.toStdString();
    }
}
