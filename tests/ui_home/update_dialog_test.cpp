/*
 * Drives the update dialog through its buttons with a fake in place of the real installer. The
 * dialog gets its actions as callbacks that write into a shared record, so a test can see what was
 * skipped, opened or reported and can decide when and how an install ends. Covered are the texts
 * and buttons of optional and mandatory updates, a failed attempt with its retry state, a thrown
 * error and the skip button.
 */
#include <QLabel>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/ui/home/update_dialog.h"
#include "src/util/one_shot.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;
using namespace kesh::ui::home;

namespace {

// Shared by the test and the dialog's callbacks. result ends a running install, and throwText
// makes the install throw instead. progress is filled only once an install has started.
struct FakeUpdater {
    OneShot<std::optional<QString>> result;
    ProgressCallback progress;
    QStringList skipped, opened, reports;
    std::optional<std::string> throwText;
};

// Stores the progress callback first, then throws or waits for the test. A text delivered through
// result is an error message for the dialog, whereas an exception takes the dialog's separate path
// for thrown failures.
QCoro::Task<std::optional<QString>> installWith(std::shared_ptr<FakeUpdater> f, ProgressCallback p)
{
    f->progress = p;
    if (f->throwText)
        throw std::runtime_error(*f->throwText);
    auto waiting = f->result.wait();
    co_return co_await std::move(waiting);
}

// A size of 0 leaves the size out of the version text, and empty notes leave out the notes label.
AvailableUpdate update(bool mandatory, qint64 size, QString notes = {})
{
    AvailableUpdate u;
    u.manifest.version = QStringLiteral("2.1.0");
    u.manifest.notes = std::move(notes);
    u.manifest.force = mandatory;
    u.asset.url = QStringLiteral("https://dl.test/kesh-2.1.0.tar.gz");
    u.asset.size = size;
    u.current = QStringLiteral("2.0.0");
    return u;
}

class UpdateDialogTest : public test::UiTest {
protected:
    std::shared_ptr<FakeUpdater> fake = std::make_shared<FakeUpdater>();
    UpdateDialog* make(const AvailableUpdate& u)
    {
        UpdateActions a;
        // The callbacks capture this local copy of the pointer and not the fixture, so they share
        // ownership of the fake.
        auto f = fake;
        a.install = [f](AvailableUpdate, ProgressCallback p) { return installWith(f, std::move(p)); };
        a.skip = [f](QString v) { f->skipped.append(v); };
        a.openInBrowser = [f](QString url) { f->opened.append(url); };
        a.report = [f](QString r) { f->reports.append(r); };
        return new UpdateDialog(window, u, a);
    }
};

TEST_F(UpdateDialogTest, TextsAndButtonsByKind)
{
    UpdateDialog* optional = make(update(false, 0, "Faster start"));
    EXPECT_EQ(optional->titleText(), t("app.updateDialog.newVersion", {{"version", "2.1.0"}}));
    EXPECT_EQ(optional->versionText(), t("app.updateDialog.currentVersion", {{"current", "2.0.0"}}));
    EXPECT_FALSE(optional->skipButton()->isHidden());
    EXPECT_FALSE(optional->laterButton()->isHidden());
    ASSERT_NE(optional->findChild<QLabel*>("updateNotes"), nullptr);

    UpdateDialog* forced = make(update(true, 5 * 1024 * 1024));
    ASSERT_TRUE(forced->mandatory());
    EXPECT_EQ(forced->titleText(), t("app.updateDialog.mustUpdate", {{"version", "2.1.0"}}));
    // The same size, 5 * 1024 * 1024 bytes, goes through the label function on both sides, so the
    // test does not fix how a size is written.
    EXPECT_EQ(forced->versionText(), t("app.updateDialog.currentVersionSize",
                                       {{"current", "2.0.0"}, {"size", media::sizeLabel(5 * 1024 * 1024)}}));
    EXPECT_TRUE(forced->skipButton()->isHidden());
    EXPECT_TRUE(forced->laterButton()->isHidden());
    forced->reject();  // back action refused
    EXPECT_EQ(forced->result(), 0);
    EXPECT_EQ(forced->findChild<QLabel*>("updateNotes"), nullptr);
}

TEST_F(UpdateDialogTest, AttemptFailsThenRetries)
{
    UpdateDialog* d = make(update(false, 100));
    d->mainButton()->click();
    // True as soon as click returns, since the attempt begins within the click handler.
    EXPECT_TRUE(d->working());
    EXPECT_FALSE(d->mainButton()->isEnabled());
    EXPECT_EQ(d->mainButton()->text(), t("app.updateDialog.updateNow"));
    EXPECT_TRUE(d->skipButton()->isHidden());
    // Works only after the click, which is what hands the callback to the fake.
    fake->progress(0.5);
    fake->result.complete(QStringLiteral("checksum mismatch"));
    // The dialog may resume only when the event loop runs, so the test waits instead of checking
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->working(); }, 5000));
    EXPECT_EQ(d->error(), QStringLiteral("checksum mismatch"));
    // After a failure the main button turns into a retry button, and the browser button offers the
    // asset's address as another way.
    EXPECT_EQ(d->mainButton()->text(), t("common.retry"));
    EXPECT_TRUE(d->mainButton()->isEnabled());
    d->findChild<QPushButton*>("useBrowser")->click();
    EXPECT_EQ(fake->opened, QStringList{"https://dl.test/kesh-2.1.0.tar.gz"});
}

TEST_F(UpdateDialogTest, ThrownFailureIsReportedWithItsFirstLine)
{
    UpdateDialog* d = make(update(false, 0));
    // Must be set before the click, because the fake reads it when the install starts.
    fake->throwText = "disk full\nat /tmp/x";
    d->mainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->error().has_value(); }, 5000));
    // The user sees only the text up to the line break, while the report below carries the whole
    // message with a prefix naming the dialog.
    EXPECT_EQ(*d->error(), t("app.updateDialog.updateFailed", {{"err", "disk full"}}));
    EXPECT_EQ(fake->reports, QStringList{"update dialog: disk full\nat /tmp/x"});
}

TEST_F(UpdateDialogTest, SkipStoresTheVersion)
{
    UpdateDialog* d = make(update(false, 0));
    d->skipButton()->click();
    // The stored version is the offered one, 2.1.0, not the installed 2.0.0.
    EXPECT_EQ(fake->skipped, QStringList{"2.1.0"});
}

} // namespace
