// Entry point of the application library, run by the host through the runtime.
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "kesh/runtime/engine.h"
#include "src/app_paths.h"

namespace app {

QCoro::Task<> main()
{
    // The libraries sit in the bundle's "Frameworks" folder beside the executable's.
    setLibraryFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks"));

    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("RenkaApp"));
    kesh::rt::Engine::instance().setRootWidget(root);
    co_return;
}

} // namespace app

extern "C" __attribute__((visibility("default"))) void kesh_app_main()
{
    app::main();
}
