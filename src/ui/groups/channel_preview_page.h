#pragma once

#include <QJsonObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/channels/channel_records.h"
#include "src/ui/groups/channel_open.h"

class QPushButton;

namespace kesh::ui::groups {

struct ChannelPreviewDeps {
    // The card of a public name; nothing when the server knows none.
    std::function<QCoro::Task<std::optional<api::ChannelCard>>(QString username)> byName;
    // The recent posts as IM messages, in the server's order.
    std::function<QCoro::Task<QList<QJsonObject>>(QString username)> posts;
    std::function<QCoro::Task<>(QString channelID)> subscribe;
    ChannelOpen open;

    static ChannelPreviewDeps fromIm(im::Im* im);
};

// A public channel by its username before subscribing: picture, name,
// subscribers, introduction and recent posts; subscribes and opens the chat.
class ChannelPreviewPage : public QWidget {
    Q_OBJECT
public:
    ChannelPreviewPage(QString username, ChannelPreviewDeps deps, QWidget* parent = nullptr);

    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    const std::optional<api::ChannelCard>& card() const { return card_; }
    // Newest first.
    const QList<QJsonObject>& posts() const { return posts_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> subscribe();
    void rebuild();
    void setBusy(bool busy);

    QString username_;
    ChannelPreviewDeps deps_;
    std::optional<api::ChannelCard> card_;
    QList<QJsonObject> posts_;
    bool loaded_ = false;
    bool busy_ = false;
    bool failed_ = false;
    QWidget* body_ = nullptr;
    QPushButton* action_ = nullptr;
};

} // namespace kesh::ui::groups
