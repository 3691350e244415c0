/*
 * Puts a real ChatPage on top of the fakes, so a test drives the page and reads what reached them.
 * The constructor fills the fakes, creates and shows the page, then applies a group standing, and
 * it loads the channel settings only if that standing is a channel's. Tests then call sweep() to
 * have statistics requested, and look at api, routes and the model's rows. The sweep and report
 * delays are fired through chat.timers instead of being waited for.
 */
#pragma once

// A channel's chat page over FakeChat and the fake channel calls, shown, with
// its history of posts loaded and the channel's settings in.
#include <QCoreApplication>

#include <memory>

#include "src/ui/chat/chat_channel_wiring.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui_chat_channel/channel_fixture.h"

namespace kesh::ui::chat::testing {

// Posts 1..n of the channel, a minute apart.
inline QList<openim::Message> channelPosts(int n)
{
    QList<openim::Message> out;
    for (int i = 1; i <= n; ++i) {
        // The padded id and the sequence number go together: i = 7 gives p007 with seq 7, so tests
        // can name a post by either.
        openim::Message m = text(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("owner"), at(i), 2, i);
        m.recvID.reset();
        m.groupID = kChannelGroup;
        m.sessionType = 3;
        m.senderNickname = QStringLiteral("Owner");
        out.append(m);
    }
    return out;
}

// The ex JSON is all that tells a channel from a plain group here; the name, the member count and
// the role are filled in the same way for both.
inline GroupStanding channelStanding(bool channel, int role)
{
    GroupStanding g;
    openim::GroupInfo info;
    info.groupID = kChannelGroup;
    info.groupName = QStringLiteral("Trail News");
    info.memberCount = 40;
    if (channel)
        info.ex = QStringLiteral("{\"channel\":true}");
    g.info = info;
    g.role = role;
    return g;
}

// page is declared after chat and api and so is destroyed before them. That order matters, because
// a closing page still reports a held view through api.
struct ChannelPage {
    FakeChat chat;
    FakeChannelApi api;
    std::unique_ptr<ChatPage> page;
    QList<ChatCommentsRoute> routes;

    ChannelPage(bool channel, int role, qint64 convertedSeq = 0, QList<openim::Message> history = channelPosts(12))
    {
        chat.history = std::move(history);
        api.info.convertedSeq = convertedSeq;
        api.info.comments = true;
        page = std::make_unique<ChatPage>(channelConversation(), chat.deps());
        host().channel().setApi(api.api());
        page->state().hooks.openComments = [this](ChatPageState&, const ChatCommentsRoute& r) { routes.append(r); };
        page->resize(480, 900);
        page->show();
        QCoreApplication::processEvents();
        page->state().flush();
        extras().setStanding(channelStanding(channel, role));
        if (channel)
            test::await(host().channel().loadChannel());
        page->state().flush();
        QCoreApplication::processEvents();
    }
    ChatChannelHost& host() { return *page->wiring().channel(); }
    ChatExtras& extras() { return page->wiring().extras()->extras(); }
    message::TimelineModel* model() { return page->layoutView().model(); }
    const message::MessageRow* row(const QString& id) { return model()->rowAt(model()->indexOf(id)); }
    // Runs the sweep that a scroll or list change arms.
    void sweep()
    {
        page->state().flush();
        QCoreApplication::processEvents();
        host().channel().sweepSoon();
        chat.timers.fire(ChatChannel::kSweepDelayMs);
    }
};

} // namespace kesh::ui::chat::testing
