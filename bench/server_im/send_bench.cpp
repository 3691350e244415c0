// The development server's send path: N senders, each on its own kept-alive
// TLS connection, post one text message after the other to one receiver who
// is online on the push socket; the floor is the same senders asking for
// their own user record (a trivial authenticated request) in the same run.
// The server runs here on the main thread with its database on disk, as
// kesh-devserver does; the senders and the receiver run on threads of their own.
// Prints, for 1 and 50 senders, requests per second and the p50 and p99
// latency of both, and the rate of sends as a share of the trivial rate,
// round by round (the kinds take turns) and as the median of the rounds.
//
//   server_im_send_bench [rounds (default 3)] [seconds a measurement (default 3)]
#include "bench/support/minimal_im_client.h"
#include "server/core/dev_server.h"
#include "tests/support/dev_server_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using kesh::bench::MiniHttp;
using kesh::bench::MiniPush;

namespace {

constexpr int kThreads = 4;

struct Load {
    QString host;
    quint16 port = 0;
    QSslConfiguration tls;
    QList<QByteArray> tokens; // one per sender
    bool send = false;
    qint64 durationMs = 0;
};

struct Result {
    qint64 requests = 0;
    qint64 failures = 0;
    double seconds = 0;
    std::vector<double> ms; // sorted
    double rate() const { return seconds > 0 ? double(requests) / seconds : 0; }
    double at(double q) const { return ms.empty() ? 0 : ms[std::min(ms.size() - 1, size_t(double(ms.size()) * q))]; }
};

// One sender: the next request as soon as the last is answered, until the end.
class Sender : public QObject {
public:
    Sender(const Load& load, int index, qint64 endAt, const QElapsedTimer& clock, QObject* parent)
        : QObject(parent), load_(load), index_(index), endAt_(endAt), clock_(clock),
          http_(load.host, load.port, load.tls, this)
    {
    }
    // Called once the sender stops.
    std::function<void()> onFinished;

    void next()
    {
        if (clock_.elapsed() >= endAt_) {
            finished = true;
            onFinished();
            return;
        }
        const QString id = QStringLiteral("s%1-%2").arg(index_).arg(nextId_++);
        const QByteArray body = load_.send ? kesh::bench::sendBody(id, QStringLiteral("s%1").arg(index_),
                                                                    QStringLiteral("rx"), QStringLiteral("benchmark text"))
                                           : QByteArray("{}");
        const qint64 start = clock_.nsecsElapsed();
        http_.post(load_.send ? "/im-api/msg/send_msg" : "/im-api/user/get_self", load_.tokens[index_], body,
                   [this, start](int status, const QByteArray& reply) {
                       ms.push_back(double(clock_.nsecsElapsed() - start) / 1e6);
                       if (status != 200 || !reply.contains("\"errCode\":0"))
                           ++failures;
                       next();
                   });
    }
    std::vector<double> ms;
    qint64 failures = 0;
    bool finished = false;

private:
    const Load& load_;
    int index_;
    qint64 endAt_;
    const QElapsedTimer& clock_;
    MiniHttp http_;
    static inline std::atomic<qint64> nextId_{0};
};

// Runs the senders on kThreads threads while the server's loop turns here.
Result run(const Load& load)
{
    const int senders = int(load.tokens.size());
    QElapsedTimer clock;
    clock.start();
    std::atomic<int> done{0};
    std::mutex mutex;
    Result result;
    std::vector<std::unique_ptr<QThread>> threads;
    QEventLoop serving;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(std::unique_ptr<QThread>(QThread::create([&, t] {
            QEventLoop sending;
            std::vector<std::unique_ptr<Sender>> mine;
            for (int i = t; i < senders; i += kThreads)
                mine.push_back(std::make_unique<Sender>(load, i, load.durationMs, clock, nullptr));
            int running = int(mine.size());
            for (auto& s : mine)
                s->onFinished = [&] {
                    if (--running == 0)
                        sending.quit();
                };
            for (auto& s : mine)
                s->next();
            if (running > 0)
                sending.exec();
            std::lock_guard lock(mutex);
            for (auto& s : mine) {
                result.ms.insert(result.ms.end(), s->ms.begin(), s->ms.end());
                result.failures += s->failures;
            }
            if (++done == kThreads)
                QMetaObject::invokeMethod(&serving, &QEventLoop::quit, Qt::QueuedConnection);
        })));
        threads.back()->start();
    }
    serving.exec();
    result.seconds = clock.nsecsElapsed() / 1e9;
    for (auto& t : threads)
        t->wait();
    std::sort(result.ms.begin(), result.ms.end());
    result.requests = qint64(result.ms.size());
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const qint64 durationMs = argc > 2 ? std::max(1, atoi(argv[2])) * 1000 : 3000;
    kesh::test::DevServerFixture fixture(true);
    if (!fixture.ok()) {
        std::fprintf(stderr, "the development server did not start\n");
        return 1;
    }
    devserver::DevServer& server = fixture.server();
    server.createUser("rx", "Receiver");
    const QSslConfiguration tls = kesh::bench::trusting(fixture.caCertPath());

    // The receiver, online on its own thread.
    QThread pushThread;
    pushThread.start();
    MiniPush* push = nullptr;
    QObject holder;
    holder.moveToThread(&pushThread);
    const QString rxToken = server.issueToken("rx", devserver::TokenKind::Im);
    QMetaObject::invokeMethod(
        &holder, [&] { push = new MiniPush(fixture.wssBase(), rxToken, tls, &holder); }, Qt::BlockingQueuedConnection);
    QElapsedTimer wait;
    wait.start();
    while (!push->ready() && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!push->ready()) {
        std::fprintf(stderr, "the receiver did not come online\n");
        return 1;
    }

    std::printf("%d rounds of %lld ms for each kind; the server's database on disk (%s)\n", rounds,
                static_cast<long long>(durationMs), qPrintable(fixture.dataDir()));
    int sent = 0;
    for (const int senders : {1, 50}) {
        Load load;
        load.host = QStringLiteral("127.0.0.1");
        load.port = server.port();
        load.tls = tls;
        load.durationMs = durationMs;
        for (int i = 0; i < senders; ++i) {
            const QString id = QStringLiteral("s%1").arg(i);
            if (!server.user(id))
                server.createUser(id, id);
            load.tokens.append(server.issueToken(id, devserver::TokenKind::Im).toUtf8());
        }
        std::vector<double> ratios, sendRates, trivialRates, sendP99, sendP50, trivialP99;
        for (int r = 0; r < rounds; ++r) {
            load.send = false;
            const Result trivial = run(load);
            load.send = true;
            const Result send = run(load);
            sent += int(send.requests - send.failures);
            std::printf("%2d senders, round %d: send %7.0f/s p50 %6.2f ms p99 %6.2f ms (%lld failed) | trivial %7.0f/s "
                        "p50 %6.2f ms p99 %6.2f ms | send / trivial %.2fx\n",
                        senders, r + 1, send.rate(), send.at(0.5), send.at(0.99), static_cast<long long>(send.failures),
                        trivial.rate(), trivial.at(0.5), trivial.at(0.99), send.rate() / trivial.rate());
            ratios.push_back(send.rate() / trivial.rate());
            sendRates.push_back(send.rate());
            trivialRates.push_back(trivial.rate());
            sendP50.push_back(send.at(0.5));
            sendP99.push_back(send.at(0.99));
            trivialP99.push_back(trivial.at(0.99));
        }
        std::printf("%2d senders, medians: send %.0f/s (p50 %.2f ms, p99 %.2f ms), trivial request %.0f/s (p99 %.2f "
                    "ms): send rate %.2fx the trivial request's\n",
                    senders, median(sendRates), median(sendP50), median(sendP99), median(trivialRates),
                    median(trivialP99), median(ratios));
    }
    // Every acknowledged message reached the receiver.
    wait.restart();
    while (push->received() < sent && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("pushed to the receiver: %d of %d acknowledged sends\n", push->received(), sent);
    QMetaObject::invokeMethod(&holder, [&] { delete push; }, Qt::BlockingQueuedConnection);
    pushThread.quit();
    pushThread.wait();
    std::printf("load average: %s\n", qPrintable(QString::fromUtf8([] {
                    QFile f("/proc/loadavg");
                    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
                }())));
    return 0;
}
