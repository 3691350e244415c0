/*
 * Runs the server from the command line until a signal asks it to stop. main() prepares signal
 * handling first, then parses and checks the options, copies them into DevServerOptions, starts
 * the server with its modules and enters the event loop. The signal handler and the loop share a
 * socket pair: the handler writes one byte, and a notifier in the loop reads it and quits. A bad
 * option value returns 2 and a failed start returns 1, both before the loop begins.
 */
#include "server/core/dev_server.h"
#include "server/demo/demo_data.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <csignal>
#include <optional>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is the end the event loop watches, index 1 the end the signal handler writes to. They
// are global because a signal handler is given no context pointer.
int stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    // Only async-signal-safe calls such as write() are allowed here, so printing and quitting are
    // left to the notifier.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the server stops in order: its
// modules write out what they hold and the store is closed.
bool handleStopSignals(QCoreApplication& app)
{
    // The pair must exist before sigaction() below, or an early signal would write to descriptor
    // -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        // One stop is enough: with the notifier off, bytes from further signals stay unread.
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(stopPipe[0], &byte, 1);
        std::printf("stopping\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kesh-devserver");
    // Not fatal: the server still runs, but a signal left without the handler ends the process at
    // once.
    if (!handleStopSignals(app))
        std::fprintf(stderr, "cannot handle stop signals\n");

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
    const devserver::DevServerOptions defaults;
    const QCommandLineOption tileCacheOption("tile-cache-mb", "Memory kept for drawn map tiles.", "MB",
                                             QString::number(defaults.tileCacheBytes >> 20));
    const QCommandLineOption quotaOption("upload-quota-mb", "Uploaded files kept per user.", "MB",
                                         QString::number(defaults.uploadQuotaBytes >> 20));
    const QCommandLineOption registrationsOption("registrations-per-hour", "New accounts per address and hour.",
                                                 "count", QString::number(defaults.registrationsPerHour));
    const QCommandLineOption queueOption("ws-queue-mb", "Output waiting for one slow push or live-note connection.",
                                         "MB", QString::number(defaults.maxQueuedBytes >> 20));
    parser.addOptions({portOption, dataOption, dbOption, memoryOption, demoOption, tileCacheOption, quotaOption,
                       registrationsOption, queueOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Checked before the cast to quint16, where 65536 would wrap to 0 and mean any free port.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "invalid port\n");
        return 2;
    }
    devserver::DevServerOptions options;
    options.port = quint16(port);
    options.dataDir = QDir(parser.value(dataOption)).absolutePath();
    options.databaseFile = parser.value(dbOption);
    options.inMemoryDatabase = parser.isSet(memoryOption);
    // Each limit a positive whole number.
    const auto positive = [&parser](const QCommandLineOption& option) -> std::optional<qint64> {
        bool ok = false;
        const qint64 n = parser.value(option).toLongLong(&ok);
        // Staying below 2^40 keeps the later shift by 20 bits below 2^60, so megabytes turned into
        // bytes cannot overflow qint64.
        return ok && n > 0 && n < (qint64(1) << 40) ? std::optional(n) : std::nullopt;
    };
    const auto tileCache = positive(tileCacheOption);
    const auto quota = positive(quotaOption);
    const auto registrations = positive(registrationsOption);
    const auto queue = positive(queueOption);
    if (!tileCache || !quota || !registrations || *registrations > 1000000 || !queue) {
        std::fprintf(stderr, "limits must be positive whole numbers\n");
        return 2;
    }
    options.tileCacheBytes = *tileCache << 20;
    options.uploadQuotaBytes = *quota << 20;
    options.registrationsPerHour = int(*registrations);
    options.maxQueuedBytes = *queue << 20;

    // Declared after app, so it is destroyed before app when main() returns.
    devserver::DevServer server(options);
    if (!server.start(devserver::installAllModules))
        return 1;
    if (parser.isSet(demoOption)) {
        if (devserver::seedDemo(server))
            server.log("demo: created the demo accounts, friendships, group and messages");
        // Printed on each start with --demo, even when seedDemo() reports nothing new.
        std::printf("%s\n", qPrintable(devserver::demoSignInText()));
    }
    std::printf("KESH_SERVER=%s\nKESH_CA_CERT=%s\n", qPrintable(server.address()),
                qPrintable(server.caCertificatePath()));
    // Output to a pipe is buffered and exec() does not return until the stop, so without the flush
    // a waiting parent process would not see the address.
    std::fflush(stdout);
    return app.exec();
}
