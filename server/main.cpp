#include "server/core/dev_server.h"
#include "server/demo/demo_data.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kesh-devserver");

    QCommandLineParser parser;
    parser.setApplicationDescription("Kesh development server (loopback only)");
    parser.addHelpOption();
    const QCommandLineOption portOption({"p", "port"}, "Port on 127.0.0.1 (0 = any free port).", "port", "8787");
    const QCommandLineOption dataOption({"d", "data"}, "Data folder.", "folder",
                                        QDir::currentPath() + "/devserver-data");
    const QCommandLineOption dbOption("db", "SQLite file (default <data>/devserver.sqlite).", "file");
    const QCommandLineOption memoryOption("memory", "Keep the database in memory.");
    const QCommandLineOption demoOption("demo",
                                        "On first start, create demo accounts, friendships, a group and a few messages.");
    parser.addOptions({portOption, dataOption, dbOption, memoryOption, demoOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "invalid port\n");
        return 2;
    }
    devserver::DevServerOptions options;
    options.port = quint16(port);
    options.dataDir = QDir(parser.value(dataOption)).absolutePath();
    options.databaseFile = parser.value(dbOption);
    options.inMemoryDatabase = parser.isSet(memoryOption);

    devserver::DevServer server(options);
    if (!server.start(devserver::installAllModules))
        return 1;
    if (parser.isSet(demoOption)) {
        if (devserver::seedDemo(server))
            server.log("demo: created the demo accounts, friendships, group and messages");
        std::printf("%s\n", qPrintable(devserver::demoSignInText()));
    }
    std::printf("KESH_SERVER=%s\nKESH_CA_CERT=%s\n", qPrintable(server.address()),
                qPrintable(server.caCertificatePath()));
    std::fflush(stdout);
    return app.exec();
}
