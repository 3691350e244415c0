// Entry point of the application library, run by the host through the runtime.
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "kesh/runtime/engine.h"
#include "kesh/runtime/method_channel.h"
#include "src/api/api_text.h"
#include "src/api/app_config.h"
#include "src/api/messages/messages_client.h"
#include "src/api/client_headers.h"
#include "src/api/http_client.h"
#include "src/api/server_address.h"
#include "src/app_paths.h"
#include "src/desktop/openim/desktop_im_binding.h"
#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/im/lock/app_lock.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/msg/message_texts.h"
#include "src/im/notifier/notifier.h"
#include "src/im/account_prefs.h"
#include "src/im/stickers/stickers.h"
#include "src/im/wiring/im_stores.h"
#include "src/media/upload_limits.h"
#include "src/platform/preferences.h"
#include "src/system/system_bridge.h"
#include "src/ui/a11y/row_names.h"
#include "src/ui/app/app_font.h"
#include "src/ui/app/error_report.h"
#include "src/ui/app/keyring_check.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/calls/call_host.h"
#include "src/ui/calls/calls_install.h"
#include "src/ui/calls/gcall_host.h"
#include "src/ui/moments/moments_install.h"
#include "src/im/moments/moments.h"
#include "src/ui/home/home_page.h"
#include "src/ui/home/me_page.h"
#include "src/ui/home/tile_facts.h"
#include "src/ui/home/update_dialog.h"
#include "src/ui/lock/app_lock_gate.h"
#include "src/ui/links/link_router.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/us/pair_lock_close.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/session_watch.h"
#include "src/ui/wiring/app_pages.h"
#include "src/ui/app/startup_hooks.h"
#include "src/util/observable.h"
#include "src/util/share_link.h"
#include "src/util/util_text.h"
#include "src/api/users/users_client.h"
#include "src/ui/stories/stories_header.h"
#include <QAbstractScrollArea>
#include "src/ui/stories/stories_loader.h"
#include "src/ui/stories/stories_pull.h"
#include "src/ui/stories/stories_row.h"

namespace app {

namespace {

using kesh::rt::MethodCall;
using kesh::rt::Value;

// The signed-in user as the root view reads it ("" when nobody), following Im.userID.
kesh::Observable<QString> gUserID;

QCoro::Task<> nothing()
{
    co_return;
}

kesh::ui::Conversation uiConversation(const openim::ConversationInfo& c)
{
    return kesh::ui::Conversation{c.conversationID.value_or(QString()), QVariant(c.toJson())};
}

// The conversation of an identifier: Im's list first, then the SDK.
QCoro::Task<std::optional<kesh::ui::Conversation>> findConversation(QString conversationID)
{
    for (const auto& c : kesh::im::Im::I().conversations())
        if (c.conversationID.value_or(QString()) == conversationID)
            co_return uiConversation(c);
    QStringList ids{conversationID};
    const auto found = co_await kesh::im::Im::I().sdk().conversationManager().getMultipleConversation(ids);
    if (found.isEmpty())
        co_return std::nullopt;
    co_return uiConversation(found.first());
}

QCoro::Task<kesh::ui::Conversation> conversationOf(kesh::ui::ChatTarget target)
{
    std::optional<QString> group = target.groupID.isEmpty() ? std::nullopt : std::optional<QString>(target.groupID);
    std::optional<QString> user = target.userID.isEmpty() ? std::nullopt : std::optional<QString>(target.userID);
    const auto c = co_await kesh::im::Im::I().conversationFor(group, user);
    co_return uiConversation(c);
}

// t() with the named arguments of a hook's map.
template <typename Map>
QString lookUp(const QString& key, const Map& params)
{
    kesh::TArgs args;
    for (auto it = params.begin(); it != params.end(); ++it)
        args.append({it.key(), it.value()});
    return kesh::t(key, args);
}

// Texts of the services that look theirs up through hooks.
void installTextLookups()
{
    kesh::api::ClientHeaders::setLanguageSources(&kesh::currentLang, &kesh::systemLang);
    kesh::api::setApiTextSource(&lookUp<kesh::api::TextParams>);
    kesh::media::setTextLookup(&lookUp<QVariantMap>);
    kesh::setUtilTextLookup(&kesh::t);
    kesh::api::AppConfig::I().setUploadLimitsSink(
        [](int fileMB, int imageMB, int videoMB) { kesh::media::applyUploadLimits(fileMB, imageMB, videoMB); });
}

// Screens behind the services' hooks: shortcut and screenshot feedback, the presence line.
void installStartupHooks()
{
    kesh::ui::installUiHooks();
    kesh::ui::installPresenceHooks([](QString userID) { return kesh::im::Im::I().biz().users().presence(std::move(userID)); });
}

// The moment each real page (sign-in, home) is first painted, with its class,
// for the start-up benchmark (QT_LOGGING_RULES="kesh.startup.info=true"); off by default.
Q_LOGGING_CATEGORY(lcStartup, "kesh.startup", QtWarningMsg)

class FirstPaintLog : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !logged_) {
            logged_ = true;
            watched->removeEventFilter(this);
            // After this paint and its flush to the window.
            const QByteArray page = watched->metaObject()->className();
            QTimer::singleShot(0, this, [this, page] {
                qCInfo(lcStartup, "page painted at %lld ms since the epoch: %s", QDateTime::currentMSecsSinceEpoch(),
                       page.constData());
                deleteLater();
            });
        }
        return false;
    }

private:
    bool logged_ = false;
};

QWidget* withFirstPaintLog(QWidget* page)
{
    if (lcStartup().isInfoEnabled())
        page->installEventFilter(new FirstPaintLog(page));
    return page;
}

// What the first page does not need (the keyring, the network and its TLS
// set-up) waits until that page is on screen.
QCoro::Task<> afterFirstFrame()
{
    QCoro::Task<> frame = kesh::rt::Engine::instance().firstFrame();
    co_await std::move(frame);
}

QCoro::Task<std::optional<QString>> askInitialLink()
{
    const kesh::rt::MethodChannel links(QStringLiteral("renka/links"));
    auto asking = links.invokeMethod(QStringLiteral("initialLink"));
    const Value answer = co_await std::move(asking);
    if (answer.isString())
        co_return answer.toString();
    co_return std::nullopt;
}

// What the notifier reads of the IM service.
kesh::im::Notifier::Deps notifierDeps()
{
    auto& im = kesh::im::Im::I();
    kesh::im::Notifier::Deps deps;
    deps.newMessages = &im.newMessages;
    deps.revoked = &im.revoked;
    deps.conversation = [](const QString& id) -> std::optional<openim::ConversationInfo> {
        for (const openim::ConversationInfo& c : kesh::im::Im::I().conversations()) {
            if (c.conversationID == id)
                return c;
        }
        return std::nullopt;
    };
    deps.openConversationID = [] { return kesh::im::Im::I().openConversationID; };
    deps.userID = [] { return kesh::im::Im::I().userID().value_or(QString()); };
    deps.summaryOf = [](const openim::Message& message, const QString& me) {
        return kesh::im::msg::summaryOf(message, me.isEmpty() ? std::nullopt : std::optional<QString>(me));
    };
    return deps;
}

// The target of a clicked notification: the chat of that conversation.
void openConversation(const QString& conversationID)
{
    if (auto* app = kesh::ui::RenkaApp::instance())
        app->openConversation(conversationID);
}

// Seams still open, filled as their services arrive: the home page, the lock
// screen, the call hosts and the update dialog.
kesh::ui::AppServices appServices()
{
    kesh::ui::AppServices s;
    auto& im = kesh::im::Im::I();
    s.signedIn = &im.signedIn;
    s.userID = &gUserID;
    s.takeSignOutReason = [] { return kesh::im::Im::I().takeSignOutReason(); };
    s.untilReady = [] { return kesh::im::Im::I().untilReady(); };
    s.resumeUploads = [] { return kesh::im::resumeUploads(); };
    s.findConversation = &findConversation;
    // Every screen area's pages.
    kesh::ui::wiring::installAppPages();
    // Words for painted rows (gallery, feed, notes, vault, people) read by assistive tools.
    kesh::ui::installRowNames();
    // A locked session or a sleeping machine pauses the application (the vault and the app lock follow).
    kesh::ui::SessionWatch::install();
    s.homePage = [](QString userID, QWidget* parent) -> QWidget* {
        auto services = kesh::ui::home::HomeServices::fromIm();
        // Stories: the row and pull over the chat list, the header in the title bar.
        services.chats.storiesRow = [] {
            return new kesh::ui::stories::StoriesLoader(new kesh::ui::stories::StoriesRow(false));
        };
        services.chats.storyPullOpensRow = &kesh::ui::stories::storyPullOpensRow;
        services.chats.storiesPull = [](QAbstractScrollArea* list) { new kesh::ui::stories::StoriesPull(list, list); };
        services.storiesHeader = [] { return new kesh::ui::stories::StoriesHeader; };
        services.momentsShown = &kesh::im::Moments::I().tabShown;
        services.momentsActions = &kesh::ui::moments::momentsHeaderActions;
        services.mePage = &kesh::ui::home::makeSettingsTab;
        // The hidden tabs are built after the first frame.
        services.untilFirstFrame = &afterFirstFrame;
        // The chat pickers leave out the chats that notifications mask.
        services.setPrivateChatTest = [notify = std::move(services.setPrivateChatTest)](
                                          kesh::ui::home::PrivateChatTest test) {
            kesh::ui::pick::setPrivateChatTest([test](const openim::ConversationInfo& c) {
                const QString peer = c.userID.value_or(QString());
                return test(c.conversationID.value_or(QString()),
                            peer.isEmpty() ? std::nullopt : std::optional<QString>(peer));
            });
            if (notify)
                notify(std::move(test));
        };
        return withFirstPaintLog(new kesh::ui::home::HomePage(std::move(userID), std::move(services), parent));
    };
    s.authPage = [](std::optional<QString> reason, QWidget* parent) -> QWidget* {
        return withFirstPaintLog(new kesh::ui::AuthPage(std::move(reason), false, {}, parent));
    };
    // The lock gate, outermost, over the call overlay, over the group-call overlay, over everything the root shows.
    s.wrapRoot = [](QWidget* navigator) -> QWidget* {
        return new kesh::ui::AppLockGate(kesh::im::AppLock::I(), kesh::im::Im::I().signedIn,
                                         [] { return kesh::im::Im::I().forgetLockAndSignOut(); },
                                         new kesh::ui::calls::CallHost(new kesh::ui::calls::GcallHost(navigator)));
    };
    s.initialLink = &askInitialLink;
    // Host and start-up links come from outside the application.
    s.openShareLink = [](QWidget* context, QString link) {
        return kesh::ui::links::openShareLink(context, std::move(link), kesh::ui::links::LinkSource::outside);
    };
    s.checkUpdate = &kesh::ui::home::checkUpdate;
    s.showUpdateDialog = &kesh::ui::home::showUpdateDialog;
    s.linkKind = [](QString link) {
        const auto parsed = kesh::parseScanned(link);
        return parsed ? parsed->first : QString();
    };
    // Away (hidden or paused) starts the lock's clock; the return is onResumed's.
    s.noteAway = [] {
        if (kesh::im::AppLock::exists())
            kesh::im::AppLock::I().noteAway();
    };
    // Only whether the application is on screen matters to the IM service.
    s.setForeground = [](bool foreground) {
        kesh::im::Im::I().lifecycleChanged(foreground ? kesh::LifecycleState::resumed : kesh::LifecycleState::hidden);
    };
    s.flushPendingNotifications = [] { kesh::im::Notifier::I().flushPending(); };
    s.clearNotifications = [] {
        kesh::im::Notifier::I().stopKeepAlive();
        return kesh::im::Notifier::I().clearAll();
    };
    s.notifySignedOut = [](QString reason) { return kesh::im::Notifier::I().signedOut(std::move(reason)); };
    s.requestNotifyPermission = [] { return kesh::im::Notifier::I().requestPermission(); };
    s.onResumed = [] {
        if (kesh::im::AppLock::exists())
            kesh::im::AppLock::I().noteBack();
        kesh::im::Im::I().resumed();
        kesh::api::AppConfig::I().load();
    };
    return s;
}

} // namespace

QCoro::Task<> main()
{
    // The libraries sit in the bundle's "Frameworks" folder beside the executable's.
    setLibraryFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks"));

    // The IM core binding, before any other use of the runtime: it installs the
    // application binding and loads the bridge and the core library.
    kesh::desktop::DesktopIMBinding::ensureInitialized(libraryFile(QStringLiteral("kesh_bridge")),
                                                       libraryFile(QStringLiteral("openimsdk")));

    // Requests of the HTTP client go out once the first page is on screen.
    kesh::api::sharedHttpClient().setStartGate(&afterFirstFrame);
    // Server language packs come from the default server through the HTTP client.
    kesh::setI18nServer(kesh::api::origin(), &kesh::api::fetchFresh);
    co_await kesh::initI18n();
    installTextLookups();

    // Uncaught failures become crash reports (the first five of the process).
    kesh::ui::ErrorReporter::I().setSender([](QString report) { return kesh::SystemBridge::reportError(report); });
    kesh::ui::installErrorHooks();

    // The IM service: the remembered user chooses the first page at once; the
    // session store (with the tokens from the keyring) opens after its first frame.
    auto& im = kesh::im::Im::I();
    QCoro::Task<> booting = im.boot(&afterFirstFrame);
    // The feature stores in the IM service's slots and hooks, before the first connect.
    kesh::im::installStores();
    // Locking the couple space closes its chats wherever they were opened.
    kesh::ui::us::closeSpaceChatsWhenUsLocks(&kesh::ui::home::UsSpace::fromIm);
    // The application lock, over the remembered session's signed-in state.
    kesh::im::AppLock::create(kesh::Preferences::I(), im.signedIn);
    im.hooks.removeAppLock = [] { return kesh::im::AppLock::I().remove(); };
    // Desktop notifications; a click before this waits for the first frame.
    kesh::im::Notifier::I().init(notifierDeps());
    // The notifier hides texts as the signed-in account chose.
    kesh::im::followAccountPreview(kesh::im::Im::I(), kesh::im::Notifier::I());
    kesh::im::Notifier::I().setOpener(&openConversation);
    // One-to-one calls: set up at every sign-in, fed with "kesh.call" notices.
    kesh::ui::calls::installCalls(im);
    // One-line summaries of messages, as the chat list and the timeline show them.
    kesh::ui::home::tileSummary() = [](const openim::Message& message, const QString& me,
                                       const std::optional<QString>& peerName) {
        kesh::im::msg::SummaryOptions options;
        options.peerName = peerName;
        return kesh::im::msg::summaryOf(message, me.isEmpty() ? std::nullopt : std::optional<QString>(me), options);
    };
    kesh::im::sendingHold() = [](bool busy, bool keepAlive) { kesh::im::Notifier::I().holdSending(busy, keepAlive); };
    // Message search finds sticker messages by their localised meaning.
    kesh::api::MessagesClient::setStickerMatcher(&kesh::im::stickersMatching);
    gUserID.set(im.userID().value_or(QString()));
    im.userID.listen(&im, [](const std::optional<QString>& id) { gUserID.set(id.value_or(QString())); });
    kesh::ui::setConversationFinder(&conversationOf);
    // Chinese and emoji fall back to fonts that have them.
    kesh::ui::installAppFont();
    installStartupHooks();

    // The application icon, also every window's.
    QGuiApplication::setWindowIcon(QIcon(::app::bundleAsset(QStringLiteral("assets/icon.png"))));
    // Built inside the host's view, so its widgets take the root's style sheet once.
    auto* root = new kesh::ui::RenkaApp(appServices(), kesh::Preferences::I(), {}, kesh::rt::Engine::instance().view());
    im.onSignedOut = [](std::optional<QString> reason) {
        auto* app = kesh::ui::RenkaApp::instance();
        return app ? app->onSignedOut(std::move(reason)) : nothing();
    };
    im.onSwitchedAccount = [](std::optional<QString> reason) {
        auto* app = kesh::ui::RenkaApp::instance();
        return app ? app->onSwitchedAccount(std::move(reason)) : nothing();
    };

    // Links from the host open in the application.
    const kesh::rt::MethodChannel links(QStringLiteral("renka/links"));
    links.setMethodCallHandler([](MethodCall call) -> QCoro::Task<Value> {
        if (call.method == QLatin1String("link") && kesh::ui::RenkaApp::instance())
            kesh::ui::RenkaApp::instance()->openLink(
                call.arguments.isString() ? std::optional<QString>(call.arguments.toString()) : std::nullopt);
        co_return Value();
    });

    kesh::api::AppConfig::I().load();

    kesh::rt::Engine::instance().setRootWidget(root);
    root->onSignedInChanged();

    // The remembered session is confirmed, or signed out for want of its tokens.
    try {
        co_await std::move(booting);
    } catch (const std::exception& e) {
        // Without the credential store nobody can be signed in: signed out.
        qCritical("IM service: the session store could not be opened: %s", e.what());
    }
    // A remembered session signs in by itself.
    im.connect();
    // A network that comes back is tried at once, not at the next retry.
    if (QNetworkInformation::loadDefaultBackend()) {
        QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, &im,
                         [](QNetworkInformation::Reachability r) {
                             kesh::im::Im::I().networkChanged(r == QNetworkInformation::Reachability::Online);
                         });
    }
    // Without a reachable keyring sign-in cannot be kept: say so, and go on.
    kesh::ui::warnWithoutKeyring(root, &kesh::CredentialStore::I());
}

} // namespace app

namespace {

// A failed step ends start-up there; the failure is printed, not lost with the task.
QCoro::Task<> runMain()
{
    try {
        co_await app::main();
    } catch (const std::exception& e) {
        qCritical("start-up failed: %s", e.what());
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void kesh_app_main()
{
    runMain();
}

// Run by the host on its loading thread while it builds its window.
extern "C" __attribute__((visibility("default"))) void kesh_app_preload()
{
    kesh::Preferences::readAhead();
}
