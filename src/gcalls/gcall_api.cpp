/*
 * Turns group-call operations into requests for an injected send function, and their replies into
 * JSON objects or typed records. Every operation passes through req, which adds the device header
 * and watches for the other_device refusal; reqObject builds on it and replaces a reply that is no
 * object with an empty one. Failures reach the caller as exceptions. bizGcallApi supplies a send
 * function that runs on the business API client.
 */
#include "src/gcalls/gcall_api.h"

#include <QUrl>

#include "src/api/biz_api.h"
#include "src/api/calls/calls_client.h"
#include "src/gcalls/gcall_errors.h"

namespace kesh::gcalls {

namespace {

// Encodes an id as a single path segment: a "/" inside it becomes %2F and can't add a path level.
QString part(const QString& id) { return QString::fromUtf8(QUrl::toPercentEncoding(id)); }

QJsonObject asObject(const QJsonValue& v) { return v.isObject() ? v.toObject() : QJsonObject(); }

// Both track lists share this shape; firstKey decides whether Item::first is sent as "mid" (push)
// or "uid" (pull).
QJsonArray itemsJson(const QList<GcallApi::Item>& items, const char* firstKey)
{
    QJsonArray out;
    for (const GcallApi::Item& item : items)
        out.append(QJsonObject{{QLatin1String(firstKey), item.first}, {QStringLiteral("kind"), item.kind}});
    return out;
}

QJsonObject pairs(const QList<std::pair<QString, QJsonValue>>& members)
{
    QJsonObject out;
    for (const auto& [key, value] : members)
        out.insert(key, value);
    return out;
}

// Bodies are built outside the coroutines: GCC 12 mishandles initializer
// lists held across a suspension.
QJsonObject startBody(const QString& groupID, const QString& media)
{
    return pairs({{QStringLiteral("groupID"), groupID}, {QStringLiteral("media"), media}});
}

// An unset flag leaves its key out, which differs from sending false: mic = false alone gives
// {"mic": false} with no word about cam, screen or live.
QJsonObject stateBody(std::optional<bool> mic, std::optional<bool> cam, std::optional<bool> screen,
                      std::optional<bool> live)
{
    QJsonObject body;
    const std::pair<const char*, std::optional<bool>> flags[] = {{"mic", mic}, {"cam", cam}, {"screen", screen},
                                                                 {"live", live}};
    for (const auto& [key, flag] : flags)
        if (flag)
            body.insert(QLatin1String(key), *flag);
    return body;
}

// The id is encoded, op is not: "a/b" with "join" gives "/a%2Fb/join".
QString callPath(const QString& callID, const char* op)
{
    return QStringLiteral("/") + part(callID) + QLatin1Char('/') + QLatin1String(op);
}

} // namespace

GcallApi::GcallApi(Send send, std::function<QString()> device) : send_(std::move(send)), device_(std::move(device))
{
}

QCoro::Task<QJsonValue> GcallApi::req(QString method, QString path, std::optional<QJsonValue> body)
{
    api::HeaderList extra;
    // The device is asked for on each request, so a value that becomes known later is used from
    // the next request on.
    const QString id = device();
    if (!id.isEmpty())
        extra.append(std::pair<QByteArray, QByteArray>(QByteArray("X-Kesh-Device"), id.toUtf8()));
    try {
        co_return co_await send_(std::move(method), std::move(path), std::move(body), std::move(extra));
    } catch (const std::exception& e) {
        if (onOtherDevice && gcallErrCode(e) == QLatin1String("other_device")) {
            // The reaction may drop this client's owner: it runs on a copy.
            const std::function<void()> report = onOtherDevice;
            // This object may be gone once report returns, so no member may be touched after it.
            // The bare throw below needs none and passes on the original exception with its type.
            report();
        }
        throw;
    }
}

QCoro::Task<QJsonObject> GcallApi::reqObject(QString method, QString path, std::optional<QJsonValue> body)
{
    co_return asObject(co_await req(std::move(method), std::move(path), std::move(body)));
}

QCoro::Task<QJsonObject> GcallApi::start(QString groupID, QString media)
{
    const QJsonObject body = startBody(groupID, media);
    co_return co_await reqObject(QStringLiteral("POST"), QString(), body);
}

QCoro::Task<GcallApi::Mine> GcallApi::mine()
{
    const QJsonObject reply = co_await reqObject(QStringLiteral("GET"), QStringLiteral("/mine"));
    co_return Mine{GcallView::fromJson(reply.value(QLatin1String("call"))),
                   readStr(reply.value(QLatin1String("device")))};
}

QCoro::Task<GcallGroup> GcallApi::group(QString groupID)
{
    const QString path = QStringLiteral("/group/") + part(groupID);
    const QJsonObject reply = co_await reqObject(QStringLiteral("GET"), path);
    co_return GcallGroup::fromJson(reply);
}

QCoro::Task<> GcallApi::setAdminOnly(QString groupID, bool on)
{
    const QJsonObject body = pairs({{QStringLiteral("adminOnly"), on}});
    const QString path = QStringLiteral("/group/") + part(groupID) + QStringLiteral("/setting");
    co_await req(QStringLiteral("PUT"), path, body);
}

QCoro::Task<QJsonObject> GcallApi::join(QString callID, bool rejoin)
{
    // A plain join sends no body at all; only a rejoin carries one.
    std::optional<QJsonValue> body;
    if (rejoin)
        body = pairs({{QStringLiteral("rejoin"), true}});
    co_return co_await reqObject(QStringLiteral("POST"), callPath(callID, "join"),
                                 std::move(body));
}

QCoro::Task<std::optional<GcallView>> GcallApi::state(QString callID, std::optional<bool> mic, std::optional<bool> cam,
                                                      std::optional<bool> screen, std::optional<bool> live)
{
    const QJsonObject body = stateBody(mic, cam, screen, live);
    const QJsonObject reply = co_await reqObject(
        QStringLiteral("POST"), callPath(callID, "state"), body);
    // The view is read from "call" when that key exists, even if it holds null; without the key
    // the reply itself is taken as the view.
    const QJsonValue call = reply.value(QLatin1String("call"));
    co_return GcallView::fromJson(call.isUndefined() ? QJsonValue(reply) : call);
}

QCoro::Task<QJsonObject> GcallApi::push(QString callID, QString sdp, QList<Item> tracks)
{
    const QJsonObject body = pairs({{QStringLiteral("sdp"), sdp}, {QStringLiteral("tracks"), itemsJson(tracks, "mid")}});
    co_return co_await reqObject(QStringLiteral("POST"), callPath(callID, "push"), body);
}

QCoro::Task<QJsonObject> GcallApi::pull(QString callID, QList<Item> tracks)
{
    const QJsonObject body = pairs({{QStringLiteral("tracks"), itemsJson(tracks, "uid")}});
    co_return co_await reqObject(QStringLiteral("POST"), callPath(callID, "pull"), body);
}

QCoro::Task<> GcallApi::renegotiate(QString callID, QString sdp)
{
    const QJsonObject body = pairs({{QStringLiteral("sdp"), sdp}});
    co_await req(QStringLiteral("POST"), callPath(callID, "renegotiate"), body);
}

QCoro::Task<QJsonObject> GcallApi::ice(QString callID)
{
    co_return co_await reqObject(QStringLiteral("POST"), callPath(callID, "ice"));
}

QCoro::Task<> GcallApi::op(QString callID, QString op)
{
    // The operation arrives as a runtime string, so callPath, which takes a C string, isn't used.
    // It enters the path unencoded and must be a plain word.
    const QString path = QStringLiteral("/") + part(callID) + QLatin1Char('/') + op;
    co_await req(QStringLiteral("POST"), path);
}

std::shared_ptr<GcallApi> bizGcallApi(std::function<api::BizApi&()> biz, std::function<QString()> device)
{
    // A lambda's captures live in the closure, not in the coroutine frame. biz is therefore used
    // before the first suspension, while the client it yields is a local that stays alive until
    // the reply arrives. Calling biz for each request also picks up the current API object each
    // time.
    auto send = [biz](QString method, QString path, std::optional<QJsonValue> body,
                      api::HeaderList extra) -> QCoro::Task<QJsonValue> {
        api::CallsClient calls = biz().calls();
        co_return co_await calls.gcall(std::move(method), std::move(path), std::move(body), std::move(extra));
    };
    return std::make_shared<GcallApi>(std::move(send), std::move(device));
}

} // namespace kesh::gcalls
