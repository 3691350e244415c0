/*
 * Connects the Burn store to Im. Lambdas give it preferences, user ID, server calls, local
 * deletion and a clock, while two hooks feed it incoming messages and read receipts. The hooks
 * must be installed before messages arrive for Burn to see them.
 */
#include <QJsonValue>

#include "src/api/app_config.h"
#include "src/api/messages/messages_client.h"
#include "src/im/burn/burn.h"
#include "src/im/im.h"
#include "src/media/download_cache.h"
#include "src/session/session_store.h"

namespace kesh::im {

namespace {

// Discards the JSON result so the call fits a Task<> dependency; exceptions still reach the
// awaiting code.
QCoro::Task<> dropValue(QCoro::Task<QJsonValue> task)
{
    co_await std::move(task);
}

// Works synchronously; it is a coroutine only to have the task type that Deps expects.
QCoro::Task<> forgetMedia(QStringList urls)
{
    media::forgetDownloads(urls);
    co_return;
}

} // namespace

// Burn as the burn store: its dependencies are this service's clients, cache
// and clock; the listeners hand it messages and read receipts.
void Im::installBurn()
{
    Burn::Deps d;
    // Evaluated on each call, so it follows the current store_ and yields null while there is
    // none.
    d.prefs = [this]() -> Preferences* { return store_ ? &store_->preferences() : nullptr; };
    d.currentUserID = [this] { return userID(); };
    d.featureOn = [] { return api::AppConfig::I().c().burn; };
    d.fetchSeconds = [this](QString peer) { return biz().messages().burnSeconds(std::move(peer)); };
    d.putSeconds = [this](QString peer, qint64 seconds) { return dropValue(biz().messages().setBurn(std::move(peer), seconds)); };
    d.deleteOnServer = [this](QString conversationID, QList<qint64> seqs) {
        return dropValue(biz().messages().deleteMessages(std::move(conversationID), std::move(seqs), false));
    };
    d.deleteLocally = [this](QString conversationID, QString clientMsgID) {
        return forgetMessageLocally(std::move(conversationID), std::move(clientMsgID));
    };
    d.findMessages = [this](QString conversationID, QStringList ids) {
        return findMessages(std::move(conversationID), std::move(ids));
    };
    d.forgetMedia = &forgetMedia;
    d.clock = [this] { return nowMs(); };
    auto store = std::make_shared<Burn>(std::move(d));
    // The hooks capture this raw pointer, so they depend on stores.burn keeping the object alive.
    burn_ = store.get();
    stores.burn = store;
    hooks.burnNoteMessage = [b = burn_](const openim::Message& m) { b->noteMessage(m); };
    hooks.burnOnReceipts = [b = burn_](const QList<openim::ReadReceiptInfo>& list) { b->onReceipts(list); };
}

} // namespace kesh::im
