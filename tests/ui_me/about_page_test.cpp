// The about page: the version line, the update check's three outcomes and
// the site and mail rows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/ui/me/about_page.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/widgets/toast.h"
#include "src/util/app_error.h"

namespace kesh::test {
namespace {

using ui::AboutPage;

// Selects what the fake update check does: finds nothing newer, returns an offer or throws.
enum class AboutCheck { none, offer, fails };

// The page runs on fakes that record into this fixture: shown takes the versions offered in the
// dialog, opened the addresses handed to the system.
struct AboutFixture : ::testing::Test {
    QWidget window;
    AboutCheck outcome = AboutCheck::none;
    QList<QUrl> opened;
    QStringList shown;

    AboutPage* make(const QString& version)
    {
        AboutPage::Deps deps;
        // The outcome is read when the check runs and not when the page is built, so a test can
        // change it between taps on the same page.
        deps.check = [this]() -> QCoro::Task<std::optional<ui::UpdateOffer>> {
            // The message of this error is what the failure toast must quote as its err value.
            if (outcome == AboutCheck::fails)
                throw AppError(0, QStringLiteral("no network"));
            if (outcome == AboutCheck::none)
                co_return std::nullopt;
            co_return ui::UpdateOffer{QStringLiteral("9.9.9"), false, {}};
        };
        deps.show = [this](QWidget*, ui::UpdateOffer offer) -> QCoro::Task<> {
            shown << offer.version;
            co_return;
        };
        deps.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // The window is the page's parent and deletes it at the end, unless a test has deleted it
        // before.
        auto* page = new AboutPage(version, std::move(deps), &window);
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(420, 800);
        // The window has no layout, so the page is given its size by hand.
        page->resize(window.size());
        window.show();
        return page;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The click lands 20
    // pixels from the left edge at half height, on the row itself, and passes through the normal
    // mouse handling.
    static void tap(ui::MeRow* row)
    {
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    }
    static QString toastText() { return ui::currentToast() ? ui::currentToast()->text() : QString(); }
};

TEST_F(AboutFixture, VersionLineEvenWithoutAVersion)
{
    // The null string covers a build that knows no version: the label must still show the
    // translated line, with an empty value in it.
    for (const QString& version : {QStringLiteral("1.4.2"), QString()}) {
        AboutPage* page = make(version);
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text(),
                  t(QStringLiteral("app.me.aboutPage.version"), {{QStringLiteral("version"), version}}));
        // Removed before the next round, so that only one page at a time is in the window.
        delete page;
    }
}

TEST_F(AboutFixture, UpdateCheckOutcomes)
{
    AboutPage* page = make(QStringLiteral("1.0.0"));
    const struct {
        AboutCheck outcome;
        QString toast;
        int dialogs;
    } cases[] = {
        {AboutCheck::none, t(QStringLiteral("settings.alreadyLatest")), 0},
        {AboutCheck::fails, t(QStringLiteral("settings.checkUpdateFailed"), {{QStringLiteral("err"), QStringLiteral("no network")}}), 0},
        {AboutCheck::offer, QString(), 1},
    };
    for (const auto& c : cases) {
        outcome = c.outcome;
        shown.clear();
        // A marker toast gives each case a known starting text; otherwise the message of the case
        // before could be taken for the new one.
        ui::toast(page, QStringLiteral("-"));
        tap(page->row(QStringLiteral("checkUpdate")));
        // Two endings are possible: a check without an offer replaces the marker toast, while an
        // offer fills shown and may leave the marker standing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return toastText() != QLatin1String("-") || !shown.isEmpty(); }, 3000));
        EXPECT_EQ(shown.size(), c.dialogs);
        // An empty expectation means that the toast is not compared, as in the offer case.
        if (!c.toast.isEmpty()) {
            EXPECT_EQ(toastText(), c.toast);
        }
    }
    // The list is cleared for each case, so it now holds only what the last one, the offer, passed
    // to the dialog.
    EXPECT_EQ(shown, QStringList{QStringLiteral("9.9.9")});
}

TEST_F(AboutFixture, SiteAndMailOpenOutside)
{
    AboutPage* page = make(QStringLiteral("1.0.0"));
    const QUrl site = ui::productSite();
    ASSERT_EQ(site.scheme(), QStringLiteral("https"));
    // The row shows just the host, while the tap below must open the complete address.
    EXPECT_EQ(page->row(QStringLiteral("site"))->subtitleLabel()->text(), site.host());
    EXPECT_TRUE(ui::supportEmail().startsWith(QStringLiteral("support@")));
    EXPECT_EQ(page->row(QStringLiteral("email"))->subtitleLabel()->text(), ui::supportEmail());
    tap(page->row(QStringLiteral("site")));
    tap(page->row(QStringLiteral("email")));
    // Read right after the taps without waiting, so the page has to call openUrl while it handles
    // the click. The order is that of the taps.
    EXPECT_EQ(opened, (QList<QUrl>{site, QUrl(QStringLiteral("mailto:") + ui::supportEmail())}));
}

} // namespace
} // namespace kesh::test
