/*
 * Sends one HTTPS request, waits for it to end and hands back status, error, headers and body as
 * plain values, so a test can read the answer in straight-line code. request() does the work; im()
 * wraps it for JSON posts that carry a token. The answer is copied out before the reply is
 * destroyed and stays valid afterwards.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>

#include <memory>

namespace kesh::test {

struct HttpAnswer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    // A body that is not a JSON object gives an empty object, on which value("errCode").toInt()
    // reads 0.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// A blocking HTTPS client that trusts the given authority (and nothing is
// ever skipped in verification).
class HttpClient {
public:
    explicit HttpClient(const QString& caPath)
    {
        tls_ = QSslConfiguration::defaultConfiguration();
        if (!caPath.isEmpty())
            tls_.addCaCertificates(QSslCertificate::fromPath(caPath, QSsl::Pem));
    }

    HttpAnswer request(const QByteArray& verb, const QString& url, const QByteArray& body = {},
                       const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest req{QUrl(url)};
        req.setSslConfiguration(tls_);
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto& [k, v] : headers)
            req.setRawHeader(k, v);
        // The wait runs the event loop, which the reply needs to make progress on this thread. If
        // no answer has arrived after 20 seconds, the status stays 0.
        std::unique_ptr<QNetworkReply> reply(nam_.sendCustomRequest(req, verb, body));
        (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 20000);
        HttpAnswer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.body = reply->readAll();
        a.headers = reply->rawHeaderPairs();
        return a;
    }

    HttpAnswer im(const QString& base, const QString& path, const QJsonObject& body, const QString& token)
    {
        return request("POST", base + "/im-api/" + path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                       {{"token", token.toUtf8()}, {"operationID", "test"}});
    }

private:
    QNetworkAccessManager nam_;
    QSslConfiguration tls_;
};

} // namespace kesh::test
