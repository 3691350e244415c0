#pragma once

// alice's chat page with bob over the real IM stack: the page on the IM
// service and core in this process, bob in a peer process, the development
// server in-process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <memory>

#include "openim/core/listener_events.h"
#include "src/im/im.h"
#include "src/api/live/live_client.h"
#include "src/im/live/live_shares.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_read.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/composer/composer.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/im_stack.h"

namespace kesh::test {

inline const QString kStackAlice = QStringLiteral("alice");
inline const QString kStackBob = QStringLiteral("bob");
inline const QString kStackChat = QStringLiteral("si_alice_bob");

inline QStringList idsOf(const QList<openim::Message>& list)
{
    QStringList out;
    for (const openim::Message& m : list)
        out << m.clientMsgID.value_or(QString());
    return out;
}

inline QStringList idsOf(const QJsonArray& list)
{
    QStringList out;
    for (const QJsonValue& v : list)
        out << v.toObject().value("clientMsgID").toString();
    return out;
}

// The message ids the page's list draws, top to bottom.
inline QStringList drawnIds(ui::chat::ChatPage& page)
{
    page.state().flush();
    QStringList out;
    const ui::message::TimelineModel& model = *page.layoutView().model();
    for (int i = 0; i < model.rowCount(); ++i) {
        const ui::message::MessageRow* row = model.rowAt(i);
        if (row && row->kind == ui::message::MessageRow::Kind::Message)
            out << row->message.clientMsgID.value_or(QString());
    }
    return out;
}

class ChatPageStack : public ::testing::Test, protected ImStack {
protected:
    PeerClient* bob = nullptr;
    // Reads, read reports and drafts of this test only.
    ui::chat::ReadReports reports;
    bool front = true;

    void SetUp() override
    {
        ASSERT_TRUE(prepareStack({kStackAlice, kStackBob}));
        remember(kStackAlice);
        // The process-wide outbox sends through Im::I().
        makeIm(imDeps(), true);
        bootIm();
        ASSERT_TRUE(connectIm());
        bob = &startPeer(kStackBob);
        ASSERT_FALSE(HasFailure());
    }

    void TearDown() override
    {
        if (im)
            im->storeRefs.live = nullptr;
        liveShares.reset();
        stopStack();
    }

    // The live shares store in the service's place, attached and loading from the server.
    std::unique_ptr<im::LiveShares> liveShares;
    void installLiveShares()
    {
        im::Im* service = im.get();
        liveShares = std::make_unique<im::LiveShares>([service] { return service->biz().live().liveShares(); },
                                                      [] { return QDateTime::currentMSecsSinceEpoch(); });
        im->storeRefs.live = liveShares.get();
        liveShares->attach();
    }

    // The chat's record as the chat list holds it.
    std::optional<openim::ConversationInfo> record()
    {
        for (const openim::ConversationInfo& c : im->conversations())
            if (c.conversationID.value_or(QString()) == kStackChat)
                return c;
        return std::nullopt;
    }

    // Bob's texts, oldest first; their ids.
    QStringList bobSends(int count, const QString& prefix)
    {
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids << bob->sendText(prefix + QString::number(i), kStackAlice);
        return ids;
    }

    std::unique_ptr<ui::chat::ChatPage> openPage()
    {
        std::optional<openim::ConversationInfo> c = record();
        EXPECT_TRUE(c.has_value()) << "the chat is not listed";
        ui::chat::ChatDeps deps = ui::chat::ChatDeps::fromIm(*im);
        deps.inFront = [this] { return front; };
        deps.reports = &reports;
        auto page = std::make_unique<ui::chat::ChatPage>(c.value_or(openim::ConversationInfo{}), deps);
        page->resize(480, 720);
        page->show();
        return page;
    }

    // The texts of the toasts shown now.
    static QSet<QString> toastsShown()
    {
        QSet<QString> out;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (const ui::ToastBubble* b : top->findChildren<ui::ToastBubble*>())
                out.insert(b->text());
        return out;
    }

    bool firstPageIn(ui::chat::ChatPage& page, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return !page.state().cached && !page.state().firstLoad && !page.state().loading; },
                               ms);
    }
};

} // namespace kesh::test
