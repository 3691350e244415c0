#pragma once

// Stores bytes in the development server's media store as the IM client's
// upload does, for tests that need files the server really holds.
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <stdexcept>

#include "src/api/http_client.h"

namespace kesh::test {

// base: "https://" + the server's address; token: the user's IM token.
inline QCoro::Task<QString> storeOnDevServer(QString base, QString token, QByteArray bytes, QString name)
{
    api::HttpRequest r;
    r.method = "POST";
    r.url = QUrl(base + QStringLiteral("/im-api/object/upload"));
    r.headers = {{"token", token.toUtf8()},
                 {"X-File-Name", QUrl::toPercentEncoding(name)},
                 {"Content-Type", "application/octet-stream"}};
    r.body = std::move(bytes);
    auto sending = api::sharedHttpClient().send(r);
    const api::HttpResponse reply = co_await std::move(sending);
    const QString url =
        QJsonDocument::fromJson(reply.body).object().value("data").toObject().value("url").toString();
    if (reply.status != 200 || url.isEmpty())
        throw std::runtime_error("upload refused: " + reply.body.toStdString());
    co_return url;
}

} // namespace kesh::test
