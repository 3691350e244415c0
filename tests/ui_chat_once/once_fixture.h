#pragma once

#include <QApplication>
#include <QTest>

#include <memory>

#include "src/api/server_address.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_model.h"
#include "src/ui/message/timeline_view.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {

inline const QString kGroupChat = QStringLiteral("sg_hikers");

inline openim::ConversationInfo hikersGroup()
{
    openim::ConversationInfo c;
    c.conversationID = kGroupChat;
    c.conversationType = 3;
    c.groupID = QStringLiteral("hikers");
    c.showName = QStringLiteral("Hikers");
    return c;
}

// A text of the hikers group; an empty nickname is left out.
inline openim::Message hikerText(const QString& id, const QString& from, const QString& nickname, int minute)
{
    openim::Message m = text(id, from, at(minute), 2, minute + 1);
    m.sessionType = 3;
    m.recvID.reset();
    m.groupID = QStringLiteral("hikers");
    if (!nickname.isEmpty())
        m.senderNickname = nickname;
    return m;
}

// A view-once picture (or video) of the one-to-one chat, without a seq so
// that its burn timer stays due instead of being swept away.
inline openim::Message onceMedia(const QString& id, const QString& from, int minute, bool video = false)
{
    openim::Message m = text(id, from, at(minute));
    m.textElem.reset();
    m.ex = QStringLiteral("{\"once\":true}");
    // Media addresses are only followed on the server's own host.
    const QString base = api::origin() + QStringLiteral("/media/") + id;
    if (video) {
        m.contentType = 104;
        auto& v = m.videoElem.emplace();
        v.videoUrl = base + QStringLiteral(".mp4");
        v.snapshotWidth = 320;
        v.snapshotHeight = 240;
    } else {
        m.contentType = 102;
        auto& src = m.pictureElem.emplace().sourcePicture.emplace();
        src.url = base + QStringLiteral(".png");
        src.width = 640;
        src.height = 480;
    }
    return m;
}

// A chat page over FakeChat, shown, with its history loaded and drawn.
struct OncePage {
    FakeChat chat;
    std::unique_ptr<ChatPage> page;

    void open(openim::ConversationInfo conversation, ChatDeps deps)
    {
        page = std::make_unique<ChatPage>(std::move(conversation), std::move(deps));
        page->resize(640, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !state().loading && state().messages.size() == chat.history.size(); }, 5000));
        state().flush();
    }
    ChatPageState& state() const { return page->state(); }
    message::TimelineModel& model() const { return *page->layoutView().model(); }
    message::TimelineView& list() const { return *page->layoutView().list(); }
    const message::MessageRow* row(const QString& id) const { return model().rowAt(model().indexOf(id)); }
    std::shared_ptr<const message::RowLayout> layout(const QString& id) const
    {
        const QModelIndex index = model().index(model().indexOf(id));
        return list().messageDelegate()->layoutFor(index, list().viewport()->width());
    }
    // The centre of a row's bubble in viewport coordinates, scrolled into view.
    QPoint bubbleCentre(const QString& id) const
    {
        list().scrollTo(model().index(model().indexOf(id)));
        return list().rowRect(id).topLeft() + layout(id)->bubble.center().toPoint();
    }
    void tap(const QString& id) const
    {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, bubbleCentre(id));
    }
};

// The media viewers shown anywhere.
inline QList<viewer::MediaViewer*> shownViewers()
{
    QList<viewer::MediaViewer*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* v = qobject_cast<viewer::MediaViewer*>(w); v && v->isVisible())
            out << v;
    return out;
}

} // namespace kesh::ui::chat::testing
