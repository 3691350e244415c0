/*
 * Stores a chat's draft now, or keeps it until the session is ready. keepDraft() puts the draft
 * into a keeper object that watches the ready value and the user; the first decisive change stores
 * or drops it and ends the keeper.
 */
#include "src/ui/chat/chat_page_draft.h"

#include <QObject>

#include <exception>
#include <memory>

namespace kesh::ui::chat {

// Parameters are taken by value, so they outlive the keeper that started the call.
QCoro::Task<> storeDraftNow(DraftStore store, QString conversationID, QString draft)
{
    try {
        auto storing = store(conversationID, draft);
        co_await std::move(storing);
    } catch (const std::exception& e) {
        qWarning("storing a draft failed: %s", e.what());
    }
}

void keepDraft(Observable<bool>& ready, Observable<std::optional<QString>>& userID, QString account,
               QString conversationID, QString draft, DraftStore store)
{
    // One keeper per account and chat, owned by the session's ready value so
    // that it never outlives what it watches.
    const QString name = QStringLiteral("draft:") + account + QLatin1Char(':') + conversationID;
    // Deleting the older keeper also cuts its connections, so its draft can no longer be stored.
    delete ready.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    auto* keeper = new QObject(&ready);
    keeper->setObjectName(name);
    // deleteLater() acts only later; the shared flag stops a further signal until then.
    auto done = std::make_shared<bool>(false);
    QObject::connect(&userID, &ObservableSignal::changed, keeper, [keeper, done, &userID, account] {
        if (*done || userID.value() == account)
            return;
        *done = true;
        keeper->deleteLater();
    });
    // Only a change of ready triggers this; a session already ready stores nothing here.
    QObject::connect(&ready, &ObservableSignal::changed, keeper,
                     [keeper, done, &ready, &userID, account, conversationID, draft, store] {
                         if (*done || !ready.value())
                             return;
                         *done = true;
                         if (userID.value() == account) {
                             auto storing = storeDraftNow(store, conversationID, draft);
                             Q_UNUSED(storing);
                         }
                         keeper->deleteLater();
                     });
}

} // namespace kesh::ui::chat
