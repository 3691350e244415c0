#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace kesh::host {

// Quiet unless enabled (QT_LOGGING_RULES): the host logs by default only its migration.
Q_LOGGING_CATEGORY(lcInstance, "kesh.host.instance", QtWarningMsg)

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), path_(std::move(socketPath))
{
    // A connection is the whole request; nothing is read from it.
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            socket->disconnectFromServer();
            socket->deleteLater();
            emit reopenRequested();
        }
    });
}

QString SingleInstance::defaultSocketPath()
{
    // Keyed by the data folder: a second client with its own home folder is
    // another host, while the runtime folder is shared by the whole login.
    const QByteArray data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toUtf8();
    const QByteArray key = QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(16);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/kesh-host-") +
           QString::fromLatin1(key);
}

bool SingleInstance::claim()
{
    QLocalSocket running;
    running.connectToServer(path_);
    if (running.waitForConnected(1000)) {
        running.disconnectFromServer();
        return false;
    }
    // Nobody answers: what lies at the path is left from a host that ended.
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path_))
        qCInfo(lcInstance) << "cannot listen for later starts:" << server_.errorString();
    return true;
}

} // namespace kesh::host

#include "moc_single_instance.cpp"
