// The chat settings hub and the language page on the real IM stack: the
// mascot kept for every account, rows opening their pages by name, the
// interface language choice and the translation settings on the server.
#include "tests/ui_me/me_stack_fixture.h"

#include <QLabel>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/im/stickers/stickers.h"
#include "src/im/tr.h"
#include "src/session/session_store.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/me/chat_settings_page.h"
#include "src/ui/me/lang_page.h"
#include "src/ui/me/me_views.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

using ui::ChatSettingsPage;
using ui::LangTranslatePage;

// The pages are driven by real clicks, and the result is read back from the local store or from
// the server, not only from the widgets.
class ChatLangStack : public MeStack {
protected:
    static void tapWidget(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, w->height() / 2));
    }
    // Asks the server directly as alice, apart from the page's own state. The settings may come
    // inside a data object or bare, and both are accepted. A body that is not JSON gives an empty
    // object, so a polling caller simply tries again.
    QJsonObject serverTranslate()
    {
        const api::HttpResponse r = bizAs(kAlice, "GET", "/me/translate");
        const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
        return envelope.contains("data") ? envelope.value("data").toObject() : envelope;
    }
};

TEST_F(ChatLangStack, MascotChoiceIsStoredOnlyWhenItChanges)
{
    QStringList asked;
    // Captured by reference, so changing it between two taps changes what the fake chooser
    // returns.
    QString answer = QStringLiteral("rariza");
    QStringList opened;
    int toolbars = 0;
    ChatSettingsPage::Deps deps;
    deps.askMascot = [&](QWidget*, QString current) -> QCoro::Task<std::optional<QString>> {
        asked << current;
        co_return answer;
    };
    // Only the requested name matters, so an empty widget stands in for every page.
    deps.page = [&](const QString& name) -> QWidget* {
        opened << name;
        return new QWidget;
    };
    deps.toolbar = [&](QWidget*) -> QCoro::Task<> {
        ++toolbars;
        co_return;
    };
    // Awaited before the page is built, so the page starts out with a stored value that it does
    // not know.
    await(store->setString(QStringLiteral("stickerMascot"), QStringLiteral("unknown")));
    auto* page = show(new ChatSettingsPage(std::move(deps)));
    EXPECT_EQ(page->mascotValue()->text(), im::mascotName(QStringLiteral("rariza"))) << "an unknown value shows the first";

    // The mascot in use chosen again writes nothing.
    tapWidget(page->row(QStringLiteral("mascot")));
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }, 5000));
    // The choice is compared with the mascot shown and not with the stored text: "rariza" differs
    // from "unknown", yet nothing is written because rariza was already on display.
    EXPECT_EQ(store->getString(QStringLiteral("stickerMascot")), QStringLiteral("unknown"));

    answer = QStringLiteral("ruv");
    tapWidget(page->row(QStringLiteral("mascot")));
    // The store and the label are awaited separately, as neither has to change at the moment of
    // the tap.
    ASSERT_TRUE(waitUntil([&] { return store->getString(QStringLiteral("stickerMascot")) == QLatin1String("ruv"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return page->mascotValue()->text() == im::mascotName(QStringLiteral("ruv")); }, 5000));
    // The second question still offers rariza as the current mascot, because the first answer
    // stored nothing.
    EXPECT_EQ(asked, (QStringList{"rariza", "rariza"}));

    for (const char* row : {"folders", "shortcuts"})
        tapWidget(page->row(QLatin1String(row)));
    tapWidget(page->row(QStringLiteral("toolbar")));
    // A row's name need not be its page's name: shortcuts opens shortcutSettings. The toolbar row
    // is missing from this list because it goes through its own call, counted below.
    EXPECT_EQ(opened, (QStringList{"folders", "shortcutSettings"}));
    EXPECT_EQ(toolbars, 1);
}

TEST_F(ChatLangStack, InterfaceLanguageClosesThePageOnlyWhenItChanges)
{
    // French is not among the languages offered, so following the system has to fall back to
    // English on any machine that runs the test.
    setSystemLocalesForTesting(QStringList{QStringLiteral("fr-FR")});
    QStringList set;
    LangTranslatePage::Deps deps;
    // Only records the code. The stored choice stays as it was, so the page must close because of
    // the tap and not because the language really changed.
    deps.setLang = [&](QString code) -> QCoro::Task<> {
        set << code;
        co_return;
    };
    // The navigator begins with an empty first page at depth 1, which gives the language page
    // something to return to at depth 2.
    auto* nav = new ui::Navigator(new QWidget, window);
    nav->resize(window->size());
    window->show();
    auto* page = new LangTranslatePage(std::move(deps));
    auto pushing = nav->push(page);
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 5000));
    const bool following = langChoice().isEmpty();
    ASSERT_TRUE(following) << "the tests start without a stored language";
    // The empty code is the key of the choice that follows the system.
    EXPECT_TRUE(page->choice(QString())->chosen());
    EXPECT_EQ(page->choice(QString())->subtitle(), QStringLiteral("English")) << "a system language outside the list";

    tapWidget(page->choice(QString()));  // already following the system
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(nav->depth(), 2);

    tapWidget(page->choice(QStringLiteral("zh-TW")));
    // Checked without a wait, so setLang has to be called within the click itself; closing the
    // page may take longer.
    EXPECT_EQ(set, QStringList{QStringLiteral("zh-TW")});
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }, 5000)) << "back to the first page";
    // Clears the override so that the French list does not carry over into later tests.
    setSystemLocalesForTesting(std::nullopt);
}

TEST_F(ChatLangStack, TranslationSettingsReachTheServer)
{
    auto* page = show(new LangTranslatePage);
    // The translation block is expected only once the translation service is known to be
    // available, so that is awaited first and the block after it.
    ASSERT_TRUE(waitUntil([&] { return im::Tr::I().available; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return page->translate() != nullptr; }, 5000));
    ui::TranslateSettings* block = page->translate();
    // Without saved settings the target follows the interface language and both texts are shown.
    EXPECT_TRUE(block->choice(QStringLiteral("tr-follow"))->chosen());
    EXPECT_EQ(block->choice(QStringLiteral("tr-follow"))->subtitle(), langName(currentLang()));
    EXPECT_TRUE(block->choice(QStringLiteral("tr-both"))->chosen());

    tapWidget(block->choice(QStringLiteral("tr-only")));
    // Polls with a request of its own, so it passes only when the setting has really been stored
    // on the server.
    ASSERT_TRUE(waitUntil([&] { return serverTranslate().value("mode") == QJsonValue("only"); }, 10000));
    // The block is looked up again on every try and may be null in between. From here on the
    // earlier block pointer is not used, since a saved setting may replace the widgets.
    ASSERT_TRUE(waitUntil([&] { return page->translate() && page->translate()->choice(QStringLiteral("tr-only"))
                                           && page->translate()->choice(QStringLiteral("tr-only"))->chosen(); }, 5000));
    tapWidget(page->translate()->choice(QStringLiteral("tr-ja")));
    ASSERT_TRUE(waitUntil([&] { return serverTranslate().value("lang") == QJsonValue("ja"); }, 10000));
    click(page->translate()->composeButton()->box());
    ASSERT_TRUE(waitUntil([&] { return serverTranslate().value("draftButton") == QJsonValue(true); }, 10000));
}

} // namespace
} // namespace kesh::test
