#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/group_records.h"
#include "src/api/channels/channel_records.h"

class QVBoxLayout;

namespace kesh::im {
class Im;
}

namespace kesh::ui {

struct ConfirmOptions;
class PageHeader;
}

namespace kesh::ui::groups {

struct ChannelInfoRows;

// Where the channel information page reads and changes a channel.
struct ChannelInfoDeps {
    std::function<QCoro::Task<>()> untilReady;
    std::function<QCoro::Task<std::optional<openim::GroupInfo>>(QString groupID)> group;
    std::function<QCoro::Task<openim::ConversationInfo>(QString groupID)> conversation;
    std::function<QCoro::Task<api::ChannelInfo>(QString groupID)> info;
    std::function<QCoro::Task<QList<api::ChannelInviteRequest>>(QString groupID)> requests;
    // The IM service behind the actions; tests of the rows leave it empty.
    im::Im* im = nullptr;

    // Pages opened from the management rows; empty: the row is hidden.
    std::function<QWidget*(QString groupID, qint64 role)> members;
    std::function<QWidget*(QString groupID, qint64 role)> admins;
    std::function<QWidget*(QString groupID)> scheduled;
    std::function<QWidget*(QString conversationID, QString groupID)> sharedMedia;
    // Friends to invite, none of exclude; empty when cancelled.
    std::function<QCoro::Task<QStringList>(QWidget* context, QStringList exclude)> pickFriends;

    static ChannelInfoDeps fromIm(im::Im* im);
};

// One channel for any member, and where its administrators and owner run it.
class ChannelInfoPage : public QWidget {
    Q_OBJECT
public:
    ChannelInfoPage(QString groupID, ChannelInfoDeps deps, QWidget* parent = nullptr);

    bool loaded() const { return loaded_; }
    const std::optional<api::ChannelInfo>& info() const { return info_; }
    const std::optional<openim::GroupInfo>& group() const { return group_; }
    // Loads again; the shown values stay until the new ones arrive.
    void reload();

private:
    QCoro::Task<> load();
    void rebuild();
    void addManageSection(QVBoxLayout* rows, const ChannelInfoRows& shown, QWidget* content);
    QString link() const;
    QString conversationID() const;

    // Every change but leave, dissolve, invite, copy and share.
    void act(QCoro::Task<> action, QString successText = {});
    void begin(QCoro::Task<> flow);
    QCoro::Task<> editName();
    QCoro::Task<> editIntro();
    QCoro::Task<> editPicture();
    QCoro::Task<> editUsername();
    QCoro::Task<> setPublic(bool on);
    QCoro::Task<> addBot();
    QCoro::Task<> invite();
    QCoro::Task<> leave();
    QCoro::Task<> dissolve();
    // Asks (a destructive choice), runs act, then leaves the channel's pages; a failure is toasted.
    QCoro::Task<> askThenLeave(QString question, ConfirmOptions options, std::function<QCoro::Task<>()> act);
    QCoro::Task<> openAndReload(QWidget* page);
    void setNotify(bool on);
    void update(const char* key, bool on);
    void copyLink();
    void report();
    void leftChannel();

    QString groupID_;
    ChannelInfoDeps deps_;
    std::optional<openim::GroupInfo> group_;
    std::optional<openim::ConversationInfo> conversation_;
    std::optional<api::ChannelInfo> info_;
    QList<api::ChannelInviteRequest> requests_;
    bool loaded_ = false;
    PageHeader* header_ = nullptr;
    QWidget* body_ = nullptr;
};

} // namespace kesh::ui::groups
