#include <QApplication>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>

#include "kesh/runtime/engine.h"
#include "main_window.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kesh"));
    QCoreApplication::setApplicationName(QStringLiteral("Kesh"));
    QApplication::setQuitOnLastWindowClosed(false);

    MainWindow window;
    auto* view = new QWidget(&window);
    window.setCentralWidget(view);
    kesh::rt::Engine& engine = kesh::rt::Engine::instance();
    engine.setView(view);

    QMenu* appMenu = window.menuBar()->addMenu(QStringLiteral("Kesh"));
    appMenu->addAction(QStringLiteral("Quit Kesh"), QKeySequence::Quit, &app, &QCoreApplication::quit);

    window.restoreFrame();
    window.show();

    const QString appLibrary = QCoreApplication::applicationDirPath() + QStringLiteral("/../Frameworks/App.so");
    QString error;
    if (!engine.runApp(appLibrary, &error)) {
        QMessageBox::critical(&window, QStringLiteral("Kesh"), error);
        return 1;
    }
    return app.exec();
}
