/*
 * Finds out where a media address redirects to and keeps the answer in a table. resolve() answers
 * from the table while the entry is fresh and otherwise lets probe() send a one-byte request and
 * read the Location header. When the probe fails or shows no usable redirect, the caller gets back
 * the address it passed.
 */
#include "src/media/media_links.h"

#include "src/api/http_client.h"
#include "src/media/wake.h"
#include "src/media/owned_reply.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <chrono>

namespace kesh::media {

namespace {

// One hour: 3600 seconds of 1,000,000 microseconds, the unit of clock_.
constexpr qint64 kKeepMicros = 3600000000LL;
constexpr int kProbeMs = 4000;

// The redirect target of url, or url itself.
QCoro::Task<QString> probe(QString url)
{
    auto& client = api::sharedHttpClient();
    api::HttpRequest request;
    request.url = QUrl(url);
    request.headers.emplaceBack("Range", "bytes=0-0");
    QNetworkRequest prepared = client.prepare(request);
    // Following redirects automatically would hide the Location header that is wanted here.
    prepared.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    prepared.setTransferTimeout(kProbeMs);
    OwnedReply reply(client.nam().get(prepared));
    Wake wake;
    wake.on(reply.get(), &QNetworkReply::metaDataChanged);
    wake.on(reply.get(), &QNetworkReply::finished);
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(kProbeMs);
    wake.on(&limit, &QTimer::timeout);
    // The headers are enough, so the loop ends at a status without waiting for the body. It also
    // ends when the reply finishes or the time limit runs out.
    while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()
           && limit.isActive()) {
        co_await waitFor(wake, kProbeMs);
        // The network manager can free the reply during the wait, so this check must come before
        // the loop condition reads it again.
        if (!reply.alive())
            co_return url;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return url;
    const int code = status.toInt();
    const QByteArray location = reply->rawHeader("location");
    if (code >= 300 && code <= 399 && !location.isEmpty())
        co_return QUrl(url).resolved(QUrl::fromEncoded(location)).toString(QUrl::FullyEncoded);
    co_return url;
}

} // namespace

MediaLinks& MediaLinks::I()
{
    static MediaLinks links;
    return links;
}

MediaLinks::MediaLinks()
    : clock_([] {
          using namespace std::chrono;
          return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
      })
{
}

QCoro::Task<QString> MediaLinks::resolve(QString url)
{
    const auto it = table_.constFind(url);
    if (it != table_.constEnd() && clock_() - it->at < kKeepMicros) {
        const QString stored = it->url; // co_return would move from the table
        co_return stored;
    }
    QString found;
    try {
        QString target = url;
        found = co_await probe(std::move(target));
    } catch (...) {
        co_return url;
    }
    // Other outcomes are not stored, so the next call for that address probes again.
    if (found != url && found.startsWith(QLatin1String("https://"))) {
        table_.insert(url, Resolved{found, clock_()});
        co_return found;
    }
    co_return url;
}

} // namespace kesh::media
