// Entry point of the application library, run by the host through the runtime.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>

#include <qcoro/qcorotask.h>

#include "kesh/runtime/engine.h"
#include "kesh/runtime/method_channel.h"
#include "src/api/api_text.h"
#include "src/api/app_config.h"
#include "src/api/client_headers.h"
#include "src/app_paths.h"
#include "src/desktop/desktop_im_binding.h"
#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/im/im.h"
#include "src/media/upload_limits.h"
#include "src/platform/preferences.h"
#include "src/system/system_bridge.h"
#include "src/ui/app/error_report.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/auth/auth_page.h"
#include "src/ui/widgets/nav.h"
#include "src/util/observable.h"
#include "src/util/share_link.h"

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
    kesh::api::AppConfig::I().setUploadLimitsSink(
        [](int fileMB, int imageMB, int videoMB) { kesh::media::applyUploadLimits(fileMB, imageMB, videoMB); });
}

QWidget* placeholderPage()
{
    auto* label = new QLabel(kesh::t(QStringLiteral("common.appName")));
    label->setAlignment(Qt::AlignCenter);
    return label;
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

// Seams still open, filled as their services arrive: pending uploads, the
// application lock, the notifier, the home and sign-in pages, the call hosts
// and the update dialog.
kesh::ui::AppServices appServices()
{
    kesh::ui::AppServices s;
    auto& im = kesh::im::Im::I();
    s.signedIn = &im.signedIn;
    s.userID = &gUserID;
    s.takeSignOutReason = [] { return kesh::im::Im::I().takeSignOutReason(); };
    s.untilReady = [] { return kesh::im::Im::I().untilReady(); };
    s.findConversation = &findConversation;
    s.homePage = [](QString) { return placeholderPage(); };
    s.authPage = [](std::optional<QString> reason) -> QWidget* { return new kesh::ui::AuthPage(std::move(reason)); };
    s.initialLink = &askInitialLink;
    s.linkKind = [](QString link) {
        const auto parsed = kesh::parseScanned(link);
        return parsed ? parsed->first : QString();
    };
    // Only whether the application is on screen matters to the IM service.
    s.setForeground = [](bool foreground) {
        kesh::im::Im::I().lifecycleChanged(foreground ? kesh::LifecycleState::resumed : kesh::LifecycleState::hidden);
    };
    s.onResumed = [] {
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

    co_await kesh::initI18n();
    installTextLookups();

    // Uncaught failures become crash reports (the first five of the process).
    kesh::ui::ErrorReporter::I().setSender([](QString report) { return kesh::SystemBridge::reportError(report); });
    kesh::ui::installErrorHooks();

    // The IM service: the remembered session before the first page is chosen.
    auto& im = kesh::im::Im::I();
    try {
        co_await im.boot();
    } catch (const std::exception& e) {
        // Without the credential store nobody can be signed in: start signed out.
        qCritical("IM service: the session store could not be opened: %s", e.what());
    }
    gUserID.set(im.userID().value_or(QString()));
    im.userID.listen(&im, [](const std::optional<QString>& id) { gUserID.set(id.value_or(QString())); });
    kesh::ui::setConversationFinder(&conversationOf);

    auto* root = new kesh::ui::RenkaApp(appServices(), kesh::Preferences::I());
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

    // A remembered session signs in by itself.
    im.connect();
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
