/*
 * Carries out the moments calls by passing them on to the business client. The methods share only
 * the biz_ factory: each takes a client from it, awaits one request and hands back the result or
 * the failure.
 */
#include "src/im/moments/moments_api.h"
#include "src/api/moments/moments_client.h"

namespace kesh::im {

using kesh::api::BizApi;

QCoro::Task<kesh::api::MomentBadge> BizMomentsApi::badge()
{
    // As a local of the coroutine, the client stays alive until the awaited request has finished.
    BizApi biz = biz_();
    co_return co_await biz.moments().momentsBadge();
}

QCoro::Task<QList<kesh::api::MomentNote>> BizMomentsApi::inbox(int limit)
{
    BizApi biz = biz_();
    const QString before;
    co_return co_await biz.moments().momentsInbox(before, limit);
}

QCoro::Task<QJsonValue> BizMomentsApi::readInbox()
{
    BizApi biz = biz_();
    co_return co_await biz.moments().readMomentsInbox();
}

QCoro::Task<kesh::api::MomentSettings> BizMomentsApi::settings()
{
    BizApi biz = biz_();
    co_return co_await biz.moments().momentSettings();
}

QCoro::Task<kesh::api::MomentSettings> BizMomentsApi::saveSettings(kesh::api::MomentSettings settings)
{
    BizApi biz = biz_();
    // The settings were taken by value and belong to this coroutine, so they can be moved on.
    co_return co_await biz.moments().saveMomentSettings(std::move(settings));
}

QCoro::Task<QList<kesh::api::MomentTag>> BizMomentsApi::tags()
{
    BizApi biz = biz_();
    co_return co_await biz.moments().momentTags();
}

QCoro::Task<QList<kesh::api::MomentTag>> BizMomentsApi::saveTags(QList<kesh::api::MomentTag> tags)
{
    BizApi biz = biz_();
    co_return co_await biz.moments().saveMomentTags(std::move(tags));
}

} // namespace kesh::im
