/*
 * Checks a password lock from its key derivation up to the record it keeps in preferences. The
 * derivation is compared with fixed vectors and with OpenSSL; the lock then runs over a
 * preferences file in a temporary directory. LockTest supplies the clock and a cheap derivation,
 * so lock-out and away periods pass by adding to `now`. Tests drive the lock through its
 * coroutines and read the JSON record back to see what was persisted. A new lock over the same
 * preferences plays the part of a restart.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/evp.h>

#include <qcoro/qcorosignal.h>

#include <memory>

#include "src/im/lock/app_lock.h"
#include "src/im/lock/pbkdf2.h"
#include "src/platform/preferences.h"
#include "tests/support/await.h"
#include "src/util/next_timeout.h"

using kesh::Observable;
using kesh::Preferences;
using kesh::im::AppLock;
using kesh::test::await;

namespace {

QString hexOf(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex());
}

TEST(Pbkdf2, MatchesPublishedVectors)
{
    struct Case {
        const char* password;
        const char* salt;
        int iterations;
        const char* hex;
    };
    // One iteration yields the first HMAC round alone, while two already XOR a second round into
    // it, so a chaining mistake shows up in the second row even when the first passes.
    const Case cases[] = {
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexOf(kesh::im::pbkdf2HmacSha256(c.password, c.salt, c.iterations)), QLatin1String(c.hex))
            << c.password << " " << c.iterations;
}

TEST(Pbkdf2, LockDerivationEqualsOpenSslPbkdf2)
{
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // The empty string covers a zero-length key, and the last entry has characters of two, three
    // and four UTF-8 bytes, so any other text encoding would give a different hash.
    for (const QString& password : {QString(), QStringLiteral("1234"), QStringLiteral("pässwörd 密码 🔒")}) {
        const QByteArray utf8 = password.toUtf8();
        unsigned char out[32];
        // This reference call pins down the parameters of the lock's derivation: 60000 iterations,
        // SHA-256 and 32 bytes of output. Changing any of them in the lock alone makes the
        // comparison fail.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                                    int(salt.size()), 60000, EVP_sha256(), 32, out),
                  1);
        const QString expected = hexOf(QByteArray(reinterpret_cast<const char*>(out), 32));
        EXPECT_EQ(kesh::im::pbkdf2Sha256(password, salt), expected);
        // The worker-thread form over the hexadecimal salt gives the same text.
        EXPECT_EQ(await(kesh::im::deriveLockHash(password, QStringLiteral("00112233445566778899aabbccddeeff"))), expected);
    }
}

TEST(Pbkdf2, UnhexIgnoresATrailingDigit)
{
    // Digits pair up from the front in either case: 0a, Ff, and the lone 7 is dropped.
    EXPECT_EQ(kesh::im::unhexSalt(QStringLiteral("0aFf7")), QByteArray::fromHex("0aff"));
    EXPECT_EQ(kesh::im::unhexSalt(QString()), QByteArray());
}

// A lock over a real preferences file, a settable clock and a fast stand-in
// derivation that also counts how many run at once.
class LockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json")));
        makeLock();
    }

    // Also serves as a restart: the new lock sees the same preferences and sign-in state but none
    // of the old lock's memory. The old lock is destroyed first, so two never react to signedIn
    // together.
    void makeLock()
    {
        lock.reset();
        AppLock::Deps deps;
        deps.nowMs = [this] { return now; };
        deps.derive = [this](QString password, QString salt) { return slowHash(this, std::move(password), std::move(salt)); };
        lock = std::make_unique<AppLock>(*prefs, signedIn, deps);
    }

    // The fixture comes in as a parameter because a coroutine's parameters live in its frame,
    // whereas the captures of a lambda coroutine would go with the lambda.
    static QCoro::Task<QString> slowHash(LockTest* t, QString password, QString salt)
    {
        ++t->running;
        t->maxRunning = std::max(t->maxRunning, t->running);
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1);
        // Waiting here hands control back to the event loop. A second derivation allowed to start
        // in that gap would raise `running` to 2, and maxRunning would remember it.
        co_await kesh::nextTimeout(&timer);
        --t->running;
        co_return QStringLiteral("h:") + salt + QLatin1Char(':') + password;
    }

    // A missing or malformed record comes back as an empty object, and an absent field then reads
    // as 0 through toInt(). An expected 0 therefore does not tell a stored zero from a missing
    // field.
    QJsonObject record() const
    {
        return QJsonDocument::fromJson(prefs->getString(AppLock::kKey).value_or(QString()).toUtf8()).object();
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    Observable<bool> signedIn{true};
    qint64 now = 1'000'000;
    int running = 0;
    int maxRunning = 0;
    // Declared last so that it is destroyed first, while the preferences, signedIn and the
    // counters its callbacks use still exist.
    std::unique_ptr<AppLock> lock;
};

// tryPassword answers 0 for the right password, -1 for a wrong one, and a positive number of
// seconds while attempts are locked out.
TEST_F(LockTest, FifthWrongPasswordLocksOutFor30Seconds)
{
    await(lock->setPassword(QStringLiteral("right")));
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(await(lock->tryPassword(QStringLiteral("wrong"))), -1) << i;
    EXPECT_EQ(await(lock->tryPassword(QStringLiteral("wrong"))), 30);
    EXPECT_EQ(record().value(QLatin1String("failed")).toInt(), 0);

    // During the lock-out even the right password gives the seconds left, uncounted.
    now += 100;
    // The lock-out began at 1,000,000 and ends at 1,030,000. With 29,900 ms left the answer rounds
    // up to 30; 28,900 ms later exactly 1000 ms are left, giving 1.
    EXPECT_EQ(await(lock->tryPassword(QStringLiteral("right"))), 30);
    now += 28'900;
    EXPECT_EQ(await(lock->tryPassword(QStringLiteral("right"))), 1);
    EXPECT_EQ(record().value(QLatin1String("failed")).toInt(), 0);

    // Afterwards five more wrong ones are needed.
    now += 1000;
    // The clock now stands exactly on the end of the lock-out, which already accepts attempts
    // again.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(await(lock->tryPassword(QStringLiteral("wrong"))), -1) << i;
    EXPECT_EQ(await(lock->tryPassword(QStringLiteral("wrong"))), 30);
}

TEST_F(LockTest, RightPasswordResetsTheCounterAndUnlocks)
{
    await(lock->setPassword(QStringLiteral("right")));
    EXPECT_TRUE(lock->lockNow());
    for (int i = 0; i < 3; ++i)
        await(lock->tryPassword(QStringLiteral("wrong")));
    EXPECT_EQ(record().value(QLatin1String("failed")).toInt(), 3);
    EXPECT_EQ(await(lock->tryPassword(QStringLiteral("right"))), 0);
    EXPECT_FALSE(lock->locked());
    EXPECT_EQ(record().value(QLatin1String("failed")).toInt(), 0);
    // A fifth attempt that is right is not locked out.
    for (int i = 0; i < 4; ++i)
        await(lock->tryPassword(QStringLiteral("wrong")));
    // This attempt brings the count to five as well, so the lock-out has to be decided after the
    // password is compared, not when the attempt is counted.
    EXPECT_EQ(await(lock->tryPassword(QStringLiteral("right"))), 0);
    EXPECT_EQ(record().value(QLatin1String("until")).toInt(), 0);
}

TEST_F(LockTest, ParallelAttemptsRunOneAtATime)
{
    await(lock->setPassword(QStringLiteral("right")));
    // setPassword runs a derivation too; clearing the maximum leaves only the attempts below in
    // the measurement.
    maxRunning = 0;
    std::vector<int> results;
    std::vector<QCoro::Task<int>> tasks;
    // QCoro tasks start when called, so all six attempts are under way before the first is
    // awaited.
    for (int i = 0; i < 6; ++i)
        tasks.push_back(lock->tryPassword(QStringLiteral("wrong")));
    for (auto& t : tasks)
        results.push_back(await(std::move(t)));
    EXPECT_EQ(maxRunning, 1);
    // The fifth attempt triggers the lock-out and the sixth meets it. Had each read the failure
    // count at its start, all six would have seen zero.
    EXPECT_EQ(results, (std::vector<int>{-1, -1, -1, -1, 30, 30}));
}

TEST_F(LockTest, AnAttemptCountsBeforeTheDerivationEnds)
{
    await(lock->setPassword(QStringLiteral("right")));
    auto pending = lock->tryPassword(QStringLiteral("wrong"));
    // The derivation is still running: the attempt is already on disk.
    EXPECT_EQ(Preferences(prefs->filePath()).getString(AppLock::kKey).has_value(), true);
    // Counting before the hash is known means that quitting during the derivation does not win
    // back the attempt.
    EXPECT_EQ(record().value(QLatin1String("failed")).toInt(), 1);
    EXPECT_EQ(await(std::move(pending)), -1);
}

TEST_F(LockTest, AwayForAMinuteLocks)
{
    await(lock->setPassword(QStringLiteral("right")));
    struct Case {
        qint64 awayMs;
        bool locks;
    };
    // The limit is inclusive: 59,900 ms away leaves the lock open, 60,000 ms closes it.
    for (const Case c : {Case{59'900, false}, Case{60'000, true}}) {
        lock->locked.set(false);
        lock->noteAway();
        now += 10;
        // Were this second notice to restart the period, the 60,000 ms case would measure only
        // 59,990 and stay unlocked.
        lock->noteAway();  // the first notice counts
        now += c.awayMs - 10;
        lock->noteBack();
        EXPECT_EQ(lock->locked(), c.locks) << c.awayMs;
    }
}

TEST_F(LockTest, StartStateRemoveAndSignOut)
{
    EXPECT_FALSE(lock->locked());
    EXPECT_FALSE(lock->lockNow());
    // With no password set, any input counts as right and lockNow has nothing to lock.
    EXPECT_EQ(await(lock->tryPassword(QStringLiteral("any"))), 0);

    await(lock->setPassword(QStringLiteral("right")));
    makeLock();
    EXPECT_TRUE(lock->locked());
    // Signing out opens the lock but keeps the password: after the next sign-in it is still on,
    // yet not locked.
    signedIn.set(false);
    EXPECT_FALSE(lock->locked());
    EXPECT_FALSE(lock->lockNow());
    signedIn.set(true);
    EXPECT_FALSE(lock->locked());
    EXPECT_TRUE(lock->isOn());

    EXPECT_TRUE(lock->lockNow());
    await(lock->remove());
    EXPECT_FALSE(lock->locked());
    EXPECT_FALSE(lock->isOn());
}

TEST_F(LockTest, NewSaltEachTimeAndRealHashStored)
{
    // Built without Deps, so the real derivation and clock are in use here.
    AppLock real(*prefs, signedIn);
    await(real.setPassword(QStringLiteral("pw")));
    const QJsonObject first = record();
    await(real.setPassword(QStringLiteral("pw")));
    const QJsonObject second = record();
    const QString salt = second.value(QLatin1String("salt")).toString();
    EXPECT_EQ(salt.size(), 32);
    EXPECT_NE(first.value(QLatin1String("salt")), second.value(QLatin1String("salt")));
    EXPECT_NE(first.value(QLatin1String("hash")), second.value(QLatin1String("hash")));
    // The record holds the salt as 32 hex digits, but the hash is taken over the 16 bytes they
    // decode to.
    EXPECT_EQ(second.value(QLatin1String("hash")).toString(),
              kesh::im::pbkdf2Sha256(QStringLiteral("pw"), QByteArray::fromHex(salt.toLatin1())));
    EXPECT_EQ(await(real.tryPassword(QStringLiteral("pw"))), 0);
    EXPECT_EQ(await(real.tryPassword(QStringLiteral("pW"))), -1);
}

TEST_F(LockTest, RecordsOfAnyShape)
{
    struct Case {
        const char* stored;
        bool on;
        bool throws;
    };
    // The lock counts as on only when salt and hash are both strings. Once on, a counter of the
    // wrong type or beyond 64 bits throws instead of being read as zero, while absent counters are
    // fine, as the last row shows.
    const Case cases[] = {
        {"not json", false, false},
        {"[1,2]", false, false},
        {R"({"salt":1,"hash":"x"})", false, false},
        {R"({"salt":"00","hash":"x","failed":"2"})", true, true},
        {R"({"salt":"00","hash":"x","until":null})", true, true},
        {R"({"salt":"00","hash":"x","until":1e300})", true, true},
        {R"({"salt":"00","hash":"x","failed":-1e19})", true, true},
        {R"({"salt":"00","hash":"x"})", true, false},
    };
    for (const auto& c : cases) {
        prefs->setString(AppLock::kKey, QString::fromUtf8(c.stored));
        // The lock is not rebuilt between rows, so isOn has to follow the preferences as they
        // change.
        EXPECT_EQ(lock->isOn(), c.on) << c.stored;
        if (c.throws)
            EXPECT_THROW(await(lock->tryPassword(QStringLiteral("p"))), kesh::im::AppLockError) << c.stored;
        else
            EXPECT_NO_THROW(await(lock->tryPassword(QStringLiteral("p")))) << c.stored;
    }
    prefs->setInt(AppLock::kKey, 3);
    EXPECT_FALSE(lock->isOn());
}

} // namespace
