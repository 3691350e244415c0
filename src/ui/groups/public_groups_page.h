#pragma once

#include <QJsonObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace kesh::im {
class Im;
}

namespace kesh::ui::groups {

class PersonListView;

struct PublicGroupsDeps {
    std::function<QCoro::Task<QList<QJsonObject>>(QString query)> search;
    std::function<QCoro::Task<>()> untilReady;
    std::function<QCoro::Task<>(QString groupID)> joinGroup;
    std::function<QCoro::Task<>(QWidget* context, QString groupID)> openChat;
    // The channel directory tab; empty: no tabs.
    std::function<QWidget*()> channelDirectory;

    static PublicGroupsDeps fromIm(im::Im* im);
};

// Searches the public groups and joins one; the channel directory is its second tab.
class PublicGroupsPage : public QWidget {
    Q_OBJECT
public:
    explicit PublicGroupsPage(PublicGroupsDeps deps, QWidget* parent = nullptr);

private:
    QCoro::Task<> load();
    QCoro::Task<> join(QJsonObject entry);
    void show();

    PublicGroupsDeps deps_;
    QList<QJsonObject> entries_;
    QString query_;
    bool loading_ = true;
    QLineEdit* search_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* none_ = nullptr;
    PersonListView* list_ = nullptr;
};

} // namespace kesh::ui::groups
