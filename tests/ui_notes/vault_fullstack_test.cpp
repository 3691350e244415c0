// The vault over the whole stack: alice, signed in through the real sign-in
// page, opens the vault from the me tab, sets it up and adds a picture (the
// file picker answers for the user); the sealed item is on the server.
// Minimising the window locks it; a wrong password is refused, the right one
// opens the picture; after the page is closed and opened again the picture is
// still there, read back from the server.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "src/api/vault/vault_client.h"
#include "src/i18n/i18n.h"
#include "src/im/vault/vault_store.h"
#include "src/im/vault/vault_temp.h"
#include "src/im/wiring/im_stores.h"
#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/me/settings_tab.h"
#include "src/ui/notes/note_editor_page.h"
#include "src/ui/notes/vault/vault_grid.h"
#include "src/ui/notes/vault/vault_view.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QToolButton>

using namespace kesh;
using namespace kesh::test;
using namespace kesh::ui;

namespace {

class VaultFullStack : public ChatFullStack {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vaultRuntime.isValid());
        vaultSavedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", vaultRuntime.path().toUtf8());
        ChatFullStack::SetUp();
        if (HasFatalFailure())
            return;
        kesh::ui::notes::installNotePages();
        // The application's own vault page; the file picker and the viewers
        // answer for the user.
        kesh::ui::nav::pages().vault.install([this]() -> QWidget* {
            kesh::ui::notes::VaultDeps d = kesh::ui::notes::vaultDeps();
            // The signed-in account's vault of the stores this stack installed.
            d.store = [this]() -> kesh::vault::VaultStore* { return &stores->vault(); };
            d.pickFiles = [this](QWidget*) -> QCoro::Task<QStringList> {
                QStringList chosen = vaultPicked;
                co_return chosen;
            };
            d.view = [this](QWidget*, QString path, bool) -> QCoro::Task<> {
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    vaultViewed << f.readAll();
                co_return;
            };
            return new kesh::ui::notes::VaultPage(d);
        });
    }
    void TearDown() override
    {
        kesh::ui::nav::uninstallAll();
        ChatFullStack::TearDown();
        AppLifecycle::I().set(Lifecycle::Resumed);
        qputenv("XDG_RUNTIME_DIR", vaultSavedRuntime);
    }

    // The me tab's vault tile, clicked; the vault view once its page is on top.
    kesh::ui::notes::VaultView* openVaultFromMeTab()
    {
        SettingsTab::Deps deps;
        deps.page = [](const QString& name, const QVariantMap& args) { return kesh::ui::nav::pageNamed(name, args); };
        auto* tab = new SettingsTab(std::move(deps));
        auto showing = app->rootNavigator()->push(tab);
        Q_UNUSED(showing);
        QWidget* tile = nullptr;
        if (!QTest::qWaitFor([&] {
                tile = tab->findChild<QWidget*>(QStringLiteral("tile-vault"));
                return topPage() == tab && tile && tile->isVisible() && tile->height() > 0;
            }, 10000))
            return nullptr;
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        auto* page = waitTop<kesh::ui::notes::VaultPage>(10000);
        return page ? page->view() : nullptr;
    }

    static bool vaultShows(kesh::ui::notes::VaultView* v, kesh::ui::notes::VaultView::Face face)
    {
        return QTest::qWaitFor([&] { return v->face() == face; }, 60000);
    }

    static void vaultType(kesh::ui::notes::VaultView* v, const char* field, const QString& text)
    {
        auto* f = v->findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_NE(f, nullptr) << field;
        f->clear();
        QTest::keyClicks(f, text);
    }

    // Types a password into the unlock form and waits until the try has ended.
    static void vaultTryUnlock(kesh::ui::notes::VaultView* v, const QString& password)
    {
        ASSERT_NO_FATAL_FAILURE(vaultType(v, "vault-unlock-pwd", password));
        auto* button = v->findChild<QPushButton*>(QStringLiteral("vault-unlock"));
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 60000));
    }

    QTemporaryDir vaultRuntime;
    QByteArray vaultSavedRuntime;
    QStringList vaultPicked;
    QList<QByteArray> vaultViewed;
};

TEST_F(VaultFullStack, APictureKeptInTheVaultLocksAwayWhenMinimisedAndOpensOnlyWithTheRightPassword)
{
    ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
    const QString picture = vaultRuntime.filePath(QStringLiteral("harbour.png"));
    QImage image(480, 360, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 160));
    ASSERT_TRUE(image.save(picture));
    QFile original(picture);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray plain = original.readAll();

    // Set up from the me tab.
    kesh::ui::notes::VaultView* v = openVaultFromMeTab();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(vaultShows(v, kesh::ui::notes::VaultView::Face::setup));
    ASSERT_NO_FATAL_FAILURE(vaultType(v, "vault-pwd", QStringLiteral("harbour lights")));
    ASSERT_NO_FATAL_FAILURE(vaultType(v, "vault-pwd2", QStringLiteral("harbour lights")));
    v->findChild<QCheckBox*>(QStringLiteral("vault-understood"))->setChecked(true);
    v->findChild<QPushButton*>(QStringLiteral("vault-setup"))->click();
    ASSERT_TRUE(vaultShows(v, kesh::ui::notes::VaultView::Face::items)) << v->formError().toStdString();

    // A picture added: sealed on the server, listed with its thumbnail.
    vaultPicked = {picture};
    v->findChild<QPushButton*>(QStringLiteral("vault-add"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1 && v->progress().isEmpty(); }, 60000))
        << v->progress().toStdString();
    api::VaultClient server = im->biz().vault();
    const QList<api::VaultItem> stored = await(server.vaultItems());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].id, v->model()->items().at(0).id);
    EXPECT_FALSE(stored[0].thumb.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !v->model()->data(v->model()->index(0), kesh::ui::notes::VaultGridModel::ThumbRole).value<QImage>().isNull();
    }, 30000));

    // Opened once, so a decrypted copy sits in the private folder.
    QTest::mouseClick(v->grid()->viewport(), Qt::LeftButton, {}, v->grid()->visualRect(v->model()->index(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vaultViewed.size() == 1; }, 30000));
    EXPECT_EQ(vaultViewed[0], plain);
    EXPECT_TRUE(QFileInfo::exists(kesh::vault::vaultTempDir()));

    // Minimised: locked, the key and the opened copy gone.
    window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->face() == kesh::ui::notes::VaultView::Face::unlock; }, 10000));
    EXPECT_FALSE(stores->vault().unlocked());
    EXPECT_FALSE(stores->vault().holder().keyInMemory());
    EXPECT_EQ(v->model()->rowCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(kesh::vault::vaultTempDir()));
    window->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AppLifecycle::I().value() != Lifecycle::Hidden; }, 10000));
    EXPECT_EQ(v->face(), kesh::ui::notes::VaultView::Face::unlock) << "coming back does not open it";

    // A wrong password is refused and opens nothing; the right one opens the picture.
    ASSERT_NO_FATAL_FAILURE(vaultTryUnlock(v, QStringLiteral("harbour light")));
    EXPECT_EQ(v->formError(), t(QStringLiteral("vault.wrongPwd"), {{QStringLiteral("n"), 4}}));
    EXPECT_EQ(v->face(), kesh::ui::notes::VaultView::Face::unlock);
    EXPECT_FALSE(stores->vault().unlocked());
    ASSERT_NO_FATAL_FAILURE(vaultTryUnlock(v, QStringLiteral("harbour lights")));
    ASSERT_TRUE(vaultShows(v, kesh::ui::notes::VaultView::Face::items));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1; }, 30000));
    QTest::mouseClick(v->grid()->viewport(), Qt::LeftButton, {}, v->grid()->visualRect(v->model()->index(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vaultViewed.size() == 2; }, 30000));
    EXPECT_EQ(vaultViewed[1], plain);

    // Closing the page locks it; opened again, it asks for the password and
    // lists the picture from the server.
    QWidget* vaultPage = topPage();
    QTest::mouseClick(vaultPage->findChild<PageHeader*>()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage() != vaultPage; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stores->vault().unlocked(); }, 10000));
    app->rootNavigator()->popUntilFirst();
    ASSERT_TRUE(QTest::qWaitFor([&] { return atHome(); }, 10000));
    v = openVaultFromMeTab();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(vaultShows(v, kesh::ui::notes::VaultView::Face::unlock));
    ASSERT_NO_FATAL_FAILURE(vaultTryUnlock(v, QStringLiteral("harbour lights")));
    ASSERT_TRUE(vaultShows(v, kesh::ui::notes::VaultView::Face::items));
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->model()->rowCount() == 1; }, 30000));
    EXPECT_EQ(v->model()->items().at(0).id, stored[0].id);
    QTest::mouseClick(v->grid()->viewport(), Qt::LeftButton, {}, v->grid()->visualRect(v->model()->index(0)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vaultViewed.size() == 3; }, 30000));
    EXPECT_EQ(vaultViewed[2], plain);
}

} // namespace
