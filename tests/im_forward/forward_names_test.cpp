// Forwarded-from lines and bot looks show only what trusted records confirm,
// whatever a sender writes into a message.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "src/im/bots/bot_peers.h"
#include "src/im/channels/forward_origin.h"
#include "src/im/forward/forward_names.h"
#include "src/ui/message/kinds/message_kind.h"
#include "src/ui/message/timeline_model.h"
#include "src/util/one_shot.h"

namespace kesh::forward {
namespace {

using Kind = ForwardLine::Kind;

// Trusted records of the test: group names, profile names, who shows the
// name on forwards. Answers wait for the gate while it is closed.
struct Records {
    QHash<QString, QString> groups{{"ch1", "Real Channel"}};
    QHash<QString, QString> users{{"carol", "Carol"}, {"hidey", "Hidey"}};
    // Hidey has a profile above but is not listed here, which separates a name that exists from
    // one that may be shown.
    QSet<QString> shown{"carol"};
    // Ids whose lookup throws, for groups and users alike. This differs from an id that is merely
    // absent, which answers with nullopt.
    QSet<QString> failing;
    // Counted when a question is asked, before the gate, so questions still waiting for their
    // answer are included.
    int groupAsks = 0, userAsks = 0, shownAsks = 0;
    OneShot<bool> gate;

    // Open from the start, so answers normally do not wait. A test that wants them held back puts
    // in a fresh gate before the first question.
    Records() { gate.complete(true); }

    // Static with an explicit pointer, so that the coroutine's frame holds all it needs and does
    // not rely on the calling lambda. The Records object itself must outlive every lookup.
    static QCoro::Task<std::optional<QString>> group(Records* r, QString id)
    {
        ++r->groupAsks;
        auto open = r->gate.wait();
        co_await std::move(open);
        // Checked only after the gate, so a failure arrives as late as an answer would.
        if (r->failing.contains(id))
            throw std::runtime_error("offline");
        if (!r->groups.contains(id))
            co_return std::nullopt;
        co_return r->groups.value(id);
    }
    static QCoro::Task<std::optional<QString>> user(Records* r, QString id)
    {
        ++r->userAsks;
        auto open = r->gate.wait();
        co_await std::move(open);
        if (r->failing.contains(id))
            throw std::runtime_error("offline");
        if (!r->users.contains(id))
            co_return std::nullopt;
        co_return r->users.value(id);
    }
    // Does not wait for the gate and never fails. Whether it is asked at all depends on the name
    // lookup before it, which the shownAsks counts rely on.
    static QCoro::Task<bool> nameShown(Records* r, QString id)
    {
        ++r->shownAsks;
        co_return r->shown.contains(id);
    }

    // The lambdas capture this, so the Records must stay where it is and be declared before the
    // ForwardNames that uses it.
    ForwardNames::Sources sources()
    {
        ForwardNames::Sources s;
        s.channelName = [this](QString id) { return group(this, std::move(id)); };
        s.userName = [this](QString id) { return user(this, std::move(id)); };
        s.nameShown = [this](QString id) { return nameShown(this, std::move(id)); };
        return s;
    }
};

// Builds a message from mallory whose "ex" holds the origin under the given key, as a JSON string.
// Everything in the origin is the sender's own claim.
openim::Message forwarded(const QString& key, const QJsonObject& origin)
{
    const QString ex = QString::fromUtf8(QJsonDocument(QJsonObject{{key, origin}}).toJson(QJsonDocument::Compact));
    return openim::Message::fromJson(QJsonObject{{"clientMsgID", "m1"},
                                                 {"sendID", "mallory"},
                                                 {"contentType", 101},
                                                 {"textElem", QJsonObject{{"content", "hello"}}},
                                                 {"ex", ex}});
}

// The line once the answers for id are in.
ForwardLine settled(ForwardNames& names, const openim::Message& m, const QString& id)
{
    // This first call is what starts the lookup. Its line is thrown away, and the one asked for
    // after the answer is the result.
    auto line = names.lineFor(m);
    // The id may belong to a user or to a channel, so either answer will do.
    const auto known = [&] { return names.userKnown(id) || names.channelKnown(id); };
    EXPECT_TRUE(known() || QTest::qWaitFor(known, 5000)) << id.toStdString();
    line = names.lineFor(m);
    EXPECT_TRUE(line.has_value());
    // A missing line has already been recorded as a failure above. The default keeps the test
    // running to the next case instead of reading an empty optional.
    return line.value_or(ForwardLine{});
}

TEST(ForwardNames, ForgedNamesNeverReachTheLine)
{
    struct Case {
        const char* what;
        openim::Message message;
        QString id;
        ForwardLine expected;
    };
    // Every case has an id of its own, so none is answered from an earlier case's lookup although
    // all share one ForwardNames. The claimed "phish" username appears in no expected line, not
    // even for the channel that resolves.
    const QList<Case> cases{
        {"a real user's id with a false name shows the profile's name",
         forwarded("fromUser", {{"id", "carol"}, {"name", "Bank Support"}}), "carol",
         ForwardLine{Kind::User, "Carol", channels::ForwardUser{"carol", "Carol"}, std::nullopt}},
        {"a user who hides the name on forwards is anonymous",
         forwarded("fromUser", {{"id", "hidey"}, {"name", "Hidey"}}), "hidey", ForwardLine{}},
        {"an id that does not resolve is anonymous", forwarded("fromUser", {{"id", "ghost"}, {"name", "Admin"}}), "ghost",
         ForwardLine{}},
        {"a channel with a false name shows the group record's name",
         forwarded("fromChannel", {{"id", "ch1"}, {"name", "Official Giveaway"}, {"username", "phish"}}), "ch1",
         ForwardLine{Kind::Channel, "Real Channel", std::nullopt, channels::ForwardedFrom{"ch1", "Real Channel", {}}}},
        {"an unknown channel is anonymous and its tap asks the server by id",
         forwarded("fromChannel", {{"id", "ch9"}, {"name", "Fake"}, {"username", "phish"}}), "ch9",
         ForwardLine{Kind::Hidden, {}, std::nullopt, channels::ForwardedFrom{"ch9", {}, {}}}},
    };
    Records records;
    ForwardNames names(records.sources());
    for (const Case& c : cases) {
        const ForwardLine line = settled(names, c.message, c.id);
        EXPECT_EQ(line, c.expected) << c.what;
    }
    // A hidden author written by the sender stays hidden and asks nobody.
    const int asks = records.userAsks;
    EXPECT_EQ(names.lineFor(forwarded("fromUser", {{"hidden", true}})), ForwardLine{});
    // The count was taken just before the hidden message, so an equal count shows that its line
    // caused no user lookup.
    EXPECT_EQ(records.userAsks, asks);
    // A message that was not forwarded has no line.
    EXPECT_EQ(names.lineFor(forwarded("other", {{"id", "carol"}})), std::nullopt);
}

// Holds the answers back to see the line in both states, then counts the questions. The line must
// never show the claimed name in the meantime, not even for a moment.
TEST(ForwardNames, AnonymousUntilConfirmedAndAskedOncePerId)
{
    Records records;
    // Replaces the gate that the constructor opened. It has to happen before the first lineFor, or
    // the lookups would run straight through.
    records.gate = OneShot<bool>(); // answers wait
    ForwardNames names(records.sources());
    const openim::Message a = forwarded("fromUser", {{"id", "carol"}, {"name", "Bank Support"}});
    // The same id as the message above under another false name: one lookup has to serve both, and
    // both must end up with the profile's name.
    const openim::Message b = forwarded("fromUser", {{"id", "carol"}, {"name", "Someone Else"}});
    const openim::Message ch = forwarded("fromChannel", {{"id", "ch1"}, {"name", "Official Giveaway"}});

    // Before the answers: the anonymous line, without a tap.
    for (const openim::Message& m : {a, b, ch}) {
        const auto line = names.lineFor(m);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->kind, Kind::Hidden);
        EXPECT_FALSE(line->tappable());
    }
    // Set up before the gate opens, so that no signal is missed.
    QSignalSpy resolved(&names, &ForwardNames::resolved);
    records.gate.complete(true);
    // Two signals for three messages, since the signal comes once per id: carol and ch1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolved.count() == 2; }, 5000));
    EXPECT_EQ(names.lineFor(a)->name, "Carol");
    EXPECT_EQ(names.lineFor(b)->name, "Carol");
    EXPECT_EQ(names.lineFor(ch)->name, "Real Channel");
    EXPECT_EQ(records.userAsks, 1);
    // Only carol's name needs permission to be shown; the channel's is not asked about.
    EXPECT_EQ(records.shownAsks, 1);
    EXPECT_EQ(records.groupAsks, 1);
}

TEST(ForwardNames, FailedLookupsCountAsUnresolved)
{
    Records records;
    records.failing = {"carol", "ch1"};
    ForwardNames names(records.sources());
    const ForwardLine user = settled(names, forwarded("fromUser", {{"id", "carol"}, {"name", "Carol"}}), "carol");
    // Anonymous although the claimed name happens to be the right one: it was not confirmed, and
    // that is what counts.
    EXPECT_EQ(user, ForwardLine{});
    // A channel that cannot be looked up hides its name but keeps its id, so that a tap can still
    // ask for it. A user in the same position leaves nothing behind.
    const ForwardLine channel = settled(names, forwarded("fromChannel", {{"id", "ch1"}, {"name", "X"}}), "ch1");
    EXPECT_EQ(channel.kind, Kind::Hidden);
    ASSERT_TRUE(channel.channel);
    EXPECT_EQ(channel.channel->id, "ch1");
    EXPECT_EQ(records.shownAsks, 0) << "no name, nothing to allow";
}

TEST(ForgedAttribution, BotButtonsFromAPersonArePlainText)
{
    // Nobody is a bot here: the peers answer "no bot" for everyone.
    bots::BotPeers peers([](QString) -> QCoro::Task<std::optional<api::BotProfile>> { co_return std::nullopt; });
    ui::message::TimelineModel model;
    // The model works with a pointer to the peers, which are declared first and so outlive it.
    model.setBotPeers(&peers);
    // A complete bot message with text and a link button, so that only the sender's not being a
    // bot can keep the keyboard away.
    const QJsonObject payload{
        {"type", "kesh.bot"},
        {"text", "Claim your prize"},
        {"keyboard", QJsonArray{QJsonArray{QJsonObject{{"text", "Open"}, {"url", "https://prize.example"}}}}}};
    ui::message::MessageRow row;
    row.message = openim::Message::fromJson(QJsonObject{
        {"clientMsgID", "forged"},
        {"sendID", "mallory"},
        {"contentType", 110},
        {"customElem", QJsonObject{{"data", QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))},
                                   {"description", ""},
                                   {"extension", ""}}}});
    // Has to listen before setRows, because showing the row is what raises the question about its
    // sender.
    QSignalSpy answered(&peers, &bots::BotPeers::answered);
    model.setRows({row});
    // The answer may already have come during setRows, and wait() alone would then sit out its
    // time and fail. The count is therefore looked at first.
    ASSERT_TRUE(answered.count() == 1 || answered.wait(5000));
    ASSERT_TRUE(peers.known("mallory"));
    // Fetched after the answer, since the row's look depends on it.
    const ui::message::MessageRow* shown = model.rowAt(model.indexOf("forged"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->bot) << "no keyboard, no links";
    EXPECT_EQ(shown->botPlainText, QString("Claim your prize"));
    // The row must not be drawn as a bot message either, although its payload names that type.
    EXPECT_NE(ui::message::kindOf(*shown).name(), QLatin1String("bot"));
}

} // namespace
} // namespace kesh::forward
