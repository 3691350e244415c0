/*
 * Runs the server program as a child process to check what only a whole process can show: that a
 * group join answered just before SIGTERM or SIGINT is still there after a restart, and which
 * permission bits the data folder and its files get. ServerProcess learns the server's address
 * from the child's output, so base() means something only after start() has returned true. The
 * tests then sign accounts up over HTTPS, trusting the certificate in the data folder, and judge
 * the exit code that stop() hands back.
 */
#include "tests/devserver/http_client.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QDir>

#include <csignal>
#include <sys/stat.h>

namespace kesh::test {
namespace {

// The server program itself, on a data folder of its own.
class ServerProcess {
public:
    explicit ServerProcess(const QString& dataDir) : dataDir_(dataDir) {}
    ~ServerProcess()
    {
        // Reached with a live process when an ASSERT leaves the test before stop(); after a
        // completed stop() there is nothing to kill.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool start()
    {
        // The object can be started again after stop(). Text left from the earlier run would match
        // at once and give the old address.
        output_.clear();
        process_.setProgram(QStringLiteral(KESH_DEVSERVER_PATH));
        process_.setArguments({"--port", "0", "--data", dataDir_});
        // Only standard output is read below, so merging brings error output into the address
        // search and the failure report too.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start();
        if (!process_.waitForStarted(10000))
            return false;
        static const QRegularExpression re("KESH_SERVER=(\\S+)");
        const bool up = QTest::qWaitFor(
            [&] {
                output_ += process_.readAll();
                return re.match(QString::fromUtf8(output_)).hasMatch();
            },
            20000);
        if (up)
            address_ = re.match(QString::fromUtf8(output_)).captured(1);
        return up;
    }

    // Sends sig and waits for the program to end; its exit code, or -1.
    int stop(int sig)
    {
        ::kill(pid_t(process_.processId()), sig);
        const bool ended = process_.waitForFinished(20000);
        output_ += process_.readAll();
        // A process ended by the signal itself counts as a crash exit, so 0 also shows that the
        // program handled the signal.
        if (ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0)
            return 0;
        ADD_FAILURE() << "the server did not stop normally; its last output:\n"
                      << output_.right(4000).toStdString();
        // A timeout or a crash gives -1; a normal exit with another code gives that code.
        return ended && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    QString base() const { return "https://" + address_; }
    QString caPath() const { return dataDir_ + "/ca.pem"; }

private:
    QString dataDir_;
    QProcess process_;
    QByteArray output_;
    QString address_;
};

// Derives the password from the name, so it is the same on each run. A missing field anywhere in
// the reply reads as an empty string, which is why callers check that the token is not empty.
QString signUp(HttpClient& http, const QString& base, const QString& name)
{
    const QString password = QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex());
    const QJsonObject body{{"method", "username"}, {"username", name}, {"user", QJsonObject{{"password", password}}}};
    const QJsonObject reply = http.request("POST", base + "/chat-api/account/register", QJsonDocument(body).toJson()).json();
    return reply.value("data").toObject().value("imToken").toString();
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, AJoinJustBeforeTheSignalIsNotLost)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServerProcess server(dir.path() + "/data");
    ASSERT_TRUE(server.start());
    HttpClient http(server.caPath());
    const QString amy = signUp(http, server.base(), "amy_s");
    const QString ben = signUp(http, server.base(), "ben_s");
    ASSERT_FALSE(amy.isEmpty());
    ASSERT_FALSE(ben.isEmpty());
    const QJsonObject created =
        http.im(server.base(), "group/create", {{"groupInfo", QJsonObject{{"groupName", "G"}, {"needVerification", 2}}}}, amy)
            .json();
    const QString gid = created.value("data").toObject().value("groupID").toString();
    ASSERT_FALSE(gid.isEmpty());
    ASSERT_EQ(http.im(server.base(), "group/join", {{"groupID", gid}}, ben).json().value("errCode").toInt(), 0);

    EXPECT_EQ(server.stop(GetParam()), 0);

    // Same object and same data folder, so the second run reads what the first one stored; base()
    // now gives the new address.
    ASSERT_TRUE(server.start());
    HttpClient again(server.caPath());
    QList<int> kinds;
    const QJsonObject pull{{"conversationID", "sg_" + gid}, {"begin", 1}, {"end", 100}};
    for (const QJsonValue& m :
         again.im(server.base(), "msg/pull_msg_by_seq", pull, amy).json().value("data").toObject().value("messages").toArray())
        kinds << m.toObject().value("contentType").toInt();
    EXPECT_TRUE(kinds.contains(1510)) << "member-entered notice lost at stop";
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT));

TEST(ServerFiles, DataFolderAndItsFilesAreTheOwnersAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + "/data";
    ServerProcess server(data);
    ASSERT_TRUE(server.start());
    HttpClient http(server.caPath());
    ASSERT_FALSE(signUp(http, server.base(), "amy_f").isEmpty()); // the database is written to

    // Keeps the nine permission bits. A file that cannot be examined gives -1, which matches no
    // expected mode, so a missing file fails too.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    EXPECT_EQ(mode(data), 0700);
    // SQLite keeps the -wal and -shm files beside an open database in WAL mode, so they are looked
    // at while the server still runs.
    for (const char* name : {"devserver.sqlite", "devserver.sqlite-wal", "devserver.sqlite-shm", "server.log"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mode(data + "/" + name), 0600);
    }
    const QStringList keys = QDir(data).entryList({"*key*"}, QDir::Files);
    // Without this an empty match would skip the loop and pass.
    ASSERT_FALSE(keys.isEmpty());
    for (const QString& key : keys)
        EXPECT_EQ(mode(data + "/" + key), 0600) << key.toStdString();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

} // namespace
} // namespace kesh::test
