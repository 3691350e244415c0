/*
 * Records what listeners receive from an Observable, which reports changes of a value, and from a
 * Broadcast, which passes on published events. A listener is tied to a QObject context and is
 * dropped when that object is deleted. The Broadcast tests also add and delete listeners and
 * publish again from inside a running listener.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <memory>

#include "src/util/observable.h"

using kesh::Broadcast;
using kesh::Observable;

TEST(Observable, NotifiesOnlyOnRealChangesWhileTheContextLives)
{
    Observable<int> count(1);
    QList<int> seen;
    auto* context = new QObject;
    count.listen(context, [&](const int& v) { seen << v; });
    count.set(1);
    count.set(2);
    count.set(2);
    count.set(3);
    delete context;
    count.set(4);
    // The starting value 1 is not reported on listening, nor are the repeated 1 and 2; 4 comes
    // after the context is gone.
    EXPECT_EQ(seen, (QList<int>{2, 3}));
    EXPECT_EQ(count.value(), 4);
}

TEST(Broadcast, DropsListenersWhoseContextIsGoneAndIgnoresLateJoiners)
{
    Broadcast<QString> stream;
    QStringList a, b, late;
    QObject ctxA;
    auto* ctxB = new QObject;
    stream.listen(&ctxA, [&](const QString& e) {
        a << e;
        if (e == "x")
            stream.listen(&ctxA, [&](const QString& e2) { late << e2; });
    });
    auto held = std::make_shared<int>(0);
    stream.listen(ctxB, [&, held](const QString& e) { b << e; });
    stream.publish("x");
    delete ctxB;
    // Gone at once, with what its function held, not at the next event.
    EXPECT_EQ(stream.listenerCount(), 2u);
    // Only the local pointer is left, so the listener's captured copy has been destroyed.
    EXPECT_EQ(held.use_count(), 1);
    stream.publish("y");
    EXPECT_EQ(a, (QStringList{"x", "y"}));
    EXPECT_EQ(b, (QStringList{"x"}));
    EXPECT_EQ(late, (QStringList{"y"}));
    EXPECT_EQ(stream.listenerCount(), 2u);
}

TEST(Broadcast, ListenersMayAddOrDropListenersAndPublishAgain)
{
    Broadcast<QString> stream;
    QStringList seen;
    QObject ctx;
    auto* early = new QObject;
    stream.listen(early, [&](const QString& e) { seen << "early:" + e; });
    stream.listen(&ctx, [&](const QString& e) {
        seen << "mid:" + e;
        if (e != "x")
            return;
        // Enough new listeners to move the list while this one runs.
        for (int i = 0; i < 64; ++i)
            stream.listen(&ctx, [](const QString&) {});
        delete early;
        stream.publish("nested");
    });
    stream.listen(&ctx, [&](const QString& e) { seen << "last:" + e; });
    stream.publish("x");
    // The nested publish runs to its end inside mid's call, so last sees "nested" before "x". By
    // then early is deleted and misses it.
    EXPECT_EQ(seen, (QStringList{"early:x", "mid:x", "mid:nested", "last:nested", "last:x"}));
    // mid, last and the 64 added ones; the nested event returns before the loop and adds none.
    EXPECT_EQ(stream.listenerCount(), 66u);
}
