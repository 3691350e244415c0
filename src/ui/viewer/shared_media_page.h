#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/search/msg_pager.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

namespace kesh::api {
class BizApi;
}
namespace kesh::ui {
class BarTabs;
}

// What was shared in one conversation, by kind: pictures and videos, files,
// links and voice messages, from the business server's message search.
namespace kesh::ui::viewer {

class ThumbCache;

// The rows of one tab: the pager's messages, newest first.
class SharedRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { MessageRole = Qt::UserRole + 1, IdRole };
    explicit SharedRowsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    // Follows the pager: appended hits are inserted, anything else resets.
    void follow(const im::search::MsgPager& pager);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const openim::Message& message(int row) const { return rows_[row]; }

private:
    QList<openim::Message> rows_;
};

// One page of a kind's search from a cursor (0: the newest).
using SharedSearch = std::function<QCoro::Task<im::search::SearchPage>(QString kind, qint64 cursor)>;
// The business server's search of one conversation, 60 rows a page.
SharedSearch bizSharedSearch(api::BizApi* biz, QString conversationID);

class SharedKindTab : public QWidget {
    Q_OBJECT
public:
    // kind: "media", "file", "link" or "voice".
    SharedKindTab(QString kind, QString conversationID, std::optional<QString> groupID,
                  std::optional<QString> userID, SharedSearch search, QString selfID, QWidget* parent = nullptr);
    ~SharedKindTab() override;

    const QString& kind() const { return kind_; }
    // Created on first use.
    im::search::MsgPager* pager();
    QListView* list() const { return list_; }
    SharedRowsModel* model() const { return model_; }
    // The centred status (spinner, retry or the empty text) while no row is shown.
    QWidget* status() const { return status_; }
    QLabel* emptyLabel() const { return empty_; }
    QWidget* footer() const { return footer_; }

    // Shows the message in its chat: opens the chat, then asks it to jump there.
    void view(const openim::Message& message);
    // Opens the gallery on a media message of the tab.
    void openGallery(const openim::Message& message);
    // The one-entry menu of a media cell.
    QCoro::Task<> viewMenu(openim::Message message);
    // Runs the row's own action: opens a link or a file, plays a voice message.
    void activate(const openim::Message& message);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void rebuild();
    void onScroll(int value);

    QString kind_;
    QString conversationID_;
    std::optional<QString> groupID_;
    std::optional<QString> userID_;
    SharedSearch search_;
    QString selfID_;
    QPointer<im::search::MsgPager> pager_;
    bool started_ = false;

    QStackedLayout* stack_ = nullptr;
    QWidget* status_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* body_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* footerSpinner_ = nullptr;
    QPushButton* footerRetry_ = nullptr;
    SharedRowsModel* model_ = nullptr;
    ThumbCache* thumbs_ = nullptr;
};

class SharedMediaPage : public QWidget {
    Q_OBJECT
public:
    // conversationID: "sg_" + group for groups and channels, "si_" + both users
    // for one-to-one chats; groupID or userID names the chat to open.
    SharedMediaPage(QString conversationID, std::optional<QString> groupID, std::optional<QString> userID,
                    api::BizApi* biz, QString selfID = {}, QWidget* parent = nullptr);
    SharedMediaPage(QString conversationID, std::optional<QString> groupID, std::optional<QString> userID,
                    SharedSearch search, QString selfID = {}, QWidget* parent = nullptr);

    SharedKindTab* tab(int index) const { return tabs_.value(index); }
    void setCurrentTab(int index);

private:
    QList<SharedKindTab*> tabs_;
    QStackedLayout* stack_ = nullptr;
    BarTabs* bar_ = nullptr;
};

// The four kinds in tab order.
const QStringList& sharedKinds();

} // namespace kesh::ui::viewer
