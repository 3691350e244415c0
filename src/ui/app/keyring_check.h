#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "src/platform/credential_store.h"

namespace kesh::ui {

// Whether the credential store answers: a read of a key nobody writes.
QCoro::Task<bool> keyringReachable(CredentialStore* store);

// Tells the user, in a dialog on context, when the keyring cannot be reached:
// sign-in tokens live only there. The application goes on either way.
QCoro::Task<> warnWithoutKeyring(QPointer<QWidget> context, CredentialStore* store);

} // namespace kesh::ui
