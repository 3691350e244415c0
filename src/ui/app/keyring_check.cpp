/*
 * Probes the credential store with one read and shows a dialog if that read fails.
 */
#include "src/ui/app/keyring_check.h"

#include "src/i18n/i18n.h"
#include "src/ui/widgets/dialogs.h"

namespace kesh::ui {

QCoro::Task<bool> keyringReachable(CredentialStore* store)
{
    try {
        QCoro::Task<std::optional<QString>> reading = store->read(QStringLiteral("keyring-probe"));
        co_await std::move(reading);
        // What was read doesn't matter: an empty optional counts as reachable too. Only a
        // CredentialStoreError means false; other exceptions reach the caller.
        co_return true;
    } catch (const CredentialStoreError& e) {
        qWarning("%s", e.what());
        co_return false;
    }
}

QCoro::Task<> warnWithoutKeyring(QPointer<QWidget> context, CredentialStore* store)
{
    QCoro::Task<bool> probing = keyringReachable(store);
    const bool reachable = co_await std::move(probing);
    // The widget may have been destroyed during the probe; the QPointer is then null.
    if (reachable || !context)
        co_return;
    QCoro::Task<bool> telling = confirm(context.data(), t(QStringLiteral("app.keyring.unreachableTitle")),
                                        {t(QStringLiteral("app.keyring.unreachableBody")), false, std::nullopt});
    co_await std::move(telling);
}

} // namespace kesh::ui
