#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "src/ui/app/update_check.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/split.h"
#include "src/util/observable.h"

namespace kesh {
class Preferences;
}

namespace kesh::ui {

class Navigator;
class OverlayLayer;

// What the root view needs of the services around it. Every member may stay
// empty: the root view then leaves that step out (a placeholder page stands in
// for the missing home and sign-in pages).
struct AppServices {
    // Im: the signed-in state and user, readiness, pending uploads, connecting.
    Observable<bool>* signedIn = nullptr;
    Observable<QString>* userID = nullptr;
    std::function<std::optional<QString>()> takeSignOutReason;
    std::function<QCoro::Task<>()> untilReady;
    std::function<QCoro::Task<>()> resumeUploads;
    // A conversation by identifier: the cached list first, then the SDK.
    std::function<QCoro::Task<std::optional<Conversation>>(QString conversationID)> findConversation;

    // Pages of later screens, built as children of parent (the root's holder),
    // so their widgets take the root's style sheet once.
    std::function<QWidget*(QString userID, QWidget* parent)> homePage;
    std::function<QWidget*(std::optional<QString> reason, QWidget* parent)> authPage;
    // Wraps the root navigator: the lock gate around the call hosts.
    std::function<QWidget*(QWidget* navigator)> wrapRoot;

    // Notifier.
    std::function<void()> flushPendingNotifications;
    std::function<QCoro::Task<>()> clearNotifications;
    std::function<QCoro::Task<>(QString reason)> notifySignedOut;
    std::function<QCoro::Task<bool>()> requestNotifyPermission;

    // Links: the "initialLink" question on the links channel, the kind of a
    // scanned link (parseScanned) and the link router (openShareLink).
    std::function<QCoro::Task<std::optional<QString>>()> initialLink;
    std::function<QString(QString link)> linkKind;
    std::function<QCoro::Task<bool>(QWidget* context, QString link)> openShareLink;

    // Lifecycle: away (paused or hidden), foreground flag of live reports,
    // and the refreshes on every return to the foreground (lock, connect,
    // pairs, streaks, live shares, remote configuration).
    std::function<void()> noteAway;
    std::function<void(bool foreground)> setForeground;
    std::function<void()> onResumed;

    // Update check.
    UpdateCheck::Check checkUpdate;
    UpdateCheck::ShowDialog showUpdateDialog;
};

// The root view: the root navigator with the home or sign-in page as its first
// route, the top overlay, the theme of the system's appearance, and the glue
// of links, notifications, sign-out and the automatic update check.
class RenkaApp : public QWidget {
    Q_OBJECT
public:
    RenkaApp(AppServices services, Preferences& prefs, std::function<qint64()> clock = {},
             QWidget* parent = nullptr);
    ~RenkaApp() override;

    // The one root view of the process, while it lives.
    static RenkaApp* instance();

    Navigator* rootNavigator() const { return nav_; }
    OverlayLayer* overlay() const;
    QWidget* currentRootPage() const { return rootPage_; }
    const std::optional<QString>& pendingLink() const { return pendingLink_; }

    void onSignedInChanged();
    void openLink(std::optional<QString> link);
    QCoro::Task<> openConversation(QString conversationID);
    QCoro::Task<> maybeCheckUpdate() { return update_.maybeCheck(); }
    // The two callbacks Im calls after a sign-out.
    QCoro::Task<> onSignedOut(std::optional<QString> reason);
    QCoro::Task<> onSwitchedAccount(std::optional<QString> reason);

    void lifecycleChanged(Lifecycle state);

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // Windows closing while this is destroyed change the lifecycle: cut first.
    QMetaObject::Connection lifecycle_;
    void rebuildRoot();
    void applySystemTheme();
    void afterFirstFrame();
    QCoro::Task<> askInitialLink();
    QCoro::Task<> afterSignIn();

    AppServices s_;
    Preferences& prefs_;
    UpdateCheck update_;
    Navigator* nav_ = nullptr;
    QWidget* holder_ = nullptr;
    QPointer<QWidget> rootPage_;
    std::optional<QString> pendingLink_;
    bool firstFrameDone_ = false;
};

} // namespace kesh::ui
