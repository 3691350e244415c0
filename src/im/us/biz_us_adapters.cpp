#include "src/im/us/biz_us_adapters.h"

#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"
#include "src/api/couple/couple_client.h"

namespace kesh::im {

using kesh::api::BizApi;
using kesh::api::BizException;

QCoro::Task<PinReply> pinCall(QCoro::Task<QJsonValue> request)
{
    try {
        QJsonValue reply = co_await std::move(request);
        co_return PinReply{PinResult::ok(), std::move(reply)};
    } catch (const BizException& e) {
        co_return PinReply{pinResultOf(e.status(), e.data(), tServer(e.message())), std::nullopt};
    } catch (...) {
        co_return PinReply{PinResult::error(t(QStringLiteral("common.networkError"))), std::nullopt};
    }
}

QCoro::Task<QJsonValue> BizUsLockApi::get()
{
    BizApi biz = biz_;
    co_return co_await biz.couple().usLock();
}

QCoro::Task<PinResult> BizUsLockApi::verify(QString pin)
{
    BizApi biz = biz_;
    QCoro::Task<QJsonValue> request = biz.couple().verifyUsPin(pin);
    const PinReply r = co_await pinCall(std::move(request));
    co_return r.result;
}

QCoro::Task<PinReply> BizUsLockApi::off(QString pin)
{
    BizApi biz = biz_;
    QCoro::Task<QJsonValue> request = biz.couple().usPinOff(pin);
    co_return co_await pinCall(std::move(request));
}

QCoro::Task<PinReply> BizUsLockApi::set(QString pin, std::optional<QString> current)
{
    BizApi biz = biz_;
    QCoro::Task<QJsonValue> request = biz.couple().setUsPin(pin, current);
    co_return co_await pinCall(std::move(request));
}

QCoro::Task<PinReply> BizUsLockApi::reset(QString password, QString pin)
{
    BizApi biz = biz_;
    QCoro::Task<QJsonValue> request = biz.couple().resetUsPin(password, pin);
    co_return co_await pinCall(std::move(request));
}

QCoro::Task<QJsonValue> BizUsLockApi::update(std::optional<bool> hidden, std::optional<qint64> autoLock)
{
    BizApi biz = biz_;
    co_return co_await biz.couple().updateUsLock(autoLock, hidden);
}

QCoro::Task<QList<kesh::api::CircleGroup>> BizCircleApi::get()
{
    BizApi biz = biz_;
    co_return co_await biz.couple().circle();
}

QCoro::Task<QList<kesh::api::CircleGroup>> BizCircleApi::put(QList<kesh::api::CircleGroup> groups)
{
    BizApi biz = biz_;
    co_return co_await biz.couple().saveCircle(groups);
}

QCoro::Task<QList<kesh::api::CircleGroup>> BizCircleApi::moveIn(QString chat, QString group, QString name)
{
    BizApi biz = biz_;
    co_return co_await biz.couple().circleMoveIn(chat, group, name);
}

QCoro::Task<QList<kesh::api::CircleGroup>> BizCircleApi::moveOut(QString chat)
{
    BizApi biz = biz_;
    co_return co_await biz.couple().circleMoveOut(chat);
}

} // namespace kesh::im
