#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/ui/contacts/profile_source.h"

class QScrollArea;
class QVBoxLayout;

namespace kesh::ui::contacts {

class ProfileRow;

// One user's page: who the user is and every action on the relation. Which
// sections show follows from five facts gathered at load: me, a bot, a
// friend, blocked by me, hiding the profile from non-friends.
class UserProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit UserProfilePage(QString userID, ProfileSource source = ProfileSource::fromIm(), QWidget* parent = nullptr);

    const QString& userID() const { return userID_; }
    // Gathers the facts and rebuilds; failures keep what was already known.
    QCoro::Task<> load();

    bool loaded() const { return loaded_; }
    bool isMe() const;
    bool isBot() const { return bot_.has_value(); }
    bool isFriend() const { return friend_; }
    bool blocked() const { return blocked_; }
    bool hidden() const { return hidden_; }
    bool nudging() const { return nudging_; }
    // The remark when set, else the nickname.
    QString name() const;

    // The actions behind the rows, each as a tap runs it.
    QCoro::Task<> addFriend();
    QCoro::Task<> setRemark();
    QCoro::Task<> toggleBlock();
    QCoro::Task<> deleteFriend();
    QCoro::Task<> nudge();
    QCoro::Task<> report();
    QCoro::Task<> call(QString kind);
    QCoro::Task<> chooseRingtone();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool detailsVisible() const { return friend_ || !hidden_; }
    bool mayAddFriend() const { return !friend_ && !blocked_ && !hidden_; }
    bool pairEligible() const;
    QString remark() const;
    QString nickname() const;

    void rebuild();
    QCoro::Task<> showRingtone(QPointer<ProfileRow> row);
    void addHead(QVBoxLayout* col, QWidget* body);
    void addActions(QVBoxLayout* col, QWidget* body);
    QWidget* pairSection(QWidget* parent);
    // Runs a relation action: its success toast, then a reload; a failure is toasted.
    QCoro::Task<> act(std::function<QCoro::Task<>()> action, QString success);

    QString userID_;
    ProfileSource s_;
    std::optional<openim::UserInfo> info_;
    QString username_;
    qint64 uid_ = 0;
    std::optional<api::BotProfile> bot_;
    std::optional<openim::FriendInfo> friendInfo_;
    bool friend_ = false;
    bool blocked_ = false;
    bool hidden_ = false;
    bool loaded_ = false;
    bool nudging_ = false;
    QScrollArea* scroll_;
    QPointer<QWidget> body_;
};

// The page factory's "userProfile" entry (argument "userID").
void installContactsPages();

} // namespace kesh::ui::contacts
