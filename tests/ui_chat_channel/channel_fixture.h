#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "src/ui/chat/chat_channel.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/util/one_shot.h"
#include "tests/support/await.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {

inline const QString kChannelGroup = QStringLiteral("c1");

inline openim::ConversationInfo channelConversation()
{
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("sg_c1");
    c.conversationType = 3;
    c.groupID = kChannelGroup;
    c.showName = QStringLiteral("Trail News");
    return c;
}

// The channel calls of the business API, each counted; answers are the test's.
struct FakeChannelApi {
    api::ChannelInfo info;
    std::optional<api::ChannelInfo> cached;
    bool infoFails = false;
    int infoCalls = 0;
    QList<QList<qint64>> statCalls;
    // Held statistics answers: each request waits for the gate while set.
    std::optional<OneShot<bool>> statGate;
    bool statsFail = false;
    QList<qint64> reports;
    bool reportFails = false;
    // Latest comments the statistics answer carries, by seq.
    QMap<qint64, QList<api::ChannelComment>> latest;
    QList<std::pair<qint64, QString>> reactCalls;
    // Reactions to comments share the gate, the failure and the answer of posts.
    QList<std::pair<QString, QString>> commentReactCalls;
    std::optional<OneShot<bool>> reactGate;
    QString reactFails;
    api::Reactions reactAnswer;

    // Statistics as the server gives them: views ten times the seq.
    static api::ChannelStat statFor(qint64 seq)
    {
        api::ChannelStat s;
        s.views = seq * 10;
        s.comments = seq % 3;
        return s;
    }
    static QCoro::Task<api::ChannelInfo> load(FakeChannelApi* f)
    {
        ++f->infoCalls;
        if (f->infoFails)
            throw std::runtime_error("channel refused");
        // A copy: the task's result is moved from what is returned.
        api::ChannelInfo answer = f->info;
        co_return answer;
    }
    static QCoro::Task<QMap<qint64, api::ChannelStat>> stats(FakeChannelApi* f, QList<qint64> seqs)
    {
        f->statCalls.append(seqs);
        if (f->statGate) {
            auto waiting = f->statGate->wait();
            co_await std::move(waiting);
        }
        if (f->statsFail)
            throw std::runtime_error("stats refused");
        QMap<qint64, api::ChannelStat> out;
        for (qint64 seq : seqs) {
            api::ChannelStat stat = statFor(seq);
            stat.latest = f->latest.value(seq);
            out.insert(seq, stat);
        }
        co_return out;
    }
    static QCoro::Task<> report(FakeChannelApi* f, qint64 seq)
    {
        f->reports.append(seq);
        if (f->reportFails)
            throw std::runtime_error("view refused");
        co_return;
    }
    static QCoro::Task<api::Reactions> react(FakeChannelApi* f, qint64 seq, QString emoji)
    {
        f->reactCalls.append({seq, emoji});
        auto answering = reactAnswered(f);
        api::Reactions answer = co_await std::move(answering);
        co_return answer;
    }
    static QCoro::Task<api::Reactions> reactComment(FakeChannelApi* f, QString commentID, QString emoji)
    {
        f->commentReactCalls.append({commentID, emoji});
        auto answering = reactAnswered(f);
        api::Reactions answer = co_await std::move(answering);
        co_return answer;
    }
    static QCoro::Task<api::Reactions> reactAnswered(FakeChannelApi* f)
    {
        if (f->reactGate) {
            auto waiting = f->reactGate->wait();
            co_await std::move(waiting);
        }
        if (!f->reactFails.isEmpty())
            throw std::runtime_error(f->reactFails.toStdString());
        api::Reactions answer = f->reactAnswer;
        co_return answer;
    }

    ChatChannelApi api()
    {
        ChatChannelApi a;
        a.loadInfo = [this](QString) { return load(this); };
        a.cachedInfo = [this](QString) { return cached; };
        a.stats = [this](QString, QList<qint64> seqs) { return stats(this, std::move(seqs)); };
        a.reportView = [this](QString, qint64 seq) { return report(this, seq); };
        a.reactPost = [this](QString, qint64 seq, QString emoji) { return react(this, seq, std::move(emoji)); };
        a.reactComment = [this](QString, QString commentID, QString emoji) {
            return reactComment(this, std::move(commentID), std::move(emoji));
        };
        return a;
    }
};

// A channel page's state with the channel controller over the fake API; the
// visible posts, the role, the clock and the screen are the test's.
struct ChannelRig {
    FakeChat chat;
    FakeChannelApi api;
    std::unique_ptr<ChatPageState> state;
    ChatChannel* channel = nullptr;
    bool isChannel = true;
    int role = 20;
    bool onScreen = true;
    qint64 now = 1'000'000;
    QList<qint64> visible;

    explicit ChannelRig(qint64 convertedSeq = 0, std::optional<api::ChannelInfo> cached = std::nullopt)
    {
        api.info.convertedSeq = convertedSeq;
        api.cached = std::move(cached);
        state = std::make_unique<ChatPageState>(channelConversation(), chat.deps());
        ChatChannelFacts f;
        f.isChannel = [this] { return isChannel; };
        f.role = [this] { return role; };
        f.onScreen = [this] { return onScreen; };
        f.visibleSeqs = [this] { return visible; };
        f.now = [this] { return now; };
        channel = new ChatChannel(*state, api.api(), f, state.get());
    }
    // Loads the channel's settings (the batcher comes with them).
    void loaded() { test::await(channel->loadChannel()); }
    void refresh(bool force = false) { test::await(channel->refresh(force)); }
    // After a refused interaction: the toast names the failure, and the
    // settings and statistics are asked for again (held by the statistics
    // gate, which this opens and resets).
    void expectToastAndReload(const QString& failure, int infoCallsBefore, qsizetype statCallsBefore)
    {
        ASSERT_FALSE(chat.toasts.isEmpty());
        EXPECT_TRUE(chat.toasts.last().contains(failure)) << chat.toasts.last().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return api.statCalls.size() > statCallsBefore; }, 5000));
        EXPECT_EQ(api.infoCalls, infoCallsBefore + 1);
        ASSERT_TRUE(api.statGate.has_value());
        api.statGate->complete(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !channel->statsLoading(); }, 5000));
        api.statGate.reset();
    }
    static QList<qint64> range(qint64 from, qint64 to)
    {
        QList<qint64> out;
        for (qint64 s = from; s <= to; ++s)
            out.append(s);
        return out;
    }
};

} // namespace kesh::ui::chat::testing
