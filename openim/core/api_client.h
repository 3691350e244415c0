#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>

#include <qcoro/qcorotask.h>

#include <functional>

namespace openim {

class Sdk;

// HTTP JSON calls to the IM server ("<apiAddr>/<path>", token header), on the
// worker thread. Replies {"errCode","errMsg","data"}; a non-zero errCode or a
// transport failure throws SdkError, an authentication code also tells Sdk.
class ApiClient : public QObject {
public:
    ApiClient(Sdk& sdk, QObject* parent);

    QCoro::Task<QJsonValue> call(QString path, QJsonObject body);
    // Same, with an explicit token (sign-in checks the token before keeping it).
    QCoro::Task<QJsonValue> callWithToken(QString path, QJsonObject body, QString token);
    // Uploads a file; progress(percent) is called while it goes.
    QCoro::Task<QJsonObject> upload(QString filePath, QString name, std::function<void(int)> progress);

    QSslConfiguration tls() const { return tls_; }
    // Ends every request in flight (their awaiting operations fail).
    void abortAll();

private:
    QCoro::Task<QJsonValue> finish(QNetworkReply* reply);

    Sdk& sdk_;
    QNetworkAccessManager* nam_;
    QSslConfiguration tls_;
};

// The default TLS configuration plus the certificates named by KESH_CA_CERT.
QSslConfiguration trustedTls();

} // namespace openim
