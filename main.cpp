// Entry point of the application library, run by the host through the runtime.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>

#include <qcoro/qcorotask.h>

#include "kesh/runtime/engine.h"
#include "kesh/runtime/method_channel.h"
#include "src/api/api_text.h"
#include "src/api/app_config.h"
#include "src/api/biz_api.h"
#include "src/api/client_headers.h"
#include "src/app_paths.h"
#include "src/desktop/desktop_im_binding.h"
#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/media/upload_limits.h"
#include "src/platform/preferences.h"
#include "src/system/system_bridge.h"
#include "src/ui/app/app_font.h"
#include "src/ui/app/error_report.h"
#include "src/ui/app/keyring_check.h"
#include "src/ui/app/renka_app.h"
#include "src/ui/app/startup_hooks.h"
#include "src/util/observable.h"
#include "src/util/share_link.h"

namespace app {

namespace {

using kesh::rt::MethodCall;
using kesh::rt::Value;

// The signed-in state and user until the IM service exists; nobody signs in yet.
kesh::Observable<bool> gSignedIn(false);
kesh::Observable<QString> gUserID;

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

// The signed-in user's tokens for the business API; set by the sign-in flow.
QString gImToken;
QString gChatToken;

kesh::api::BizApi& bizApi()
{
    static kesh::api::BizApi api([] { return gImToken; }, [] { return gChatToken; });
    return api;
}

// Screens behind the services' hooks: shortcut and screenshot feedback, the presence line.
void installStartupHooks()
{
    kesh::ui::installUiHooks();
    kesh::ui::installPresenceHooks([](QString userID) { return bizApi().presence(std::move(userID)); });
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

// Seams still open, filled as their services arrive: the IM service (boot,
// connect, sign-out callbacks, conversations), the application lock, the
// notifier, the home and sign-in pages, the call hosts and the update dialog.
kesh::ui::AppServices appServices()
{
    kesh::ui::AppServices s;
    s.signedIn = &gSignedIn;
    s.userID = &gUserID;
    s.takeSignOutReason = [] { return std::optional<QString>(); };
    s.homePage = [](QString) { return placeholderPage(); };
    s.authPage = [](std::optional<QString>) { return placeholderPage(); };
    s.initialLink = &askInitialLink;
    s.linkKind = [](QString link) {
        const auto parsed = kesh::parseScanned(link);
        return parsed ? parsed->first : QString();
    };
    s.onResumed = [] { kesh::api::AppConfig::I().load(); };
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

    // Chinese and emoji fall back to fonts that have them.
    kesh::ui::installAppFont();
    installStartupHooks();

    auto* root = new kesh::ui::RenkaApp(appServices(), kesh::Preferences::I());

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
