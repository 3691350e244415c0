/*
 * Implements the call endpoints on top of the business API's calls client. Each method asks the
 * stored function for the BizApi when the request begins, makes a client from it and awaits a
 * single request, so a later request can use another BizApi. Exceptions pass through to the
 * caller.
 */
#include "src/calls/call_api.h"

#include "src/api/biz_api.h"
#include "src/api/calls/calls_client.h"

namespace kesh::calls {

namespace {

class BizCallApi : public CallApi {
public:
    explicit BizCallApi(std::function<api::BizApi&()> biz) : biz_(std::move(biz)) {}

    // Each request keeps its client in its own frame for as long as it runs.
    QCoro::Task<QJsonObject> dial(QString to, QString kind, QString device) override
    {
        api::CallsClient calls = biz_().calls();
        co_return co_await calls.dialCall(std::move(to), std::move(kind), std::move(device));
    }
    QCoro::Task<QJsonObject> accept(QString callID, QString device) override
    {
        api::CallsClient calls = biz_().calls();
        co_return co_await calls.acceptCall(std::move(callID), std::move(device));
    }
    QCoro::Task<> op(QString callID, QString op, QJsonObject body) override
    {
        api::CallsClient calls = biz_().calls();
        // The body is wrapped as a present optional, even when the object is empty, and the reply
        // is dropped.
        co_await calls.callOp(std::move(callID), std::move(op), std::optional<QJsonObject>(std::move(body)));
    }
    QCoro::Task<std::optional<QJsonObject>> active() override
    {
        api::CallsClient calls = biz_().calls();
        co_return co_await calls.activeCall();
    }

private:
    std::function<api::BizApi&()> biz_;
};

} // namespace

// Whatever the function refers to must stay valid for as long as the returned object is used.
std::shared_ptr<CallApi> bizCallApi(std::function<api::BizApi&()> biz)
{
    return std::make_shared<BizCallApi>(std::move(biz));
}

} // namespace kesh::calls
