/*
 * Builds the application's root window and steers it through sign-in, sign-out, theme and
 * lifecycle changes. rebuildRoot swaps the page inside holder_ for a home, sign-in or placeholder
 * page, while nav_ carries pages opened on top. After the first show, afterFirstFrame starts the
 * work that can wait, such as the initial link; a link that comes too early waits in pendingLink_
 * until onSignedInChanged picks it up. The member coroutines may outlive the window, so they copy
 * the services they need later and check a QPointer before touching members again.
 */
#include "src/ui/app/renka_app.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/theme/build_theme.h"
#include "src/ui/app/error_report.h"
#include "src/ui/widgets/focus_ring.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/overlay.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

namespace kesh::ui {

namespace {
QPointer<RenkaApp> g_app;

QWidget* placeholderPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto* lay = new QVBoxLayout(page);
    auto* title = new QLabel(t(QStringLiteral("common.appName")), page);
    QFont f = title->font();
    f.setPixelSize(28);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    lay->addStretch(1);
    lay->addWidget(title);
    lay->addStretch(1);
    return page;
}

// KESH_THEME overrides the system. Otherwise the application palette decides, not this window's
// own, which applyTheme replaces; a window colour with lightness below 128 means dark.
Brightness systemBrightness()
{
    const QByteArray forced = qgetenv("KESH_THEME");
    if (forced == "dark")
        return Brightness::Dark;
    if (forced == "light")
        return Brightness::Light;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::Dark
                                                                                 : Brightness::Light;
}
} // namespace

RenkaApp* RenkaApp::instance() { return g_app.data(); }

RenkaApp::RenkaApp(AppServices services, Preferences& prefs, std::function<qint64()> clock, QWidget* parent)
    : QWidget(parent), s_(std::move(services)), prefs_(prefs),
      update_(prefs, clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
    g_app = this;
    setObjectName(QStringLiteral("renkaApp"));
    holder_ = new QWidget;
    holder_->setObjectName(QStringLiteral("rootHolder"));
    auto* holderLay = new QVBoxLayout(holder_);
    holderLay->setContentsMargins(0, 0, 0, 0);
    nav_ = new Navigator(holder_);
    nav_->setObjectName(QStringLiteral("rootNavigator"));
    QWidget* shell = s_.wrapRoot ? s_.wrapRoot(nav_) : nav_;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(shell);

    update_.setCheck(s_.checkUpdate);
    update_.setShowDialog(s_.showUpdateDialog);
    update_.setContext([self = QPointer<RenkaApp>(this)]() -> QWidget* {
        return self ? self->nav_->page(0) : nullptr;
    });

    // The brightness is set before the first page is built, so that page already reads the right
    // colours from tg().
    applySystemTheme();
    FocusRing::install();
    rebuildRoot();
    if (s_.signedIn)
        s_.signedIn->listen(this, [this](const bool&) {
            rebuildRoot();
            onSignedInChanged();
        });
    if (s_.userID)
        s_.userID->listen(this, [this](const QString&) {
            // While signed out the page doesn't depend on the user, so there is nothing to
            // rebuild.
            if (s_.signedIn && s_.signedIn->value())
                rebuildRoot();
        });
    langChanged().listen(this, [this](const int&) { rebuildRoot(); });
    lifecycle_ = AppLifecycle::I().listen(this, [this](const Lifecycle& s) { lifecycleChanged(s); });
}

RenkaApp::~RenkaApp()
{
    // Ends the subscription while the members still exist; lifecycleChanged uses s_ and update_.
    QObject::disconnect(lifecycle_);
}

OverlayLayer* RenkaApp::overlay() const { return OverlayLayer::of(const_cast<RenkaApp*>(this)); }

void RenkaApp::rebuildRoot()
{
    setWindowTitle(t(QStringLiteral("common.appName")));
    // The old page is deleted at once, along with any state it held, so code running inside that
    // page must not touch it after triggering a rebuild.
    if (rootPage_)
        delete rootPage_.data();
    QWidget* page = nullptr;
    const bool in = s_.signedIn && s_.signedIn->value();
    if (in && s_.homePage)
        page = s_.homePage(s_.userID ? s_.userID->value() : QString(), holder_);
    else if (!in && s_.authPage)
        page = s_.authPage(s_.takeSignOutReason ? s_.takeSignOutReason() : std::nullopt, holder_);
    // Reached without a matching factory, and also when the factory returns null.
    if (!page)
        page = placeholderPage();
    rootPage_ = page;
    holder_->layout()->addWidget(page);
}

void RenkaApp::applySystemTheme()
{
    const Brightness b = systemBrightness();
    setAppBrightness(b);
    applyTheme(this, buildTheme(b));
}

void RenkaApp::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ApplicationPaletteChange || e->type() == QEvent::ThemeChange) {
        // brightnessOf(this) is what applyTheme last stored, so events that leave light or dark as
        // it was don't restyle the whole tree.
        if (systemBrightness() != brightnessOf(this))
            applySystemTheme();
    }
}

void RenkaApp::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (firstFrameDone_)
        return;
    firstFrameDone_ = true;
    // The zero timer lets control return to the event loop first, and the flag limits this to the
    // first show.
    QTimer::singleShot(0, this, &RenkaApp::afterFirstFrame);
}

void RenkaApp::afterFirstFrame()
{
    if (s_.flushPendingNotifications)
        s_.flushPendingNotifications();
    askInitialLink();
    // When not resumed yet, the check is left to lifecycleChanged.
    if (AppLifecycle::I().value() == Lifecycle::Resumed)
        runReported(update_.maybeCheck());
}

QCoro::Task<> RenkaApp::askInitialLink()
{
    QPointer<RenkaApp> self(this);
    if (!s_.initialLink)
        co_return;
    std::optional<QString> link;
    try {
        auto asking = s_.initialLink();
        link = co_await std::move(asking);
    } catch (...) {
        co_return;
    }
    if (self && link)
        self->openLink(link);
}

void RenkaApp::onSignedInChanged()
{
    if (!s_.signedIn || !s_.signedIn->value())
        return;
    // exchange empties pendingLink_, so the link is opened once.
    if (auto link = std::exchange(pendingLink_, std::nullopt)) {
        // After the next frame, once the home page is built.
        QTimer::singleShot(0, this, [this, l = *link] { openLink(l); });
    }
    afterSignIn();
    if (prefs_.getBool(QStringLiteral("askedNotify")).value_or(false) != true) {
        try {
            // Stored before asking, so a refused or failed request isn't repeated at the next
            // sign-in.
            prefs_.setBool(QStringLiteral("askedNotify"), true);
        } catch (...) {
            logCaught(lcUiCaught(), "remembering that notifications were asked for");
        }
        // The lambda takes the function as a parameter rather than a capture: parameters live in
        // the coroutine frame, while captures would vanish with the temporary closure once the
        // coroutine suspends.
        if (s_.requestNotifyPermission)
            [](std::function<QCoro::Task<bool>()> ask) -> QCoro::Task<> {
                try {
                    auto asking = ask();
                    co_await std::move(asking);
                } catch (...) {
                    logCaught(lcUiCaught(), "asking for notification permission");
                }
            }(s_.requestNotifyPermission);
    }
}

// An error while waiting skips the uploads as well, since both sit in one try block.
QCoro::Task<> RenkaApp::afterSignIn()
{
    QPointer<RenkaApp> self(this);
    auto until = s_.untilReady;
    auto resume = s_.resumeUploads;
    try {
        if (until) {
            auto waiting = until();
            co_await std::move(waiting);
        }
        if (resume) {
            auto resuming = resume();
            co_await std::move(resuming);
        }
    } catch (...) {
        logCaught(lcUiCaught(), "resuming after sign-in");
    }
}

// Signed out, a "login" link is dropped and any other is kept, a later one replacing the earlier.
// Signed in, the stack is cleared down to the first page before the link opens with that page as
// its context.
void RenkaApp::openLink(std::optional<QString> link)
{
    if (!link)
        return;
    const bool in = s_.signedIn && s_.signedIn->value();
    if (!in && s_.linkKind && s_.linkKind(*link) == QLatin1String("login"))
        return;
    if (!in || !nav_->page(0)) {
        pendingLink_ = link;
        return;
    }
    nav_->popUntilFirst();
    if (s_.openShareLink)
        [](std::function<QCoro::Task<bool>(QWidget*, QString)> open, QWidget* ctx, QString l) -> QCoro::Task<> {
            try {
                auto opening = open(ctx, std::move(l));
                co_await std::move(opening);
            } catch (...) {
                ErrorReporter::I().report(std::current_exception());
            }
        }(s_.openShareLink, nav_->page(0), *link);
}

QCoro::Task<> RenkaApp::openConversation(QString conversationID)
{
    QPointer<RenkaApp> self(this);
    if (!nav_ || !s_.signedIn || !s_.signedIn->value())
        co_return;
    auto until = s_.untilReady;
    auto find = s_.findConversation;
    // A failure here ends the task with the exception, whereas a failed lookup below counts as not
    // found.
    if (until) {
        auto waiting = until();
        co_await std::move(waiting);
    }
    if (!self)
        co_return;
    std::optional<Conversation> found;
    try {
        if (find)
            {
            auto finding = find(conversationID);
            found = co_await std::move(finding);
        }
    } catch (...) {
        found.reset();
    }
    if (!self || !found)
        co_return;
    self->nav_->popUntilFirst();
    self->nav_->push(makeChatPage(*found));
}

QCoro::Task<> RenkaApp::onSignedOut(std::optional<QString> reason)
{
    QPointer<RenkaApp> self(this);
    auto clear = s_.clearNotifications;
    auto notify = s_.notifySignedOut;
    // Cleared before notify runs, so the clearing can't take the sign-out notice with it.
    if (clear) {
        auto clearing = clear();
        co_await std::move(clearing);
    }
    if (reason && notify) {
        auto notifying = notify(*reason);
        co_await std::move(notifying);
    }
    if (self)
        self->nav_->popUntilFirst();
}

QCoro::Task<> RenkaApp::onSwitchedAccount(std::optional<QString> reason)
{
    QPointer<RenkaApp> self(this);
    auto clear = s_.clearNotifications;
    auto notify = s_.notifySignedOut;
    // Runs before the first wait, so pages opened under the previous account don't stay up while
    // notifications are cleared.
    nav_->popUntilFirst();
    if (clear) {
        auto clearing = clear();
        co_await std::move(clearing);
    }
    if (!reason)
        co_return;
    if (self)
        toastOn(self->overlay(), *reason);
    if (notify) {
        auto notifying = notify(*reason);
        co_await std::move(notifying);
    }
}

void RenkaApp::lifecycleChanged(Lifecycle state)
{
    if ((state == Lifecycle::Paused || state == Lifecycle::Hidden) && s_.noteAway)
        s_.noteAway();
    // Called for every state change, unlike the calls around it.
    if (s_.setForeground)
        s_.setForeground(onScreen(state));
    if (state != Lifecycle::Resumed)
        return;
    if (s_.onResumed)
        s_.onResumed();
    runReported(update_.maybeCheck());
}

} // namespace kesh::ui

#include "moc_renka_app.cpp"
