// Entry point of the application library, run by the host through the runtime.
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>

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
#include "src/media/upload_limits.h"
#include "src/platform/preferences.h"
#include "src/system/system_bridge.h"
#include "src/ui/app/error_report.h"
#include "src/ui/app/renka_app.h"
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

// The moment the first real page is painted, for the start-up benchmark
// (QT_LOGGING_RULES="kesh.startup.info=true"); off by default.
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
            QTimer::singleShot(0, this, [this] {
                qCInfo(lcStartup, "first page painted at %lld ms since the epoch", QDateTime::currentMSecsSinceEpoch());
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
    static bool installed = false;
    if (!installed && lcStartup().isInfoEnabled()) {
        installed = true;
        page->installEventFilter(new FirstPaintLog(page));
    }
    return page;
}

QWidget* placeholderPage()
{
    auto* label = new QLabel(kesh::t(QStringLiteral("common.appName")));
    label->setAlignment(Qt::AlignCenter);
    return withFirstPaintLog(label);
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
