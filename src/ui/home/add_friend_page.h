#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/users/user_records.h"
#include "src/api/channels/channel_records.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kesh::ui::home {

// Finds one user by e-mail, phone, user number or user name, or a public
// channel by name.
class AddFriendPage : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::function<QCoro::Task<std::optional<api::PublicUser>>(QString query)> lookup;
        std::function<QCoro::Task<std::optional<api::PublicUser>>(QString ref)> resolve;
        std::function<QCoro::Task<std::optional<api::ChannelCard>>(QString name)> channelByName;
        std::function<QString()> me;
        static Services fromIm();
    };
    explicit AddFriendPage(Services services, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    const std::optional<api::PublicUser>& user() const { return user_; }
    const std::optional<api::ChannelCard>& channel() const { return channel_; }
    QString notFoundText() const;
    bool searching() const { return running_ > 0; }

    // One search; a search started later wins over this one.
    QCoro::Task<> search();

private:
    void refresh();

    Services s_;
    QLineEdit* field_;
    QPushButton* go_;
    QLabel* notFound_;
    QWidget* userRow_;
    QLabel* userName_;
    QLabel* userHandle_;
    QWidget* channelRow_;
    QLabel* channelName_;
    std::optional<api::PublicUser> user_;
    std::optional<api::ChannelCard> channel_;
    bool searched_ = false;
    QString notFoundKey_;
    int running_ = 0;
    quint64 generation_ = 0;
};

// The page factory's entry for "addFriend".
void installAddFriendPage();

// A tap on a channel row: the chat of a subscribed channel, else its preview
// by its public name; a card with neither opens nothing.
void openChannelCard(QWidget* context, const api::ChannelCard& card);

} // namespace kesh::ui::home
