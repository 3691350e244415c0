// A collection's order goes to the server one request at a time: moves made
// while a request is on its way wait, only the newest is sent, and a refusal
// shows the last order the server accepted.
#include "src/square/coll_order.h"

#include "tests/bots_channels/gate.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <stdexcept>

using kesh::square::CollOrder;

namespace {

// A server that keeps whatever order arrives last; each request waits for its
// own gate, and a request for a refused order fails.
struct CoServer {
    QStringList order;
    QList<QStringList> received;
    QList<std::shared_ptr<kesh::test::Gate>> gates;
    QStringList refuse;
};

QCoro::Task<> coPut(std::shared_ptr<CoServer> server, QStringList ids)
{
    auto gate = std::make_shared<kesh::test::Gate>();
    server->gates << gate;
    co_await kesh::test::passGate(gate.get());
    server->received << ids;
    if (ids == server->refuse)
        throw std::runtime_error("refused");
    server->order = ids;
}

struct CoFixture {
    CoFixture()
        : order({"a", "b", "c"}, [s = server](QStringList ids) { return coPut(s, std::move(ids)); },
                [this](const QStringList& accepted, std::exception_ptr) { shownAfterFailure = accepted; })
    {
        server->order = {"a", "b", "c"};
    }
    // Answers the oldest request still waiting.
    void answerNext()
    {
        ASSERT_GT(server->gates.size(), answered);
        server->gates.at(answered++)->release();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::shared_ptr<CoServer> server = std::make_shared<CoServer>();
    std::optional<QStringList> shownAfterFailure;
    CollOrder order;
    int answered = 0;
};

} // namespace

TEST(CollOrder, MovesDuringARequestWaitAndOnlyTheNewestIsSent)
{
    CoFixture f;
    f.order.want({"b", "a", "c"});
    f.order.want({"b", "c", "a"}); // while the first is on its way
    f.order.want({"c", "b", "a"});
    EXPECT_EQ(f.server->gates.size(), 1); // one request in flight
    f.answerNext();
    ASSERT_EQ(f.server->gates.size(), 2);
    f.answerNext();
    EXPECT_EQ(f.server->received, (QList<QStringList>{{"b", "a", "c"}, {"c", "b", "a"}}));
    EXPECT_EQ(f.server->order, (QStringList{"c", "b", "a"}));
    EXPECT_EQ(f.order.accepted(), (QStringList{"c", "b", "a"}));
    EXPECT_FALSE(f.order.sending());
    EXPECT_FALSE(f.shownAfterFailure);
}

TEST(CollOrder, ARefusalShowsTheLastAcceptedOrderAndDropsWhatWaits)
{
    CoFixture f;
    f.server->refuse = {"a", "c", "b"};
    f.order.want({"b", "a", "c"});
    f.answerNext(); // accepted
    f.order.want({"a", "c", "b"});
    f.order.want({"c", "a", "b"}); // waits behind the refused one
    f.answerNext();
    ASSERT_TRUE(f.shownAfterFailure);
    EXPECT_EQ(*f.shownAfterFailure, (QStringList{"b", "a", "c"}));
    EXPECT_EQ(f.server->gates.size(), 2); // the waiting order was never sent
    EXPECT_EQ(f.server->order, (QStringList{"b", "a", "c"}));
    EXPECT_FALSE(f.order.waiting());

    // A removal while idle drops the note from the accepted order.
    f.order.forget("a");
    EXPECT_EQ(f.order.accepted(), (QStringList{"b", "c"}));
}
