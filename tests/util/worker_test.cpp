/*
 * Runs functions and file reads on a worker thread and awaits their results on the calling one. An
 * exception thrown on the worker must come out of the await.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

#include "src/util/worker.h"
#include "tests/support/await.h"

using kesh::test::await;

TEST(Worker, RunsOffTheCallingThreadAndCarriesValuesAndFailuresBack)
{
    QThread* caller = QThread::currentThread();
    auto where = kesh::onWorker([] { return QThread::currentThread(); });
    EXPECT_NE(await(std::move(where)), caller);
    // The return type is needed because a lambda that only throws would otherwise return void.
    auto failing = kesh::onWorker([]() -> int { throw std::runtime_error("no"); });
    EXPECT_THROW(await(std::move(failing)), std::runtime_error);
}

TEST(Worker, ReadsWholeFilesOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray content(300000, 'k');
    QFile file(dir.filePath(QStringLiteral("a.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The temporary QFile closes at the end of the statement, leaving a file of zero bytes.
    QFile(dir.filePath(QStringLiteral("empty"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));

    const struct {
        const char* name;
        // nullopt means the read failed, which keeps an empty file apart from a missing one or a
        // folder.
        std::optional<QByteArray> expected;
    } cases[] = {
        {"a.bin", content},
        {"empty", QByteArray()},
        {"missing", std::nullopt},
        {"folder", std::nullopt},
    };
    for (const auto& c : cases) {
        auto reading = kesh::readFileOnWorker(dir.filePath(QLatin1String(c.name)));
        EXPECT_EQ(await(std::move(reading)), c.expected) << c.name;
    }
}
