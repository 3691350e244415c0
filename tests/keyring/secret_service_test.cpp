/*
 * Takes one key through its whole life in a real system keyring: absent, written, overwritten,
 * removed, removed again. Each step depends on the state the step before it left behind, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <QUuid>

#include "src/platform/credential_store.h"
#include "tests/support/await.h"

using kesh::KeychainCredentialStore;
using kesh::test::await;

// Runs against the Secret Service of the session bus (scripts/with_keyring.sh starts one).
TEST(SecretService, SecretsRoundTripThroughTheSystemKeyring)
{
    // The random service name keeps runs apart, so the first read can count on finding nothing
    // stored.
    KeychainCredentialStore store(QStringLiteral("KeshTest-") + QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_EQ(await(store.read(QStringLiteral("active"))), std::nullopt);
    const QString secret = QStringLiteral(R"({"imToken":"t1","chatToken":"密钥 🔑"})");
    await(store.write(QStringLiteral("active"), secret));
    EXPECT_EQ(await(store.read(QStringLiteral("active"))), secret);
    await(store.write(QStringLiteral("active"), QStringLiteral("second")));
    EXPECT_EQ(await(store.read(QStringLiteral("active"))), QStringLiteral("second"));
    await(store.remove(QStringLiteral("active")));
    EXPECT_EQ(await(store.read(QStringLiteral("active"))), std::nullopt);
    EXPECT_NO_THROW(await(store.remove(QStringLiteral("active")))) << "removing a missing key is not a failure";
}
