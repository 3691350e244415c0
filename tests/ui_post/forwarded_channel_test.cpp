/*
 * Runs openForwardedChannel against a set of recording lambdas: the channel lookup returns a
 * prepared record or throws, and the chat, preview and toast hooks each append a tagged line to
 * one log. A gate holds the lookup's answer until the test completes it. One test completes it up
 * front and compares the log for each kind of channel; the other deletes the view while the answer
 * is still held. Both install their hooks before the call and clear them at the end, since the
 * hooks point into the test's own locals.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/post/forwarded_channel.h"
#include "src/util/one_shot.h"

using namespace kesh;
using namespace kesh::ui::post;

namespace {

struct Calls {
    QStringList log;
};

// The server's answer for a channel id: a record, or a failure when none.
QCoro::Task<api::ChannelInfo> answer(std::optional<api::ChannelInfo> info, OneShot<bool> gate)
{
    auto open = gate.wait();
    co_await std::move(open);
    if (!info)
        throw std::runtime_error("offline");
    co_return *info;
}

ForwardedChannelEnv envFor(Calls* calls, std::optional<api::ChannelInfo> info, OneShot<bool> gate)
{
    ForwardedChannelEnv env;
    // The record and the gate are captured by value because this lambda is called after envFor has
    // returned. They are then copied into the parameters of answer(), so they live in the
    // coroutine itself while it is suspended.
    env.channelInfo = [info, gate](QString) { return answer(info, gate); };
    // Only the pointer is kept here: the Calls object must outlive every use of this environment.
    env.openChat = [calls](QWidget*, QString id) { calls->log << "chat:" + id; };
    env.openPreview = [calls](QWidget*, QString name) { calls->log << "preview:" + name; };
    env.toast = [calls](QWidget*, QString text) { calls->log << "toast:" + text; };
    return env;
}

api::ChannelInfo info(qint64 role, const QString& username)
{
    api::ChannelInfo i;
    i.role = role;
    i.username = username;
    return i;
}

TEST(OpenForwardedChannel, FollowsMembershipThenPublicNamesThenSaysNotFound)
{
    const QString notFound = "toast:" + t("channels.notFound");
    struct Case {
        const char* what;
        std::optional<api::ChannelInfo> server;
        QString recordUsername;
        QStringList expected;
    };
    // The server's public name wins over the record's: with "pub" from the server and "other" in
    // the record, "preview:pub" is expected. The record's name counts only when the server gives
    // none or fails.
    const QList<Case> cases{
        {"a channel I belong to opens its chat", info(20, "pub"), {}, {"chat:ch1"}},
        {"a public channel I am not in opens its preview", info(0, "pub"), "other", {"preview:pub"}},
        {"a private channel I am not in", info(0, {}), {}, {notFound}},
        {"a private channel, the record carries a public name", info(0, {}), "rec", {"preview:rec"}},
        {"a failed request falls back to the record's name", std::nullopt, "rec", {"preview:rec"}},
        {"a failed request without one", std::nullopt, {}, {notFound}},
    };
    QWidget view;
    view.show();
    for (const Case& c : cases) {
        Calls calls;
        OneShot<bool> gate;
        gate.complete(true);
        setForwardedChannelEnv(envFor(&calls, c.server, gate));
        bool done = false;
        QCoro::connect(openForwardedChannel(&view, channels::ForwardedFrom{"ch1", "Name", c.recordUsername}), &view,
                       [&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000)) << c.what;
        EXPECT_EQ(calls.log, c.expected) << c.what;
    }
    setForwardedChannelEnv({});
}

TEST(OpenForwardedChannel, AViewGoneBeforeTheAnswerDoesNothing)
{
    Calls calls;
    OneShot<bool> gate;
    setForwardedChannelEnv(envFor(&calls, info(20, "pub"), gate));
    auto* view = new QWidget;
    view->show();
    // The continuation hangs on this second widget, because a context that died with the view
    // would never set done.
    QWidget keeper;
    bool done = false;
    QCoro::connect(openForwardedChannel(view, channels::ForwardedFrom{"ch1", "Name", {}}), &keeper, [&done] { done = true; });
    // The lookup is still waiting at the gate here. Role 20 would open the chat, so an empty log
    // shows that the late answer was dropped.
    delete view;
    gate.complete(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_TRUE(calls.log.isEmpty());
    setForwardedChannelEnv({});
}

} // namespace
