#pragma once

// alice's chat page with bob over the real IM stack, with the page's
// dependencies open to a test before the page is made.
#include "tests/ui_chat_stack/chat_stack_fixture.h"

#include <functional>

#include "src/ui/chat/chat_page_deps.h"
#include "src/ui/widgets/lifecycle.h"

namespace kesh::test {

class PageStackTest : public ChatPageStack {
protected:
    void SetUp() override
    {
        ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
        ChatPageStack::SetUp();
    }

    void TearDown() override
    {
        ChatPageStack::TearDown();
        ui::AppLifecycle::I().set(ui::Lifecycle::Resumed);
    }

    // The page on the service's own dependencies, changed by adjust first.
    std::unique_ptr<ui::chat::ChatPage> openPageWith(const std::function<void(ui::chat::ChatDeps&)>& adjust)
    {
        std::optional<openim::ConversationInfo> c = record();
        EXPECT_TRUE(c.has_value()) << "the chat is not listed";
        ui::chat::ChatDeps deps = ui::chat::ChatDeps::fromIm(*im);
        deps.reports = &reports;
        if (adjust)
            adjust(deps);
        auto page = std::make_unique<ui::chat::ChatPage>(c.value_or(openim::ConversationInfo{}), deps);
        page->resize(480, 720);
        page->show();
        return page;
    }

    // The page's row of a message, none when it has none.
    static const openim::Message* rowOf(ui::chat::ChatPage& page, const QString& clientMsgID)
    {
        for (const openim::Message& m : page.state().messages)
            if (m.clientMsgID.value_or(QString()) == clientMsgID)
                return &m;
        return nullptr;
    }

    // Types a text into the page's composer and presses Enter.
    static void typeAndSend(ui::chat::ChatPage& page, const QString& text)
    {
        ui::composer::Composer* composer = page.wiring().composer();
        ASSERT_NE(composer, nullptr);
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), text);
        QTest::keyClick(composer->field(), Qt::Key_Return);
    }

    // The unread count of the chat's record.
    int unread()
    {
        const std::optional<openim::ConversationInfo> c = record();
        return c ? int(c->unreadCount.value_or(0)) : -1;
    }
};

} // namespace kesh::test
