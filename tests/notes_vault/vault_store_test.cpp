/*
 * Tests the vault store and its key holder against a backend kept in memory, so each request can
 * be counted, inspected or held up. The fake stores what it is sent, and the tests compare that
 * with what the store reports. The main concern is the key's lifetime: locking refuses new work at
 * once, while work already running keeps the key until it ends, and only then is it wiped. Tests
 * that lock in the middle of an operation use the gate to stop the backend at a known point.
 */
#include "src/im/vault/vault_store.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QTest>

#include <qcoro/qcorosignal.h>

using namespace kesh::vault;
using kesh::test::await;

namespace {

// Key derivations run 200,000 rounds, each allocating under the sanitizers:
// on a loaded machine a call that derives takes seconds.
constexpr int kDeriveBoundMs = 120000;

// Holds a request until released.
class VaultPutGate : public QObject {
    Q_OBJECT
public:
    // While set, a read of the key waits for opened(). Emitting the signal does not clear it, so a
    // later read would wait for the next emission.
    bool closed = false;
Q_SIGNALS:
    // The class is defined in a .cpp file, so the signal's generated code comes in through the
    // .moc include at the end.
    void opened();
};

// Keeps records, items and files in plain members that the tests read directly. The counters show
// what the store asked for, including requests that failed.
class FakeVaultBackend : public VaultBackend {
public:
    // Empty means that no vault has been set up.
    std::optional<kesh::api::VaultKey> record;
    QList<kesh::api::VaultItem> items;
    QHash<QString, QByteArray> files;
    VaultPutGate keyGate;
    int keyReads = 0;
    int puts = 0;
    int uploads = 0;

    QCoro::Task<std::optional<kesh::api::VaultKey>> vaultKey() override
    {
        // Counted before the wait, so a test can tell that the request has arrived while it is
        // still held.
        ++keyReads;
        if (keyGate.closed)
            co_await qCoro(&keyGate, &VaultPutGate::opened);
        const std::optional<kesh::api::VaultKey> copy = record; // co_return of a member may move it
        co_return copy;
    }
    QCoro::Task<void> setupVault(kesh::api::VaultKey key) override
    {
        record = key;
        co_return;
    }
    QCoro::Task<void> changeVaultKey(kesh::api::VaultKey key, QString oldWrapped) override
    {
        // Counted before the comparison, so a count of 0 proves that no change was even tried.
        ++puts;
        // Replaces the record only if the caller knew the current wrapped key, so a change based
        // on an old record cannot overwrite a newer one.
        if (!record || record->wrapped != oldWrapped)
            throw std::runtime_error("conflict");
        record = key;
        co_return;
    }
    QCoro::Task<QList<kesh::api::VaultItem>> vaultItems() override
    {
        const QList<kesh::api::VaultItem> copy = items;
        co_return copy;
    }
    QCoro::Task<kesh::api::VaultItem> addVaultItem(QString blob, QString meta, qint64 size, QString thumb) override
    {
        kesh::api::VaultItem item{QString::number(items.size() + 1), blob, thumb, meta, size, 0};
        items.append(item);
        co_return item;
    }
    // Tells half and then all of each upload.
    QCoro::Task<QString> uploadSealed(QByteArray sealed, kesh::vault::VaultProgress onProgress) override
    {
        for (const double f : {0.5, 1.0})
            if (onProgress)
                onProgress(f);
        ++uploads;
        // Files are not removed, even by a reset, so the count gives each upload a new address:
        // file-0, file-1 and so on.
        const QString address = QStringLiteral("file-%1").arg(files.size());
        files.insert(address, sealed);
        co_return address;
    }
    QCoro::Task<QByteArray> downloadSealed(QString address) override
    {
        // An unknown address gives an empty array instead of an error.
        const QByteArray copy = files.value(address);
        co_return copy;
    }
    QCoro::Task<void> deleteVaultItem(QString itemID) override
    {
        items.removeIf([&](const kesh::api::VaultItem& i) { return i.id == itemID; });
        co_return;
    }
    QCoro::Task<void> resetVault() override
    {
        record.reset();
        items.clear();
        co_return;
    }
};

// An empty failure together with done means success; done alone only says that the change has
// ended.
struct Outcome {
    bool done = false;
    QString failure;
};

// Runs a change without blocking the test, which can then act while it is under way. The store and
// outcome are pointers, so both must outlive the coroutine; the test makes sure by waiting for
// done.
QCoro::Task<> runChange(VaultStore* store, QString oldPass, QString newPass, Outcome* out)
{
    try {
        auto task = store->changePassphrase(oldPass, newPass);
        co_await std::move(task);
    } catch (const kesh::AppError& e) {
        out->failure = e.message();
    }
    // Set last and on both paths, so a waiter that sees it can read failure.
    out->done = true;
}

TEST(VaultStore, SetUpAddChangeAndReadBack)
{
    auto backend = std::make_shared<FakeVaultBackend>();
    VaultStore store(backend);
    EXPECT_FALSE(await(store.exists()));
    // With no vault an unlock is no wrong password.
    EXPECT_THROW(await(store.unlock("first"), kDeriveBoundMs), VaultMissingException);
    await(store.setUp("first"), kDeriveBoundMs);
    EXPECT_TRUE(store.unlocked());
    EXPECT_EQ(backend->record->iter, 200000);

    const QByteArray plain = QByteArray("secret file ") + QByteArray(5000, 'x');
    QList<double> progress;
    const kesh::api::VaultItem item = await(store.add({plain, VaultMeta{"f.bin", "application/octet-stream", 0, 0, plain.size()},
                                                       "thumb", [&progress](double f) { progress << f; }}));
    EXPECT_EQ(item.size, plain.size() + 28);
    // One progress over the sealed file and thumbnail, each weighed by its size.
    const double file = plain.size() + 28.0, thumb = 5 + 28.0, whole = file + thumb;
    // The file seals to 5040 bytes and the thumbnail to 33, 5073 together. The fake reports half
    // and all of each upload, so the steps are 2520, 5040, 5056.5 and 5073 over 5073.
    const QList<double> expected{0.5 * file / whole, file / whole, (file + 0.5 * thumb) / whole, 1.0};
    ASSERT_EQ(progress.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(progress[i], expected[i]) << i;
    EXPECT_FALSE(item.thumb.isEmpty());
    // The server only ever sees sealed bytes.
    EXPECT_FALSE(backend->files.value(item.blob).contains("secret file"));

    // One write is enough: only the wrapping of the key changes. The file uploaded before still
    // opens at its old address below.
    await(store.changePassphrase("first", "second"), kDeriveBoundMs);
    EXPECT_EQ(backend->puts, 1);
    // Drops the key from memory, so the unlocks that follow must succeed or fail by the new record
    // alone.
    store.lock();
    EXPECT_FALSE(store.unlocked());
    EXPECT_THROW(await(store.unlock("first"), kDeriveBoundMs), VaultDecryptException);
    await(store.unlock("second"), kDeriveBoundMs);
    EXPECT_EQ(await(store.open(item.blob)), plain);
    EXPECT_EQ(await(store.open(item.thumb)), "thumb");
    EXPECT_EQ(await(store.meta(item.meta))->name, "f.bin");
    // Metadata that cannot be read gives no value instead of an exception.
    EXPECT_EQ(await(store.meta("not base64")), std::nullopt);
}

// The old passphrase must open the current record before anything is written, so a wrong one ends
// the change with the backend untouched.
TEST(VaultStore, WrongOldPassphraseSendsNothing)
{
    auto backend = std::make_shared<FakeVaultBackend>();
    VaultStore store(backend);
    await(store.setUp("first"), kDeriveBoundMs);
    EXPECT_THROW(await(store.changePassphrase("wrong", "second"), kDeriveBoundMs), VaultDecryptException);
    EXPECT_EQ(backend->puts, 0);
}

TEST(VaultStore, LockDuringPassphraseChangeSendsNothingAndZeroesAfterwards)
{
    auto backend = std::make_shared<FakeVaultBackend>();
    VaultStore store(backend);
    await(store.setUp("first"), kDeriveBoundMs);
    const kesh::api::VaultKey before = *backend->record;

    // The gate closes after set-up, so what it holds up is the change's own read of the record.
    backend->keyGate.closed = true;
    Outcome out;
    auto task = runChange(&store, "first", "second", &out);
    // Waits until the change is stopped inside that read. Locking sooner would only test the
    // refusal of new work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->keyReads == 1; }, 5000));
    store.lock();
    // The running change still holds the key: it is not zeroed under it.
    EXPECT_TRUE(store.holder().keyInMemory());
    // Lets the change go on. It must notice the lock before it writes, or a locked store would
    // still replace the record.
    Q_EMIT backend->keyGate.opened();
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, kDeriveBoundMs));
    EXPECT_EQ(out.failure, "locked");
    EXPECT_EQ(backend->puts, 0);
    EXPECT_EQ(backend->record->wrapped, before.wrapped);
    // The change was the last user of the key, so its end wipes what lock() had to leave.
    EXPECT_FALSE(store.holder().keyInMemory());
    // Locked: new operations are refused at once.
    EXPECT_THROW(await(store.add({"x", {}, {}})), VaultLockedException);
}

// Covers keys the holder must not accept, a hold that outlives a lock, and a file just over the
// size limit.
TEST(VaultStore, RefusesUnusableKeysAndHugeFiles)
{
    VaultKeyHolder holder;
    EXPECT_THROW(holder.unlock(QByteArray(32, '\0')), VaultCryptoError);
    EXPECT_THROW(holder.unlock(QByteArray(31, 'k')), VaultCryptoError);
    // A refused key leaves the holder locked, with nothing to hold.
    EXPECT_FALSE(holder.unlocked());
    EXPECT_THROW(holder.hold(), VaultLockedException);

    QByteArray key(32, 'k');
    const QByteArray view = key; // shares the caller's buffer
    holder.unlock(key);
    {
        // The hold keeps the key readable after lock(), but current() turns false, which tells
        // running work to stop. When the hold leaves this block the key is wiped.
        const VaultKeyHolder::Hold h = holder.hold();
        holder.lock();
        EXPECT_FALSE(h.current());
        EXPECT_EQ(h.key(), QByteArray(32, 'k'));
        EXPECT_TRUE(holder.keyInMemory());
    }
    EXPECT_FALSE(holder.keyInMemory());

    auto backend = std::make_shared<FakeVaultBackend>();
    VaultStore store(backend);
    await(store.setUp("p"), kDeriveBoundMs);
    // Sealing adds 28 bytes, which makes 104857601, one more than 104857600. The upload count
    // shows that the refusal comes before anything is sent.
    EXPECT_THROW(await(store.add({QByteArray(104857600 - 27, 'a'), {}, {}})), VaultTooLargeException);
    EXPECT_EQ(backend->uploads, 0);
}

} // namespace

#include "vault_store_test.moc"
