#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace kesh::ui::message {
class TimelineView;
}

namespace kesh::ui::chat {

class ChatPageState;

// The user's profile page; until the profile screens are built it is the
// page registry's "userProfile" entry (a stand-in page).
void openUserProfile(QWidget* context, const QString& userID);

// The row taps that open something outside the timeline: links in texts,
// link-preview cards and bot messages (through the one link opener), a
// location in the map application, a call record's redial, a contact card, a
// sender's avatar or a forwarded-from line on the profile page or the channel,
// and a channel's avatar on the chat's information page.
class ChatRowTaps : public QObject {
    Q_OBJECT
public:
    // openInfo: the chat's information page (a hook of the group screens).
    ChatRowTaps(QWidget* page, ChatPageState& state, message::TimelineView* list,
                std::function<bool()> asChannel, std::function<void()> openInfo, QObject* parent = nullptr);

private:
    void openLocation(const QString& clientMsgID);
    void tapAvatar(const QString& clientMsgID);
    void tapForward(const QString& clientMsgID);

    QPointer<QWidget> page_;
    ChatPageState& s_;
    std::function<bool()> asChannel_;
    std::function<void()> openInfo_;
};

} // namespace kesh::ui::chat
