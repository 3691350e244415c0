/*
 * Runs live note sessions against a server scripted in memory. Harness starts a NoteLive over
 * FakeTransport, which writes streams, posts and presence reports into a shared Wire. A case feeds
 * JSON events to the newest stream's handlers and then checks the callbacks, the session's state
 * and what reached the Wire. Time passes by firing fake timers, and a post that is not held
 * finishes inside the call that caused it, so failures have to be scripted beforehand. A hello has
 * to come before ops count.
 */
#include "src/notes/note_live.h"
#include "tests/im/fake_timers.h"
#include "src/util/one_shot.h"

#include "src/api/biz_exception.h"
#include "src/notes/collab.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QCoreApplication>
#include <QJsonDocument>

#include <deque>

using kesh::api::NoteSel;
using kesh::delta::Delta;
using namespace kesh::notes;

namespace {

// The server side as the session sees it: streams it opened, posts and
// presence reports it made, and the answers a case scripts.
struct Wire {
    // One stream the session opened. It stays in conns after closing, so a case can still look at
    // earlier streams.
    struct Conn {
        // The revision the session wants to continue from; 0 asks for the whole note.
        qint64 since = 0;
        LiveStreamHandlers handlers;
        // Turns false when the session lets go of its subscription, not when the server side ends
        // the stream.
        bool open = true;
    };
    struct Post {
        qint64 base = 0;
        Delta change;
    };
    std::vector<std::shared_ptr<Conn>> conns;
    std::vector<Post> posts;
    // An empty entry is a report that clears the selection.
    std::vector<std::optional<NoteSel>> presences;
    std::deque<std::exception_ptr> postFailures; // one per post; none left: accepted
    bool holdPosts = false;                      // posts wait for release
    // Completed by the case to let a held post go on to its scripted outcome.
    kesh::OneShot<bool> release;
    int versionCalls = 0;
    qint64 version = 0;
    // Stays set, unlike postFailures, whose entries are used up one by one.
    std::exception_ptr versionFailure;

    // Needs at least one stream. The Harness constructor sees to that by starting the session.
    Conn& last() { return *conns.back(); }
    int openCount() const
    {
        return int(std::count_if(conns.begin(), conns.end(), [](const auto& c) { return c->open; }));
    }
};

class FakeTransport : public LiveTransport {
public:
    explicit FakeTransport(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}

    std::unique_ptr<LiveSubscription> connect(const QString&, const QString&, qint64 since, LiveStreamHandlers handlers) override
    {
        auto conn = std::make_shared<Wire::Conn>(Wire::Conn{since, std::move(handlers), true});
        wire_->conns.push_back(conn);
        // Destroying the subscription is how a session closes its stream. The record is shared
        // with the Wire, so it remains readable afterwards.
        struct Sub : LiveSubscription {
            std::shared_ptr<Wire::Conn> c;
            ~Sub() override { c->open = false; }
        };
        auto sub = std::make_unique<Sub>();
        sub->c = conn;
        return sub;
    }
    QCoro::Task<> postOps(QString, qint64 base, Delta change, QString) override
    {
        // A held post can outlast the transport. This copy keeps the Wire alive for the lines
        // after the wait, where wire_ may be gone.
        std::shared_ptr<Wire> w = wire_;
        // Recorded before waiting or failing, so posts counts attempts and not successes.
        w->posts.push_back({base, change});
        if (w->holdPosts)
            co_await w->release.wait();
        if (!w->postFailures.empty()) {
            const std::exception_ptr e = w->postFailures.front();
            // Taken off the queue before throwing, otherwise the next post would meet the same
            // failure again.
            w->postFailures.pop_front();
            // A null entry means this post is accepted, which lets a case script a success ahead
            // of a failure.
            if (e)
                std::rethrow_exception(e);
        }
        co_return;
    }
    QCoro::Task<> presence(QString, QString, std::optional<NoteSel> sel) override
    {
        wire_->presences.push_back(sel);
        co_return;
    }
    QCoro::Task<qint64> version(QString) override
    {
        std::shared_ptr<Wire> w = wire_;
        // Counted before a possible failure, so a failed fetch shows up as a call too.
        ++w->versionCalls;
        if (w->versionFailure)
            std::rethrow_exception(w->versionFailure);
        co_return w->version;
    }

private:
    std::shared_ptr<Wire> wire_;
};

QString json(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A started session with a recorder behind its callbacks. After construction it has a stream but
// no hello, so its status is still connecting.
struct Harness {
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    kesh::test::FakeTimers timers;
    // Each full document handed over, with the flag telling the first load from later ones.
    std::vector<std::pair<Delta, bool>> docs;
    std::vector<QString> events; // kinds handed to onEvent
    std::vector<Delta> remotes;
    int reloaded = 0;
    // Declared last so that it is destroyed first, while the recorders and timers its callbacks
    // reach still exist.
    std::unique_ptr<NoteLive> live;

    Harness()
    {
        NoteLive::Callbacks cb;
        cb.onDoc = [this](const Delta& d, bool first) { docs.emplace_back(d, first); };
        cb.onEvent = [this](const LiveEvent& e) {
            // Looked up by the index of the event's variant, so the names have to stand in the
            // order of LiveEvent's alternatives.
            static const char* kinds[] = {"hello", "op", "presence", "meta", "comment", "bye"};
            events.push_back(QString::fromLatin1(kinds[e.index()]));
        };
        cb.onRemote = [this](const Delta& d, const LiveOp&) { remotes.push_back(d); };
        cb.onReloaded = [this] { ++reloaded; };
        live = std::make_unique<NoteLive>(QStringLiteral("me"), QStringLiteral("n1"), cb, std::make_unique<FakeTransport>(wire),
                                          timers.factory());
        live->start();
    }

    void send(const QJsonObject& event)
    {
        // A failure here leaves send() but not the case that called it.
        ASSERT_TRUE(wire->last().open);
        // Called through a copy, because handling an event can make the session drop this stream
        // and open another one.
        const auto onData = wire->last().handlers.onData;
        onData(json(event));
    }
    // By default a full load with a ten-letter text. A resuming hello is given no document, and
    // then the "delta" field is left out.
    void hello(qint64 v, std::optional<Delta> doc = Delta().insert("abcdefghij\n"), bool resume = false,
               QJsonArray users = {})
    {
        QJsonObject h{{"type", "hello"}, {"v", v}, {"role", "edit"}, {"resume", resume}, {"users", users}};
        if (doc)
            h.insert("delta", deltaToWire(*doc));
        send(h);
    }
    // The cid decides how the session takes the op: "me" acknowledges its own change, another
    // value is a remote one.
    void op(qint64 v, const Delta& change, const QString& cid)
    {
        send({{"type", "op"}, {"v", v}, {"delta", deltaToWire(change)}, {"user", "u-" + cid}, {"cid", cid}});
    }
    // Ends the stream from the server's side. Closing the subscription and planning a reconnect
    // are left to the session.
    void end()
    {
        const auto onEnd = wire->last().handlers.onEnd;
        onEnd();
    }
    void fail(std::exception_ptr e)
    {
        const auto onError = wire->last().handlers.onError;
        onError(std::move(e));
    }
};

Delta insertAt(qint64 at, const QString& text)
{
    return Delta().retain(at).insert(text);
}

struct LiveCase {
    const char* name;
    std::function<void(Harness&)> run;
};

TEST(NoteLive, EdgeCases)
{
    const std::vector<LiveCase> cases = {
        {"an op before the first hello is ignored",
         [](Harness& h) {
             h.op(1, insertAt(0, "x"), "other");
             EXPECT_TRUE(h.remotes.empty());
             h.hello(0);
             // The same op counts now, because revision 1 directly follows the hello's 0.
             h.op(1, insertAt(0, "x"), "other");
             EXPECT_EQ(h.remotes.size(), 1u);
         }},
        {"a hello without a body gives a lone line break",
         [](Harness& h) {
             h.hello(4, std::nullopt);
             ASSERT_EQ(h.docs.size(), 1u);
             EXPECT_EQ(h.docs[0], std::pair(Delta().insert("\n"), true));
             EXPECT_EQ(h.live->status.value(), LiveStatus::live);
             EXPECT_EQ(h.events, std::vector<QString>{"hello"});
         }},
        {"a first hello marked resume is a full load",
         [](Harness& h) {
             // There is no document yet that could be resumed, so the flag must not stop the text
             // and revision 7 from being taken over.
             h.hello(7, Delta().insert("x\n"), true);
             ASSERT_EQ(h.docs.size(), 1u);
             EXPECT_EQ(h.live->ot().rev(), 7);
         }},
        {"a resuming hello keeps pending work and the document",
         [](Harness& h) {
             h.hello(3);
             h.live->local(insertAt(0, "x"));
             h.end();
             EXPECT_EQ(h.timers.fire(1000), 1);
             // The session reconnects from its own revision and not from 0, which is what allows
             // the document and the unacknowledged "x" to be kept.
             EXPECT_EQ(h.wire->last().since, 3);
             h.hello(3, std::nullopt, true);
             EXPECT_EQ(h.docs.size(), 1u);
             EXPECT_TRUE(h.live->ot().outstanding().has_value());
             EXPECT_EQ(h.reloaded, 0);
         }},
        {"a reload with unsent edits reports them lost once",
         [](Harness& h) {
             h.hello(1);
             h.live->local(insertAt(0, "x"));
             h.live->reload();
             EXPECT_EQ(h.wire->last().since, 0);
             h.hello(1);
             // The first hello after the reload already reported the lost edit. This one finds
             // nothing pending, so the count stays at 1 while the document is handed over a third
             // time.
             h.hello(1);
             EXPECT_EQ(h.reloaded, 1);
             ASSERT_EQ(h.docs.size(), 3u);
             EXPECT_FALSE(h.docs[1].second);
         }},
        {"a reload without unsent edits reports nothing",
         [](Harness& h) {
             h.hello(1);
             h.live->reload();
             h.hello(1);
             EXPECT_EQ(h.reloaded, 0);
         }},
        {"a rejected change reloads the whole note",
         [](Harness& h) {
             h.hello(1);
             h.wire->postFailures.push_back(std::make_exception_ptr(OpsRejected()));
             h.live->local(insertAt(0, "x"));
             // The post fails inside local(), so the new stream exists by now, without a timer
             // having been fired.
             EXPECT_EQ(h.wire->conns.size(), 2u);
             EXPECT_EQ(h.wire->last().since, 0);
             h.hello(2);
             EXPECT_EQ(h.reloaded, 1);
         }},
        {"own presence changes nothing and is not passed on",
         [](Harness& h) {
             h.hello(1);
             h.send({{"type", "presence"}, {"cid", "me"}, {"user", "u"}, {"sel", QJsonObject{{"index", 1}, {"length", 0}}}});
             EXPECT_TRUE(h.live->users.value().isEmpty());
             h.send({{"type", "presence"}, {"cid", "b"}, {"user", "ub"}, {"sel", QJsonObject{{"index", 2}, {"length", 1}}}});
             ASSERT_EQ(h.live->users.value().size(), 1);
             EXPECT_EQ(h.live->users.value().value("b").sel, (NoteSel{2, 1}));
             h.send({{"type", "presence"}, {"cid", "b"}, {"user", "ub"}, {"gone", true}});
             EXPECT_TRUE(h.live->users.value().isEmpty());
             // Three presence events were sent, and the two from "b" are listed. The session's own
             // is held back from the callback too.
             EXPECT_EQ(h.events, (std::vector<QString>{"hello", "presence", "presence"}));
         }},
        {"hello users leave out this session",
         [](Harness& h) {
             h.hello(1, Delta().insert("\n"), false,
                     QJsonArray{QJsonObject{{"cid", "me"}, {"user", "u"}}, QJsonObject{{"cid", "b"}, {"user", "ub"}}});
             EXPECT_EQ(h.live->users.value().keys(), QStringList{"b"});
         }},
        {"reconnect delays grow and start again after a hello",
         [](Harness& h) {
             std::vector<int> waits;
             for (int i = 0; i < 5; ++i) {
                 h.end();
                 EXPECT_EQ(h.live->status.value(), LiveStatus::connecting);
                 for (const int ms : {1000, 2000, 5000, 10000}) {
                     // The armed delay is looked for rather than assumed, so the list shows what
                     // the session really chose in each round.
                     if (h.timers.armedCount(ms) == 1) {
                         waits.push_back(ms);
                         h.timers.fire(ms);
                         break;
                     }
                 }
             }
             // The fifth wait repeats 10000, the longest delay. A hello then sets the count back,
             // and the next drop waits 1000 again.
             EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 5000, 10000, 10000}));
             h.hello(1);
             h.end();
             EXPECT_EQ(h.timers.armedCount(1000), 1);
         }},
        {"an op gap reconnects at once from the revision",
         [](Harness& h) {
             h.hello(4);
             // Revision 5 is missing between 4 and 6, so this op cannot be applied to the text at
             // hand. The new stream asks for everything after 4.
             h.op(6, insertAt(0, "x"), "other");
             EXPECT_EQ(h.wire->conns.size(), 2u);
             EXPECT_FALSE(h.wire->conns[0]->open);
             EXPECT_EQ(h.wire->last().since, 4);
             EXPECT_TRUE(h.remotes.empty());
         }},
        {"presence: the same selection twice reports once, quick moves report the last",
         [](Harness& h) {
             h.hello(1);
             // A base line, so the case does not depend on whether the hello itself caused a
             // report.
             const size_t afterHello = h.wire->presences.size();
             h.live->select(NoteSel{1, 0});
             h.live->select(NoteSel{2, 0});
             // Three moves within the 200 ms give one report, and it carries the last selection.
             h.live->select(NoteSel{3, 2});
             EXPECT_EQ(h.wire->presences.size(), afterHello);
             EXPECT_EQ(h.timers.fire(200), 1);
             ASSERT_EQ(h.wire->presences.size(), afterHello + 1);
             EXPECT_EQ(h.wire->presences.back(), (NoteSel{3, 2}));
             h.live->select(NoteSel{3, 2});
             // No 200 ms timer is armed, because the selection equals the one already reported.
             EXPECT_EQ(h.timers.fire(200), 0);
             EXPECT_EQ(h.timers.fire(30000), 1);
             EXPECT_EQ(h.wire->presences.back(), (NoteSel{3, 2})) << "the heartbeat repeats it";
         }},
        {"disposing a live session clears its presence",
         [](Harness& h) {
             h.hello(1);
             h.live->select(NoteSel{1, 0});
             h.timers.fire(200);
             h.live->dispose();
             // An empty report tells the others that the caret is gone. Afterwards neither a
             // stream nor a timer may be left.
             EXPECT_EQ(h.wire->presences.back(), std::nullopt);
             EXPECT_EQ(h.wire->openCount(), 0);
             EXPECT_TRUE(h.timers.armed().empty());
         }},
        {"disposing a connecting session sends nothing",
         [](Harness& h) {
             // No hello has come, so there is no presence to clear.
             h.live->dispose();
             EXPECT_TRUE(h.wire->presences.empty());
         }},
        {"403 or 404 on the stream ends the session",
         [](Harness& h) {
             h.fail(std::make_exception_ptr(LiveGone()));
             EXPECT_EQ(h.live->status.value(), LiveStatus::gone);
             // No reconnect is planned once the note is gone. An explicit reload() can still bring
             // the session back.
             EXPECT_EQ(h.timers.armedCount(1000), 0);
             h.live->reload();
             h.hello(2);
             EXPECT_EQ(h.live->status.value(), LiveStatus::live);
         }},
        {"bye ends the session and is passed on",
         [](Harness& h) {
             h.hello(1);
             h.send({{"type", "bye"}});
             EXPECT_EQ(h.live->status.value(), LiveStatus::gone);
             EXPECT_EQ(h.wire->openCount(), 0);
             EXPECT_EQ(h.events.back(), "bye");
         }},
        {"a change the server took before the drop is not sent again",
         [](Harness& h) {
             h.hello(1);
             h.wire->postFailures.push_back(std::make_exception_ptr(std::runtime_error("offline")));
             // Has to be set before local(): the post, its failure and the version fetch follow
             // one another within that call.
             h.wire->version = 2;
             h.live->local(insertAt(0, "x"));
             EXPECT_EQ(h.wire->versionCalls, 1);
             EXPECT_EQ(h.wire->last().since, 1);
             h.hello(1, std::nullopt, true);
             // A failed post leaves open whether the server took the change. Version 2 is past the
             // known 1, so the session holds back until it has seen op 2.
             EXPECT_EQ(h.wire->posts.size(), 1u) << "waits for version 2";
             // The op carries the session's own cid, which settles it: the change had arrived, and
             // sending it again would insert "x" twice.
             h.op(2, insertAt(0, "x"), "me");
             EXPECT_EQ(h.wire->posts.size(), 1u);
             EXPECT_FALSE(h.live->ot().outstanding().has_value());
         }},
        {"a change the server did not take is sent again after catching up",
         [](Harness& h) {
             h.hello(1);
             h.wire->postFailures.push_back(std::make_exception_ptr(OpsRetry()));
             h.wire->version = 2;
             h.live->local(insertAt(0, "x"));
             // On OpsRetry the session closes the stream and waits, where the offline failure made
             // it reconnect at once.
             EXPECT_EQ(h.wire->openCount(), 0);
             EXPECT_EQ(h.timers.fire(1000), 1);
             EXPECT_EQ(h.wire->versionCalls, 1);
             h.hello(1, std::nullopt, true);
             // Revision 2 turns out to be someone else's, so the change was not taken and goes out
             // again on base 2. The "r" at 5 lies behind offset 0 and leaves the change as it was.
             h.op(2, insertAt(5, "r"), "other");
             ASSERT_EQ(h.wire->posts.size(), 2u);
             EXPECT_EQ(h.wire->posts[1].base, 2);
             EXPECT_EQ(h.wire->posts[1].change, insertAt(0, "x"));
         }},
        {"a version fetch answering gone ends the session",
         [](Harness& h) {
             h.hello(1);
             h.wire->postFailures.push_back(std::make_exception_ptr(std::runtime_error("offline")));
             h.wire->versionFailure = std::make_exception_ptr(LiveGone());
             h.live->local(insertAt(0, "x"));
             EXPECT_EQ(h.live->status.value(), LiveStatus::gone);
         }},
        {"pause closes the stream, resume resends what is outstanding",
         [](Harness& h) {
             h.hello(1);
             // The post succeeds, but no op comes back to acknowledge it, so the change remains
             // outstanding.
             h.wire->postFailures.push_back(nullptr);
             h.live->local(insertAt(0, "x"));
             h.live->pause();
             EXPECT_EQ(h.wire->openCount(), 0);
             EXPECT_EQ(h.live->status.value(), LiveStatus::connecting);
             h.wire->version = 1;
             h.live->resume();
             EXPECT_EQ(h.wire->versionCalls, 1);
             h.hello(1, std::nullopt, true);
             // The server's version is still 1, the base of the change, so it has not been taken
             // and is sent a second time.
             EXPECT_EQ(h.wire->posts.size(), 2u);
         }},
        {"resuming while a post is under way does not send it again",
         [](Harness& h) {
             h.hello(5);
             h.wire->holdPosts = true;
             h.live->pause();
             // Posted although the session is paused, and held by the Wire, so this one post is
             // still under way while the stream is reopened.
             h.live->local(insertAt(0, "w"));
             h.wire->version = 5; // the server has not taken it yet
             h.live->resume();
             h.hello(5, std::nullopt, true);
             h.wire->release.complete(true);
             QCoreApplication::processEvents();
             h.op(6, insertAt(0, "w"), "me");
             // Version 5 alone would suggest that the change is missing. The unfinished post must
             // prevent a second one, which would insert "w" twice.
             EXPECT_EQ(h.wire->posts.size(), 1u);
             EXPECT_FALSE(h.live->ot().outstanding().has_value());
         }},
        {"carets move through local and remote changes",
         [](Harness& h) {
             h.hello(1, Delta().insert("abcdefghij\n"), false,
                     QJsonArray{QJsonObject{{"cid", "b"}, {"user", "ub"}, {"sel", QJsonObject{{"index", 5}, {"length", 3}}}},
                                QJsonObject{{"cid", "c"}, {"user", "uc"}, {"sel", QJsonObject{{"index", 6}, {"length", 0}}}}});
             const auto sels = [&h] {
                 return std::pair(h.live->users.value().value("b").sel, h.live->users.value().value("c").sel);
             };
             // An insertion exactly at a caret pushes it along: b moves from 5 to 7 and c from 6
             // to 8, while b keeps its length of 3.
             h.live->local(insertAt(5, "xy")); // "abcdexyfghij"
             EXPECT_EQ(sels(), std::pair(std::optional(NoteSel{7, 3}), std::optional(NoteSel{8, 0})));
             h.op(2, insertAt(0, "Q"), "other"); // "Qabcdexyfghij"
             EXPECT_EQ(sels(), std::pair(std::optional(NoteSel{8, 3}), std::optional(NoteSel{9, 0})));
             // The server has not acknowledged "xy" yet, so its change refers to "Qabcdefghij".
             // Applied here, the removal has to spare "xy": b's "fgh" disappears and both carets
             // end at 7.
             h.op(3, Delta().retain(5).remove(6), "other"); // the server's "efghij": "Qabcdxy"
             EXPECT_EQ(sels(), std::pair(std::optional(NoteSel{7, 0}), std::optional(NoteSel{7, 0})))
                 << "a deleted range becomes a caret where it was";
         }},
        {"acknowledgements send the buffered work with the new base",
         [](Harness& h) {
             h.hello(5);
             h.live->local(insertAt(0, "a"));
             // Buffered, since the first change is not acknowledged yet; there is one post so far.
             h.live->local(insertAt(1, "b"));
             ASSERT_EQ(h.wire->posts.size(), 1u);
             h.op(6, insertAt(0, "a"), "me");
             ASSERT_EQ(h.wire->posts.size(), 2u);
             // The acknowledgement raises the revision to 6, and "b" is sent at offset 1 because
             // the text it follows now includes "a".
             EXPECT_EQ(h.wire->posts[1].base, 6);
             EXPECT_EQ(h.wire->posts[1].change, insertAt(1, "b"));
         }},
    };
    for (const LiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so no state carries over. A fatal assertion leaves just
        // that case's function, and the later cases still run.
        Harness h;
        c.run(h);
    }
}

TEST(NoteLive, ReconnectDelay)
{
    // Attempts past the end of the steps, such as 9, stay at the longest delay.
    EXPECT_EQ((std::vector<int>{reconnectDelay(0), reconnectDelay(1), reconnectDelay(2), reconnectDelay(3), reconnectDelay(9)}),
              (std::vector<int>{1000, 2000, 5000, 10000, 10000}));
}

} // namespace
