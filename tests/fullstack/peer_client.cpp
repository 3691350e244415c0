/*
 * Runs an IM user in a child process and turns its line-based JSON output into results and events
 * that a test can wait for. Each request goes out under a fresh id; the output is cut into lines,
 * and each line is filed as readiness, an event, progress or the answer to an id. The waiting
 * methods watch this shared state until what they need is there or time runs out. start() has to
 * succeed before the first call, and signIn() before messages are sent or read.
 */
#include "tests/fullstack/peer_client.h"

#include "openim/core/listener_events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace ev = openim::events;

namespace kesh::test {
namespace {

// A JSON document holds an array or an object, so the brackets let a bare value through: 5 becomes
// [5] and yields 5. Empty or malformed data gives null.
QJsonValue parse(const QByteArray& data)
{
    const QJsonDocument doc = QJsonDocument::fromJson("[" + data + "]");
    return doc.array().isEmpty() ? QJsonValue() : doc.array().first();
}

} // namespace

QJsonValue PeerResult::json() const { return parse(data); }

PeerClient::PeerClient(QString name) : name_(std::move(name))
{
    // The peer's diagnostics go to the test's output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_, [this] { onOutput(); });
}

// A process that has already ended, for example through finish() or kill(), is not judged again
// here.
PeerClient::~PeerClient()
{
    if (process_.state() != QProcess::NotRunning && finish() != 0)
        ADD_FAILURE() << name_.toStdString() << ": the peer did not end cleanly";
}

bool PeerClient::start()
{
    process_.start(QStringLiteral(KESH_IM_PEER_PATH), {QStringLiteral(KESH_OPENIMSDK_PATH)});
    if (!process_.waitForStarted(20000))
        return false;
    // The wait also ends when the process exits early, so a failed start need not run into the
    // timeout. ready_ then tells the two outcomes apart.
    return waitUntil([this] { return ready_ || process_.state() == QProcess::NotRunning; }) && ready_;
}

int PeerClient::finish(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    // End of input is what asks the peer to exit by itself. If it is still running when the time
    // is up it is killed, and the result is -1, the same as for a crash.
    process_.closeWriteChannel();
    if (!waitUntil([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void PeerClient::kill()
{
    process_.kill();
    process_.waitForFinished(10000);
}

void PeerClient::onOutput()
{
    // Output arrives in pieces of any size, so an unfinished line stays in pending_ until its
    // newline comes. One and a half lines give one onLine() call and leave the half for the next
    // read.
    pending_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        onLine(line);
    }
}

void PeerClient::onLine(const QByteArray& line)
{
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    // The first key that matches decides the kind of line. Text that is not a JSON object parses
    // to an empty object and ends in the failure branch.
    if (o.contains("ready")) {
        ready_ = true;
    } else if (o.contains("event")) {
        events_.append(PeerEvent{o.value("event").toInt(), o.value("data").toString().toUtf8()});
    } else if (o.contains("progress")) {
        progress_[o.value("id").toInteger()].append(o.value("progress").toInt());
    } else if (o.contains("code")) {
        const qint64 id = o.value("id").toInteger(-1);
        if (!results_.count(id)) // the first answer settles
            results_[id] = PeerResult{o.value("code").toInt(), o.value("msg").toString(), o.value("data").toString().toUtf8()};
    } else {
        ADD_FAILURE() << name_.toStdString() << ": unexpected output " << line.toStdString();
    }
}

PeerResult PeerClient::call(const QString& fn, const QJsonArray& args, int timeoutMs)
{
    const qint64 id = ++nextId_;
    const QJsonObject request{{"id", id}, {"fn", fn}, {"args", args}};
    process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // The answer is looked up again because the wait also ends when the process exits. One that
    // comes after the timeout is stored under its own id, so it cannot be taken for a later
    // call's.
    if (!waitUntil([&] { return results_.count(id) > 0 || process_.state() == QProcess::NotRunning; }, timeoutMs)
        || !results_.count(id))
        return PeerResult{-1, QStringLiteral("no answer to ") + fn, {}};
    return results_[id];
}

QJsonObject PeerClient::create(const QString& fn, const QJsonArray& args)
{
    const PeerResult r = call(fn, args);
    EXPECT_TRUE(r.ok()) << name_.toStdString() << " " << fn.toStdString() << ": " << r.message.toStdString();
    return r.json().toObject();
}

PeerResult PeerClient::send(const QJsonObject& message, const QString& userId, const QString& groupId,
                            QList<int>* progress)
{
    // call() takes the next id, so it is worked out beforehand to find the progress lines
    // afterwards: with nextId_ at 7 it is 8. No other call may come in between.
    const qint64 id = nextId_ + 1;
    PeerResult r = call(QStringLiteral("send_message"), {message, userId, groupId, QString(), 0});
    if (progress)
        *progress = progress_[id];
    return r;
}

QString PeerClient::sendText(const QString& text, const QString& userId, const QString& groupId)
{
    const QJsonObject m = create(QStringLiteral("create_text_message"), {text});
    const PeerResult r = send(m, userId, groupId);
    EXPECT_TRUE(r.ok()) << name_.toStdString() << " send: " << r.code << " " << r.message.toStdString();
    return m.value("clientMsgID").toString();
}

bool PeerClient::signIn(const QString& serverBase, const QString& wsBase, const QString& dataDir,
                        const QString& userId, const QString& token, int platformID)
{
    const QJsonObject config{{"platformID", platformID},          {"apiAddr", serverBase + "/im-api"},
                             {"wsAddr", wsBase + "/im-ws"}, {"dataDir", dataDir + "/"},
                             {"logLevel", 3},            {"isCompression", false},
                             {"isNeedEncryption", false}, {"isLogStandardOutput", false},
                             {"logFilePath", dataDir},   {"systemType", "test"},
                             {"operationID", "init"}};
    const PeerResult init = call(QStringLiteral("init_sdk"), {config});
    if (!init.ok() || init.data != "1") {
        ADD_FAILURE() << name_.toStdString() << ": init_sdk " << init.message.toStdString();
        return false;
    }
    // The listeners are registered before the login, so they are in place when the first sync
    // starts.
    for (const char* fn : {"set_conversation_listener", "set_advanced_msg_listener", "set_custom_business_listener",
                           "set_friend_listener", "set_group_listener", "set_user_listener"}) {
        if (!call(QString::fromLatin1(fn)).ok())
            return false;
    }
    const PeerResult login = call(QStringLiteral("im_login"), {userId, token});
    if (!login.ok()) {
        ADD_FAILURE() << name_.toStdString() << ": im_login " << login.code << " " << login.message.toStdString();
        return false;
    }
    return waitEvent(ev::ConnectSuccess) && waitEvent(ev::SyncFinish);
}

std::optional<PeerEvent> PeerClient::waitEvent(int code, const JsonPredicate& pred, int timeoutMs)
{
    // A function is passed instead of the list, so a fresh look can include events that came in
    // during the wait.
    return waitForEvent([this] { return events_; }, code, pred, timeoutMs);
}

int PeerClient::countEvents(int code, const JsonPredicate& pred) const { return test::countEvents(events_, code, pred); }

QJsonArray PeerClient::history(const QString& conversationId, int count)
{
    const PeerResult r = call(QStringLiteral("get_advanced_history_message_list"),
                              {QJsonObject{{"conversationID", conversationId}, {"count", count}}});
    EXPECT_TRUE(r.ok()) << name_.toStdString() << ": history " << r.code << " " << r.message.toStdString();
    // Data without a messageList, as after an unanswered call, gives an empty array.
    return r.json().toObject().value("messageList").toArray();
}

} // namespace kesh::test
