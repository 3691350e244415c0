/*
 * Exercises the client half of collaborative editing, where one local change is in flight at a
 * time and remote changes are transformed past the pending ones. The first tests drive OtClient by
 * hand and look at its outstanding change, buffer and revision after a step. Sim then joins
 * several clients to a model server through queues, so that random interleavings can be checked
 * for convergence. The remaining tests cover undo under remote changes, and rebasePending, which
 * carries typed changes over to a server document that may differ from the one sent.
 */
#include "src/notes/ot_client.h"
#include "tests/delta/delta_gen.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>

using kesh::delta::Delta;
using namespace kesh::notes;

namespace {

QString ops(const Delta& d)
{
    return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact));
}

Delta ins(qint64 at, const QString& text)
{
    return Delta().retain(at).insert(text);
}

TEST(OtClient, LocalChangesOneInFlightTheRestBuffered)
{
    // The client starts at revision 3, so the next version it can accept is 4.
    OtClient c(QStringLiteral("me"), 3);
    // An empty change returns nothing to send and does not take the in-flight slot.
    EXPECT_FALSE(c.local(Delta()).has_value());
    EXPECT_FALSE(c.outstanding().has_value());

    const auto first = c.local(ins(0, "a"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, ins(0, "a"));
    EXPECT_FALSE(c.local(ins(1, "b")).has_value());
    EXPECT_FALSE(c.local(ins(2, "c")).has_value());
    EXPECT_FALSE(c.local(Delta()).has_value());
    ASSERT_TRUE(c.buffer().has_value());
    // Buffered changes are composed into one: "b" at 1 followed by "c" at 2 becomes "bc" at 1. The
    // next round trip therefore carries both.
    EXPECT_EQ(*c.buffer(), ins(1, "bc"));

    // The client's own cid coming back while a change is in flight is the acknowledgement. It
    // moves the revision to 4 and hands out the buffer as the next change to send, which is now
    // the outstanding one.
    const OtStep ack = c.receive(4, ins(0, "a"), QStringLiteral("me"));
    ASSERT_TRUE(std::holds_alternative<OtAck>(ack));
    ASSERT_TRUE(std::get<OtAck>(ack).next.has_value());
    EXPECT_EQ(*std::get<OtAck>(ack).next, ins(1, "bc"));
    EXPECT_EQ(c.rev(), 4);
    EXPECT_FALSE(c.buffer().has_value());

    const OtStep last = c.receive(5, ins(1, "bc"), QStringLiteral("me"));
    ASSERT_TRUE(std::holds_alternative<OtAck>(last));
    EXPECT_FALSE(std::get<OtAck>(last).next.has_value());
    EXPECT_FALSE(c.outstanding().has_value());
}

// At revision 5 the one version that fits is 6. Versions 5 and 2 have been seen and are stale,
// while 7 would skip one and is a gap. Neither may touch the revision or the pending change, or
// later transforms would start from the wrong base.
TEST(OtClient, StaleAndGapChangeNothing)
{
    OtClient c(QStringLiteral("me"), 5);
    c.local(ins(0, "x"));
    EXPECT_TRUE(std::holds_alternative<OtStale>(c.receive(5, ins(0, "r"), QStringLiteral("other"))));
    EXPECT_TRUE(std::holds_alternative<OtStale>(c.receive(2, ins(0, "r"), QStringLiteral("other"))));
    EXPECT_TRUE(std::holds_alternative<OtGap>(c.receive(7, ins(0, "r"), QStringLiteral("other"))));
    EXPECT_EQ(c.rev(), 5);
    EXPECT_EQ(*c.outstanding(), ins(0, "x"));
}

TEST(OtClient, RemoteTextLandsBeforeLocalPendingText)
{
    // "ab": this client typed "L" at 1 (in flight) and "M" after it (buffered);
    // someone else's "R" at 1 was sequenced first.
    OtClient c(QStringLiteral("me"));
    Delta doc = Delta().insert("ab\n");
    doc = doc.compose(ins(1, "L"));
    c.local(ins(1, "L"));
    doc = doc.compose(ins(2, "M"));
    c.local(ins(2, "M"));

    // The tie at position 1 goes to the change the server sequenced first. "R" stays at 1, "L"
    // moves from 1 to 2 and "M" from 2 to 3, so "aLMb" becomes "aRLMb". The pending changes must
    // shift along with the document, because they are now based on version 1.
    const OtStep step = c.receive(1, ins(1, "R"), QStringLiteral("other"));
    ASSERT_TRUE(std::holds_alternative<OtRemote>(step));
    doc = doc.compose(std::get<OtRemote>(step).change);
    EXPECT_EQ(doc, Delta().insert("aRLMb\n"));
    EXPECT_EQ(*c.outstanding(), ins(2, "L"));
    EXPECT_EQ(*c.buffer(), ins(3, "M"));
}

// A matching cid is not enough for an acknowledgement; something must also be outstanding. Without
// that, the text is not counted as already present and comes back as a change to apply.
TEST(OtClient, OwnCidWithNothingOutstandingIsRemote)
{
    OtClient c(QStringLiteral("me"));
    const OtStep step = c.receive(1, ins(0, "x"), QStringLiteral("me"));
    ASSERT_TRUE(std::holds_alternative<OtRemote>(step));
    EXPECT_EQ(std::get<OtRemote>(step).change, ins(0, "x"));
}

TEST(OtClient, ResetTellsWhetherWorkWasDropped)
{
    struct Case {
        const char* name;
        int locals; // 0: nothing; 1: outstanding only; 2: both; 3: buffer only (after an ack)
        bool lost;
    };
    for (const Case& k : {Case{"nothing", 0, false}, Case{"outstanding", 1, true}, Case{"both", 2, true},
                          Case{"buffer", 3, true}}) {
        OtClient c(QStringLiteral("me"));
        // With locals at 3, the loop leaves one "x" outstanding and one buffered, and the "y"
        // below is merged into that buffer.
        for (int i = 0; i < std::min(k.locals, 2); ++i)
            c.local(ins(0, "x"));
        if (k.locals == 3) {
            c.local(ins(0, "y"));
            // Leaves outstanding = the buffered change only.
            c.receive(1, ins(0, "x"), QStringLiteral("me"));
        }
        // The return value is true when unacknowledged work was thrown away. Either way the client
        // ends at the given revision with nothing pending.
        EXPECT_EQ(c.reset(9), k.lost) << k.name;
        EXPECT_EQ(c.rev(), 9);
        EXPECT_FALSE(c.outstanding().has_value());
        EXPECT_FALSE(c.buffer().has_value());
    }
}

// A server that sequences posted changes over the ones accepted since their
// base, and clients that reach it through FIFO links in both directions.
struct Sim {
    // A change on its way to the server; base is the version it was written against and decides
    // which history entries it must be transformed over.
    struct Post {
        qint64 base;
        Delta change;
        QString cid;
    };
    struct Event {
        qint64 v;
        Delta change;
        QString cid;
    };
    // One editor. Its doc already contains its own unacknowledged changes, so it may run ahead of
    // the server until the queues are empty.
    struct Client {
        OtClient ot;
        Delta doc;
        std::deque<Post> up;
        std::deque<Event> down;
    };

    Delta serverDoc;
    std::vector<Delta> history; // history[v - 1] made version v
    std::vector<Client> clients;

    explicit Sim(const Delta& start, int n)
    {
        serverDoc = start;
        for (int i = 0; i < n; ++i)
            clients.push_back({OtClient(QStringLiteral("c%1").arg(i)), start, {}, {}});
    }

    void edit(int i, const Delta& change)
    {
        Client& c = clients[size_t(i)];
        c.doc = c.doc.compose(change);
        // A value comes back when nothing was in flight; otherwise the change waits in the buffer
        // and is posted from deliver. The revision at this moment is the base of the post.
        if (auto send = c.ot.local(change))
            c.up.push_back({c.ot.rev(), *send, c.ot.cid()});
    }

    // Takes the client's oldest post, so up must not be empty. With base 2 and four versions in
    // history, the change is transformed over history[2] and history[3] and becomes version 5. The
    // true flag lets accepted changes win ties, in line with how clients place remote text.
    void serve(int i)
    {
        Client& c = clients[size_t(i)];
        Post p = c.up.front();
        c.up.pop_front();
        Delta change = p.change;
        for (size_t v = size_t(p.base); v < history.size(); ++v)
            change = history[v].transform(change, true);
        serverDoc = serverDoc.compose(change);
        history.push_back(change);
        // The sender gets the event too: its own cid there is what acknowledges the change.
        for (Client& each : clients)
            each.down.push_back({qint64(history.size()), change, p.cid});
    }

    void deliver(int i)
    {
        Client& c = clients[size_t(i)];
        const Event e = c.down.front();
        c.down.pop_front();
        const OtStep step = c.ot.receive(e.v, e.change, e.cid);
        if (const auto* ack = std::get_if<OtAck>(&step)) {
            // An acknowledgement does not alter doc, which has held that text since the edit. The
            // next change is posted with the revision just reached, so the server does not
            // transform it over the change it follows.
            if (ack->next)
                c.up.push_back({c.ot.rev(), *ack->next, c.ot.cid()});
        } else if (const auto* remote = std::get_if<OtRemote>(&step)) {
            c.doc = c.doc.compose(remote->change);
        } else {
            // FAIL returns from this function only, so the calling test has to look for a fatal
            // failure itself.
            FAIL() << "out of order delivery";
        }
    }

    // Empty queues also mean that no change is still in flight, since an outstanding change is
    // matched by a post in up or an event in down.
    bool quiet() const
    {
        for (const Client& c : clients) {
            if (!c.up.empty() || !c.down.empty())
                return false;
        }
        return true;
    }
};

TEST(OtClient, ThreeClientsConvergeInAnyInterleaving)
{
    kesh::test::DeltaGen g(47);
    // A fixed seed repeats the same choices on every run, so a failing round can be reproduced.
    std::mt19937 pick(470);
    for (int round = 0; round < 150; ++round) {
        Sim sim(g.document().insert("\n"), 3);
        // Edits stop after 60 steps, and the loop then goes on until the queues are drained.
        // Deliveries can still post buffered changes in that phase. A pick that has nothing to do
        // still counts as a step, and the limit of 10000 ends a run that never settles.
        for (int step = 0; step < 60 || !sim.quiet(); ++step) {
            const int i = int(pick() % 3);
            Sim::Client& c = sim.clients[size_t(i)];
            const unsigned what = pick() % 3;
            if (what == 0 && step < 60)
                sim.edit(i, g.change(c.doc.length() - 1)); // keeps the final line break
            else if (what == 1 && !c.up.empty())
                sim.serve(i);
            else if (what == 2 && !c.down.empty())
                sim.deliver(i);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            ASSERT_LT(step, 10000);
        }
        for (const Sim::Client& c : sim.clients) {
            ASSERT_EQ(c.doc, sim.serverDoc) << "round " << round << " client " << qPrintable(c.ot.cid()) << "\n"
                                            << qPrintable(ops(c.doc)) << "\n" << qPrintable(ops(sim.serverDoc));
            EXPECT_FALSE(c.ot.outstanding().has_value());
            EXPECT_EQ(c.ot.rev(), qint64(sim.history.size()));
        }
    }
}

TEST(OtClient, UndoingAnInsertAfterRemoteChangesLeavesTheRemoteResult)
{
    kesh::test::DeltaGen g(147);
    for (int round = 0; round < 300; ++round) {
        const Delta start = g.document().insert("\n");
        // The local insert, in flight while the server sequences others' work.
        const qint64 at = g.below(int(start.length()));
        const Delta local = Delta().retain(at).insert(g.someText(), g.someFormat(false));
        OtClient ot(QStringLiteral("me"));
        ot.local(local);
        Delta doc = start.compose(local);
        // The inverse is computed against the document before the insert, and it applies to the
        // document right after it.
        Delta undo = local.invert(start);

        Delta server = start;
        const int remotes = 1 + g.below(5);
        for (int v = 1; v <= remotes; ++v) {
            // Remote changes are written against the server's document, which never contains the
            // local insert, as it stays unacknowledged throughout.
            const Delta remote = g.change(server.length() - 1);
            server = server.compose(remote);
            const OtStep step = ot.receive(v, remote, QStringLiteral("other"));
            ASSERT_TRUE(std::holds_alternative<OtRemote>(step));
            const Delta apply = std::get<OtRemote>(step).change;
            doc = doc.compose(apply);
            // The undo must follow each change in the form applied to doc. For example, with "L"
            // inserted at 1 in "ab", the undo deletes one character at 1; a remote "R" at 0 moves
            // that to 2, and "RaLb" becomes "Rab", the server's text.
            undo = apply.transform(undo, true);
        }
        ASSERT_EQ(doc.compose(undo), server) << "round " << round << "\nlocal " << qPrintable(ops(local)) << "\nundo "
                                             << qPrintable(ops(undo));
    }
}

} // namespace

#include "src/notes/pending_create.h"

namespace {

TEST(PendingCreate, TypedChangesSurviveAServerDocumentThatDiffers)
{
    const Delta sent = Delta().insert("ab\n");
    const Delta pending = Delta().retain(2).insert("X"); // "abX\n"
    struct Case {
        const char* name;
        Delta server;
        Delta want; // the editor's and the server's document after the send
    };
    // In the third case the server has an extra "S" where "X" was typed. The change to send must
    // insert "X" at 3, and the change for the editor must insert "S" at 2, so both sides reach
    // "abSX".
    const Case cases[] = {
        {"same document", Delta().insert("ab\n"), Delta().insert("abX\n")},
        {"written another way", Delta(QList<kesh::delta::Op>{kesh::delta::Op::insertText("a"), kesh::delta::Op::insertText("b\n")}),
         Delta().insert("abX\n")},
        {"server text at the same place comes first", Delta().insert("abS\n"), Delta().insert("abSX\n")},
        {"server formats", Delta().insert("ab", {{"bold", true}}).insert("\n"),
         Delta().insert("ab", {{"bold", true}}).insert("X").insert("\n")},
    };
    for (const Case& c : cases) {
        const auto r = rebasePending(sent, c.server, pending);
        ASSERT_TRUE(r.has_value()) << c.name;
        // The two results start from different documents: send goes on top of the server's
        // document, apply on top of what the editor shows, the sent document plus the pending
        // typing.
        EXPECT_EQ(c.server.compose(r->send), c.want) << c.name;
        EXPECT_EQ(sent.compose(pending).compose(r->apply), c.want) << c.name;
    }
    // A delta with a retain is not a whole document, so there is nothing to rebase from and no
    // value comes back.
    EXPECT_FALSE(rebasePending(Delta().retain(2), Delta().insert("ab\n"), pending).has_value());
}

} // namespace
