/*
 * Wraps three requests to the business API: two POSTs whose decoded reply goes back as it came,
 * and one GET turned into a record. Path and payload are locals of each coroutine, because the
 * payload is passed by address and must stay alive while the coroutine waits for the reply.
 */
#include "src/api/support/support_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

namespace kesh::api {

SupportClient BizApi::support() const
{
    return SupportClient(*this);
}

QCoro::Task<QJsonValue> SupportClient::report(QJsonObject report)
{
    const QString path = QStringLiteral("/reports");
    const QJsonValue payload = report;
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> SupportClient::startSupport(QString topic, QString client)
{
    const QString path = QStringLiteral("/support/start");
    const QJsonValue payload = QJsonObject{{"topic", topic}, {"client", client}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<std::optional<Announcement>> SupportClient::currentAnnouncement()
{
    const QString path = QStringLiteral("/announcements/current");
    const QJsonValue reply = co_await biz_.req("GET", path);
    const QJsonObject o = reply.toObject();
    const QJsonValue id = o.value("id");
    // No object or no id means there is no announcement, not an error; title and body play no part
    // in that choice.
    if (!reply.isObject() || id.isUndefined() || id.isNull())
        co_return std::nullopt;
    co_return Announcement{json::textForm(id), json::textForm(o.value("title")), json::textForm(o.value("body"))};
}

} // namespace kesh::api
