#pragma once

#include <QPointer>

#include <functional>

#include "src/ui/app/update_check.h"
#include "src/ui/widgets/modal.h"
#include "src/updater/update_manifest.h"
#include "src/updater/updater.h"

class QLabel;
class QProgressBar;
class QPushButton;

Q_DECLARE_METATYPE(kesh::AvailableUpdate)

namespace kesh::ui::home {

// What the dialog calls; defaults are the updater, the preferences, the
// browser and the crash reports.
struct UpdateActions {
    std::function<QCoro::Task<std::optional<QString>>(AvailableUpdate update, ProgressCallback onProgress)> install;
    std::function<void(QString version)> skip;
    std::function<void(QString url)> openInBrowser;
    std::function<void(QString report)> report;

    static UpdateActions defaults();
};

// Offers an update: versions, size, notes, progress and failures; update now,
// skip this version or later. A mandatory update cannot be dismissed.
class UpdateDialog : public ModalDialog {
    Q_OBJECT
public:
    UpdateDialog(QWidget* parent, AvailableUpdate update, UpdateActions actions);

    bool mandatory() const { return mandatory_; }
    bool working() const { return progress_.has_value(); }
    const std::optional<QString>& error() const { return error_; }
    QPushButton* mainButton() const { return main_; }
    QPushButton* skipButton() const { return skip_; }
    QPushButton* laterButton() const { return later_; }
    QString titleText() const;
    QString versionText() const;

    // One download and install attempt.
    QCoro::Task<> go();

public slots:
    void reject() override;

private:
    void refresh();

    AvailableUpdate update_;
    UpdateActions actions_;
    bool mandatory_;
    std::optional<double> progress_;
    std::optional<QString> error_;
    QLabel* title_;
    QLabel* version_;
    QProgressBar* bar_;
    QLabel* errorLabel_;
    QPushButton* browser_;
    QPushButton* skip_;
    QPushButton* later_;
    QPushButton* main_;
};

// The automatic check's offer and its dialog.
QCoro::Task<std::optional<UpdateOffer>> checkUpdate(QString skippedVersion);
QCoro::Task<> showUpdateDialog(QWidget* context, UpdateOffer offer);

} // namespace kesh::ui::home
