#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "openim/client/group_records.h"
#include "src/api/bots/bot_records.h"

class QLineEdit;
class QVBoxLayout;

namespace kesh::ui::groups {
class PersonListView;
}

namespace kesh::ui::contacts {

// The documentation address of a square answer, only when it is an http or
// https address (anything else gets no button).
QUrl botDocsUrl(const QString& docs);

// The directory of public bots, with the bot helper on top and my own bots.
class BotSquarePage : public QWidget {
    Q_OBJECT
public:
    explicit BotSquarePage(QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    const api::BotList& square() const { return square_; }
    const QList<api::SquareBot>& mine() const { return mine_; }
    QCoro::Task<> loadSquare();
    QCoro::Task<> loadMine();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void rebuild();
    void open(QWidget* page);

    api::BotList square_;
    QList<api::SquareBot> mine_;
    bool loading_ = true;
    bool hidden_ = false;
    QString query_;
    QLineEdit* search_ = nullptr;
    QWidget* body_ = nullptr;
};

// Adds a bot, known by its username, to one of my groups or to a channel I
// own; the start parameter goes with the request to a group.
class BotAddToChatPage : public QWidget {
    Q_OBJECT
public:
    BotAddToChatPage(QString username, QString start, QWidget* parent = nullptr);

    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    groups::PersonListView* list() const { return list_; }
    QCoro::Task<> load();
    QCoro::Task<> add(int row);

private:
    void rebuild();

    QString username_;
    QString start_;
    QList<openim::GroupInfo> groups_;
    QList<openim::GroupInfo> shown_;
    QList<bool> channel_;
    QString filter_;
    bool loaded_ = false;
    bool busy_ = false;
    QWidget* spinner_ = nullptr;
    QWidget* none_ = nullptr;
    groups::PersonListView* list_ = nullptr;
};

} // namespace kesh::ui::contacts
