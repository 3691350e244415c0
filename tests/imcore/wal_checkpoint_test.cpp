#include "tests/imcore/imcore_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTest>

namespace kesh::test {
namespace {

using WalCheckpointTest = ImCoreTest;

// Writes go to the write-ahead log and are checkpointed into the database
// off the writing thread: the database file itself takes the messages in
// while the core keeps running, and the log stops growing.
TEST_F(WalCheckpointTest, SentMessagesReachTheDatabaseFileWhileTheCoreRuns)
{
    signIn(alice);
    signIn(bob);
    const QString db = QDir(alice.data->path())
                           .filePath("OpenIM_"
                                     + QString::fromLatin1(QCryptographicHash::hash(alice.id.toUtf8(), QCryptographicHash::Sha256)
                                                               .toHex()
                                                               .left(32))
                                     + ".db");
    ASSERT_TRUE(QFileInfo::exists(db));
    const qint64 before = QFileInfo(db).size();
    const QString text(600, QChar('x'));
    QString last;
    for (int i = 0; i < 150; ++i) {
        const QJsonObject m = alice.core->create("create_text_message", text.toUtf8().constData());
        ASSERT_TRUE(alice.core->send(m, bob.id, {}).ok());
        last = m.value("clientMsgID").toString();
    }
    ASSERT_TRUE(bob.core->waitEvent(32, withClientMsgId(last)));
    // 150 messages of 600 bytes and more: well beyond what the database held before.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(db).size() >= before + 150 * 600; }, 15000))
        << before << " -> " << QFileInfo(db).size() << ", log " << QFileInfo(db + "-wal").size();
    EXPECT_EQ(alice.core->history(single(alice.id, bob.id), 200).size(), 150);
}

} // namespace
} // namespace kesh::test
