#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh {
class Preferences;
}

namespace kesh::ui {

// An update the updater offers.
struct UpdateOffer {
    QString version;
    bool mandatory = false;
    QVariant details;
};

// The automatic update check: at most every thirty minutes, an optional offer
// at most once a day per version, never while its dialog is open.
class UpdateCheck {
public:
    using Clock = std::function<qint64()>;
    using Check = std::function<QCoro::Task<std::optional<UpdateOffer>>(QString skippedVersion)>;
    using ShowDialog = std::function<QCoro::Task<>(QWidget* context, UpdateOffer offer)>;
    using Context = std::function<QWidget*()>;

    UpdateCheck(Preferences& prefs, Clock clock);

    void setCheck(Check check) { check_ = std::move(check); }
    void setShowDialog(ShowDialog show) { show_ = std::move(show); }
    // The root navigator's view, or none while there is none.
    void setContext(Context context) { context_ = std::move(context); }

    QCoro::Task<> maybeCheck();
    bool promptOpen() const { return *promptOpen_; }

    static constexpr qint64 kCheckEveryMs = 1'800'000;
    static constexpr qint64 kPromptEveryMs = 86'400'000;

private:
    static QCoro::Task<> run(Preferences* prefs, Clock clock, Check check, ShowDialog show, Context context,
                             std::shared_ptr<bool> promptOpen);

    Preferences& prefs_;
    Clock clock_;
    Check check_;
    ShowDialog show_;
    Context context_;
    std::shared_ptr<bool> promptOpen_ = std::make_shared<bool>(false);
};

} // namespace kesh::ui
