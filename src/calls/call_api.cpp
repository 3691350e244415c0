#include "src/calls/call_api.h"

#include "src/api/biz_api.h"

namespace kesh::calls {

namespace {

class BizCallApi : public CallApi {
public:
    explicit BizCallApi(std::function<api::BizApi&()> biz) : biz_(std::move(biz)) {}

    QCoro::Task<QJsonObject> dial(QString to, QString kind, QString device) override
    {
        return biz_().dialCall(std::move(to), std::move(kind), std::move(device));
    }
    QCoro::Task<QJsonObject> accept(QString callID, QString device) override
    {
        return biz_().acceptCall(std::move(callID), std::move(device));
    }
    QCoro::Task<> op(QString callID, QString op, QJsonObject body) override
    {
        co_await biz_().callOp(std::move(callID), std::move(op), std::optional<QJsonObject>(std::move(body)));
    }
    QCoro::Task<std::optional<QJsonObject>> active() override { return biz_().activeCall(); }

private:
    std::function<api::BizApi&()> biz_;
};

} // namespace

std::shared_ptr<CallApi> bizCallApi(std::function<api::BizApi&()> biz)
{
    return std::make_shared<BizCallApi>(std::move(biz));
}

} // namespace kesh::calls
