/*
 * Sends the couple-space requests and turns circle replies into groups. The circle calls share one
 * pattern: build a payload if needed, await req and parse the reply, so a caller can replace its
 * groups with what comes back. Lock calls pass the raw reply on. On "/circle/lock" the HTTP method
 * picks the action: GET reads, POST sets the PIN, DELETE turns it off and PUT changes the
 * settings.
 */
#include "src/api/couple/couple_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

#include <QJsonArray>

namespace kesh::api {

// Defined here because returning the client needs its complete type; the client gets a copy of
// this BizApi.
CoupleClient BizApi::couple() const
{
    return CoupleClient(*this);
}

QCoro::Task<QList<CircleGroup>> CoupleClient::circle()
{
    const QString path = QStringLiteral("/circle");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return parseCircle(reply);
}

QCoro::Task<QList<CircleGroup>> CoupleClient::saveCircle(QList<CircleGroup> groups)
{
    const QString path = QStringLiteral("/circle");
    // payload is a local of the coroutine, so the pointer given to req stays valid while the
    // request is awaited.
    const QJsonValue payload = circleDocument(groups);
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    co_return parseCircle(reply);
}

QCoro::Task<QList<CircleGroup>> CoupleClient::circleMoveIn(QString chat, QString group, QString name)
{
    const QString path = QStringLiteral("/circle/chats");
    const QJsonValue payload = QJsonObject{{"chat", chat}, {"group", group}, {"name", name}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return parseCircle(reply);
}

QCoro::Task<QList<CircleGroup>> CoupleClient::circleMoveOut(QString chat)
{
    const QString path = QStringLiteral("/circle/chats");
    const QJsonValue payload = QJsonObject{{"chat", chat}};
    const QJsonValue reply = co_await biz_.req("DELETE", path, true, &payload);
    co_return parseCircle(reply);
}

QCoro::Task<QJsonValue> CoupleClient::usLock()
{
    const QString path = QStringLiteral("/circle/lock");
    co_return co_await biz_.req("GET", path);
}

QCoro::Task<QJsonValue> CoupleClient::setUsPin(QString pin, std::optional<QString> current)
{
    const QString path = QStringLiteral("/circle/lock");
    QJsonObject body{{"pin", pin}};
    // Without a current PIN the key is left out, rather than sent as null or empty text.
    if (current)
        body.insert("current", *current);
    const QJsonValue payload = body;
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> CoupleClient::usPinOff(QString pin)
{
    const QString path = QStringLiteral("/circle/lock");
    const QJsonValue payload = QJsonObject{{"pin", pin}};
    co_return co_await biz_.req("DELETE", path, true, &payload);
}

QCoro::Task<QJsonValue> CoupleClient::updateUsLock(std::optional<qint64> autoLock, std::optional<bool> hidden)
{
    const QString path = QStringLiteral("/circle/lock");
    QJsonObject body;
    // The test is on the optional, not on its value, so hidden = false is still sent: with no
    // autoLock the body is {"hidden": false}.
    if (hidden)
        body.insert("hidden", *hidden);
    if (autoLock)
        body.insert("autoLock", *autoLock);
    const QJsonValue payload = body;
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> CoupleClient::verifyUsPin(QString pin)
{
    const QString path = QStringLiteral("/circle/lock/verify");
    const QJsonValue payload = QJsonObject{{"pin", pin}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> CoupleClient::resetUsPin(QString password, QString pin)
{
    const QString path = QStringLiteral("/circle/lock/reset");
    const QJsonValue payload = QJsonObject{{"password", password}, {"pin", pin}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

} // namespace kesh::api
