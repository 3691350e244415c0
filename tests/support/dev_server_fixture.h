#pragma once

#include "server/core/dev_server.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kesh::test {

// The development server with every module, started in-process on a free
// loopback port with a temporary data folder. The database is in memory unless
// persistent is set (then it survives restart()).
class DevServerFixture {
public:
    explicit DevServerFixture(bool persistent = false) : persistent_(persistent) { start(0); }
    // A server whose options are changed first (its limits, say).
    struct Tuned {
        std::function<void(devserver::DevServerOptions&)> tune;
    };
    explicit DevServerFixture(Tuned tuned) : persistent_(false), tune_(std::move(tuned.tune)) { start(0); }

    devserver::DevServer& server() { return *server_; }
    bool ok() const { return server_ && server_->port() != 0; }
    QString address() const { return server_->address(); }        // "127.0.0.1:<port>"
    QString httpsBase() const { return "https://" + address(); }
    QString wssBase() const { return "wss://" + address(); }
    QString caCertPath() const { return server_->caCertificatePath(); }
    QString dataDir() const { return dir_.path(); }

    // Sets KESH_SERVER and KESH_CA_CERT for clients in this process.
    void exportEnvironment() const
    {
        qputenv("KESH_SERVER", address().toUtf8());
        qputenv("KESH_CA_CERT", caCertPath().toUtf8());
    }

    void stop() { server_.reset(); }

    // Stops and starts again on the same port and data folder.
    void restart()
    {
        const quint16 port = server_ ? server_->port() : lastPort_;
        server_.reset();
        start(port);
    }

private:
    void start(quint16 port)
    {
        devserver::DevServerOptions options;
        options.port = port;
        options.dataDir = dir_.path();
        options.inMemoryDatabase = !persistent_;
        if (tune_)
            tune_(options);
        server_ = std::make_unique<devserver::DevServer>(options);
        if (!server_->start(devserver::installAllModules))
            return;
        lastPort_ = server_->port();
    }

    QTemporaryDir dir_;
    bool persistent_;
    std::function<void(devserver::DevServerOptions&)> tune_;
    quint16 lastPort_ = 0;
    std::unique_ptr<devserver::DevServer> server_;
};

} // namespace kesh::test
