// Who may run which live-share operation in which state, and the tips that
// the server posts for them.
#include "src/api/biz_exception.h"
#include "tests/ui_chat/live_fixture.h"
#include "src/api/live/live_client.h"

using namespace kesh;
using kesh::test::await;

namespace {

// Checks the server's rules through the API alone, with no widgets. shareIn brings a new share
// into a state, and status turns the outcome of one operation into a number that a table can hold.
class LiveRules : public test::LiveUsers {
protected:
    // Returns 200 when the call does not throw and the exception's status otherwise. Errors of
    // other kinds are not caught and fail the test.
    int status(const QString& user, const QString& id, const QString& op)
    {
        try {
            await(api(user).live().liveOp(id, op));
            return 200;
        } catch (const api::BizException& e) {
            return e.status();
        }
    }

    // A share between amy (inviter) and ben in the given state.
    QString shareIn(const QString& state)
    {
        // With no branch below taken, as for "pending", the share stays just invited. The duration
        // of 30 minutes matters to the end-time test.
        const QString id = await(api("amy").live().inviteLive("ben", 30))->id;
        // A paused share has to be accepted first, since pausing a pending one is refused with
        // 409.
        if (state == "active" || state == "paused") {
            EXPECT_EQ(status("ben", id, "accept"), 200);
        }
        if (state == "paused") {
            EXPECT_EQ(status("ben", id, "pause"), 200);
        }
        if (state == "declined") {
            EXPECT_EQ(status("ben", id, "decline"), 200);
        }
        if (state == "stopped") {
            EXPECT_EQ(status("ben", id, "accept"), 200);
            EXPECT_EQ(status("amy", id, "stop"), 200);
        }
        return id;
    }
};

TEST_F(LiveRules, EachOperationByEachUserInEachState)
{
    // The expected status for amy, ben and an outsider. The outsider gets 404 in every row, the
    // same answer as for an id that does not exist, while the two members get 409 for an operation
    // that does not fit the state.
    struct Case {
        const char* state;
        const char* op;
        int inviter, invited, stranger;
    };
    const Case cases[] = {
        {"pending", "accept", 409, 200, 404},  {"pending", "decline", 409, 200, 404},
        {"pending", "cancel", 200, 409, 404},  {"pending", "pause", 409, 409, 404},
        {"pending", "resume", 409, 409, 404},  {"pending", "stop", 409, 409, 404},
        {"pending", "fly", 409, 409, 404},     {"active", "accept", 409, 409, 404},
        {"active", "decline", 409, 409, 404},  {"active", "cancel", 409, 409, 404},
        {"active", "pause", 200, 200, 404},    {"active", "resume", 200, 200, 404},
        {"active", "stop", 200, 200, 404},     {"active", "fly", 409, 409, 404},
        {"paused", "stop", 200, 200, 404},     {"declined", "accept", 409, 409, 404},
        {"declined", "cancel", 409, 409, 404}, {"declined", "stop", 409, 409, 404},
        {"stopped", "pause", 409, 409, 404},   {"stopped", "stop", 409, 409, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.op);
        const std::pair<QString, int> actors[] = {{"cal", c.stranger}, {"amy", c.inviter}, {"ben", c.invited}};
        for (const auto& [user, expected] : actors) {
            // A fresh share for every actor, so one success does not change the next case.
            const QString id = shareIn(c.state);
            // Counted after the setup, because shareIn posts tips of its own: three for a stopped
            // share, namely invite, accept and stop.
            const int before = int(tips("amy", "ben").size());
            EXPECT_EQ(status(user, id, c.op), expected) << user.toStdString();
            const auto after = tips("amy", "ben");
            // A tip is due only for a successful operation, and pause and resume succeed without
            // one.
            const bool tipped = expected == 200 && QString(c.op) != "pause" && QString(c.op) != "resume";
            // Also shows that a refused operation posts nothing; the checks on the last tip need
            // the count to be right.
            ASSERT_EQ(after.size(), before + (tipped ? 1 : 0)) << user.toStdString();
            if (tipped) {
                EXPECT_EQ(after.last().first.op, c.op);
                EXPECT_EQ(after.last().first.share, id);
                EXPECT_EQ(after.last().second, user); // in the acting user's name
            }
        }
    }
    EXPECT_EQ(status("amy", "no-such-share", "stop"), 404);
    EXPECT_EQ(status("amy", "", "stop"), 404);
}

TEST_F(LiveRules, AShareAtItsEndTimeEndsOnceInTheInvitersName)
{
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The server reads the local variable through this function, so raising now moves the server's
    // time without waiting.
    fixture.server().setClock([&now] { return now; });
    const QString id = shareIn("active");
    EXPECT_EQ(await(api("ben").live().liveShare(id)).share->status, "active");
    // The share lasts 30 minutes, so 31 puts the clock one minute past its end (1,860,000 ms
    // against 1,800,000).
    now += 31 * 60000;
    // Whoever asks first sees it ended; the tip names the inviter.
    EXPECT_EQ(await(api("ben").live().liveShare(id)).share->status, "ended");
    EXPECT_TRUE(await(api("amy").live().liveShares()).isEmpty());
    const auto all = tips("ben", "amy");
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.last().first.op, "end");
    EXPECT_EQ(all.last().second, "amy");
    // Both users have asked since the end, yet only one end tip may exist: a later request must
    // not post it again.
    int ends = 0;
    for (const auto& [tip, sender] : all)
        ends += tip.op == "end";
    EXPECT_EQ(ends, 1);
    for (const char* op : {"pause", "stop", "accept"})
        EXPECT_EQ(status("ben", id, op), 409) << op;
    // Takes out the clock that refers to now before that variable goes out of scope.
    fixture.server().setClock({});
}

} // namespace
