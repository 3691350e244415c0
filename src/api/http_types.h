#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QUrl>

#include <optional>
#include <utility>

namespace kesh::api {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;
    // Overrides the client's receive time-out for this request.
    std::optional<int> receiveTimeoutMs;
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;
    QByteArray body;

    // First header of that name (case-insensitive), empty when absent.
    QByteArray header(QByteArrayView name) const;
};

} // namespace kesh::api
