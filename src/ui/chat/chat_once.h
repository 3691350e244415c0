#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/message_records.h"

namespace kesh::ui::message {
class TimelineView;
}

namespace kesh::ui::viewer {
class MediaViewer;
}

namespace kesh::ui::chat {

class ChatPageState;

// View-once pictures and videos of one chat page: a tap on such a bubble
// opens the media once, without saving, while the screen is held as secure;
// when the viewer closes the message is recorded as opened and burns at the
// next sweep.
class ChatOnce : public QObject {
public:
    // Shows a viewer until it closes; the default is showMediaViewer.
    using ShowViewer = std::function<QCoro::Task<>(QWidget* context, viewer::MediaViewer* viewer)>;

    // The page's own taps come from list's delegate.
    ChatOnce(QWidget* page, ChatPageState& state, message::TimelineView* list, QObject* parent = nullptr);

    void setShowViewer(ShowViewer show);
    // A viewer of this page is open.
    bool opening() const { return guard_; }

    // A tap on a view-once bubble: ignored in selection mode and when the
    // message may not be opened here.
    void tapped(const QString& clientMsgID);
    // Opens the message's media; a viewer failure is rethrown after the
    // guard and the secure-screen hold are released.
    static QCoro::Task<> open(QPointer<ChatOnce> self, openim::Message message);

private:
    bool mayOpen(const openim::Message& message);

    QPointer<QWidget> page_;
    ChatPageState& s_;
    ShowViewer show_;
    bool guard_ = false;
    QObject token_;
};

} // namespace kesh::ui::chat
