/*
 * Shows an available update and runs its download and install. checkUpdate() packs the found
 * update into an offer, and showUpdateDialog() unpacks it and runs the dialog. Inside the dialog,
 * progress_ and error_ are the whole state: go() changes them and refresh() derives texts,
 * visibility and enabled buttons from them, so each change has to be followed by refresh(). An
 * attempt can outlast the dialog, so go() checks that the dialog still exists before touching it
 * again.
 */
#include "src/ui/home/update_dialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/platform/preferences.h"
#include "src/system/system_bridge.h"
#include "src/theme/tg.h"

namespace kesh::ui::home {

namespace {

// Taking both arguments by value keeps them in the coroutine's frame until the install ends.
QCoro::Task<std::optional<QString>> installWithUpdater(AvailableUpdate update, ProgressCallback onProgress)
{
    auto installing = Updater::downloadAndInstall(update, onProgress);
    co_return co_await std::move(installing);
}

QCoro::Task<> sendReport(QString text)
{
    // The caller drops the returned task, so nobody could receive an exception; it has to end
    // here.
    try {
        auto sending = SystemBridge::reportError(text);
        co_await std::move(sending);
    } catch (...) {
        // A failed report is not reported again.
    }
}

QPushButton* button(QWidget* parent, const QString& name, const QString& kind)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("kind", kind);
    return b;
}

} // namespace

UpdateActions UpdateActions::defaults()
{
    UpdateActions a;
    a.install = &installWithUpdater;
    a.skip = [](QString version) { Preferences::I().setString(QStringLiteral("skippedVersion"), version); };
    a.openInBrowser = [](QString url) { QDesktopServices::openUrl(QUrl(url)); };
    // A QCoro task starts at once and goes on after its handle is dropped, so the report is sent
    // without waiting.
    a.report = [](QString text) { sendReport(std::move(text)); };
    return a;
}

// mandatory_ is read from update_, because the parameter has been moved from by then. This needs
// update_ to stay declared before mandatory_ in the class.
UpdateDialog::UpdateDialog(QWidget* parent, AvailableUpdate update, UpdateActions actions)
    : ModalDialog(parent), update_(std::move(update)), actions_(std::move(actions)), mandatory_(update_.mandatory())
{
    setObjectName(QStringLiteral("updateDialog"));
    auto* b = body();
    title_ = new QLabel(card());
    title_->setObjectName(QStringLiteral("updateTitle"));
    title_->setWordWrap(true);
    QFont tf = title_->font();
    tf.setPixelSize(18);
    tf.setWeight(QFont::DemiBold);
    title_->setFont(tf);
    b->addWidget(title_);
    version_ = new QLabel(card());
    version_->setObjectName(QStringLiteral("updateVersion"));
    b->addWidget(version_);
    if (mandatory_) {
        b->addSpacing(8);
        auto* unsupported = new QLabel(t(QStringLiteral("app.updateDialog.unsupported")), card());
        unsupported->setWordWrap(true);
        b->addWidget(unsupported);
    }
    if (!update_.manifest.notes.isEmpty()) {
        b->addSpacing(12);
        auto* notes = new QLabel(update_.manifest.notes, card());
        notes->setObjectName(QStringLiteral("updateNotes"));
        // Markup in the notes is shown as plain characters instead of being rendered.
        notes->setTextFormat(Qt::PlainText);
        notes->setWordWrap(true);
        b->addWidget(notes);
    }
    bar_ = new QProgressBar(card());
    bar_->setTextVisible(false);
    b->addWidget(bar_);
    errorLabel_ = new QLabel(card());
    errorLabel_->setObjectName(QStringLiteral("updateError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).negative.name(QColor::HexArgb)));
    b->addWidget(errorLabel_);
    browser_ = button(card(), QStringLiteral("useBrowser"), QStringLiteral("text"));
    browser_->setText(t(QStringLiteral("app.updateDialog.useBrowser")));
    connect(browser_, &QPushButton::clicked, this, [this] {
        if (actions_.openInBrowser)
            actions_.openInBrowser(update_.asset.url);
    });
    b->addWidget(browser_, 0, Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    skip_ = button(card(), QStringLiteral("skipVersion"), QStringLiteral("text"));
    skip_->setText(t(QStringLiteral("app.updateDialog.skipVersion")));
    connect(skip_, &QPushButton::clicked, this, [this] {
        if (actions_.skip)
            actions_.skip(update_.manifest.version);
        // The dialog closes even when no skip action is set; the result string tells this apart
        // from later.
        closeWith(QStringLiteral("skip"));
    });
    later_ = button(card(), QStringLiteral("later"), QStringLiteral("text"));
    later_->setText(t(QStringLiteral("app.updateDialog.later")));
    connect(later_, &QPushButton::clicked, this, [this] { closeWith(QStringLiteral("later")); });
    main_ = button(card(), QStringLiteral("updateNow"), QStringLiteral("filled"));
    connect(main_, &QPushButton::clicked, this, [this] { go(); });
    row->addWidget(skip_);
    row->addWidget(later_);
    row->addWidget(main_);
    b->addSpacing(12);
    b->addLayout(row);
    // Has to stay last: it uses the labels, bar and buttons created above and gives the title,
    // version and main button their first text.
    refresh();
}

QString UpdateDialog::titleText() const
{
    return t(mandatory_ ? QStringLiteral("app.updateDialog.mustUpdate") : QStringLiteral("app.updateDialog.newVersion"),
             {{QStringLiteral("version"), update_.manifest.version}});
}

QString UpdateDialog::versionText() const
{
    // An unknown size, zero or below, selects the text without a size.
    if (update_.asset.size < 1)
        return t(QStringLiteral("app.updateDialog.currentVersion"), {{QStringLiteral("current"), update_.current}});
    return t(QStringLiteral("app.updateDialog.currentVersionSize"),
             {{QStringLiteral("current"), update_.current}, {QStringLiteral("size"), media::sizeLabel(update_.asset.size)}});
}

void UpdateDialog::refresh()
{
    title_->setText(titleText());
    version_->setText(versionText());
    const bool busy = working();
    bar_->setVisible(busy);
    if (busy) {
        const double p = *progress_;
        // Before the first progress the range is 0 to 0, which Qt draws as a busy bar. A fraction
        // of 0.25 then gives 250 out of 1000.
        bar_->setRange(0, p > 0 ? 1000 : 0);
        bar_->setValue(int(p * 1000));
    }
    errorLabel_->setVisible(!busy && error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    browser_->setVisible(!busy && error_.has_value());
    skip_->setVisible(!mandatory_ && !busy);
    later_->setVisible(!mandatory_ && !busy);
    main_->setEnabled(!busy);
    // go() clears the error before it refreshes, so the retry label appears only after a failed
    // attempt and not while one runs.
    main_->setText(t(error_ ? QStringLiteral("common.retry") : QStringLiteral("app.updateDialog.updateNow")));
}

void UpdateDialog::reject()
{
    // Only a mandatory update blocks this; for others the request is passed on even while an
    // attempt is running.
    if (mandatory_)
        return;
    ModalDialog::reject();
}

QCoro::Task<> UpdateDialog::go()
{
    // A second call during an attempt returns at once, so two installs cannot run from the same
    // dialog.
    if (working() || !actions_.install)
        co_return;
    // Becomes null if the dialog is destroyed during the await; after that point members are
    // reached only through it.
    QPointer<UpdateDialog> self(this);
    // Setting a value, even 0, is what makes working() true; the progress callback below ignores
    // reports until then.
    progress_ = 0;
    error_.reset();
    refresh();
    // Copied before the await so that a failure can still be reported after the dialog and its
    // actions_ are gone.
    const auto report = actions_.report;
    try {
        auto installing = actions_.install(update_, [self](double fraction) {
            // A report arriving after the attempt has ended is dropped; storing it would make the
            // dialog look busy again.
            if (self && self->working()) {
                self->progress_ = fraction;
                self->refresh();
            }
        });
        const std::optional<QString> failure = co_await std::move(installing);
        if (!self)
            co_return;
        // Cleared before refresh(), which hides errors and disables the main button as long as
        // progress_ has a value.
        self->progress_.reset();
        // A returned text means the install failed and is shown as it is. On success an optional
        // update closes the dialog, while a mandatory one stays open.
        if (failure) {
            self->error_ = *failure;
            self->refresh();
        } else if (!self->mandatory_) {
            self->closeWith(QStringLiteral("installed"));
        } else {
            self->refresh();
        }
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        if (report)
            report(QStringLiteral("update dialog: ") + text);
        if (self) {
            self->progress_.reset();
            // The report carries the full text, the label only its first line: a message of
            // "timeout", a line break and more details shows just "timeout".
            self->error_ = t(QStringLiteral("app.updateDialog.updateFailed"),
                             {{QStringLiteral("err"), text.section(QLatin1Char('\n'), 0, 0)}});
            self->refresh();
        }
    }
}

QCoro::Task<std::optional<UpdateOffer>> checkUpdate(QString skippedVersion)
{
    auto checking = Updater::check(false, skippedVersion);
    const std::optional<AvailableUpdate> found = co_await std::move(checking);
    if (!found)
        co_return std::nullopt;
    // The whole update travels in the offer as a variant, so showUpdateDialog() can open without
    // checking again.
    co_return UpdateOffer{found->manifest.version, found->mandatory(), QVariant::fromValue(*found)};
}

QCoro::Task<> showUpdateDialog(QWidget* context, UpdateOffer offer)
{
    // An offer whose details hold no update is ignored without opening anything.
    if (!offer.details.canConvert<AvailableUpdate>())
        co_return;
    auto* dialog = new UpdateDialog(context, offer.details.value<AvailableUpdate>(), UpdateActions::defaults());
    auto running = dialog->run();
    co_await std::move(running);
}

} // namespace kesh::ui::home

#include "moc_update_dialog.cpp"
