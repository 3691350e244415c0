#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/im/folders/chat_folder.h"
#include "src/ui/home/chats_source.h"
#include "src/ui/home/tile_facts.h"
#include "src/ui/home/tile_menu.h"

class QLineEdit;
class QListView;
class QStackedWidget;
class QLabel;
class QTimer;

namespace kesh::ui::home {

class ChatTileDelegate;
class PullRefresh;
class FolderTabs;

// The chats tab: search, folder tabs and the painted list of conversations.
class ChatsTab : public QWidget {
    Q_OBJECT
public:
    explicit ChatsTab(ChatsSource source, QWidget* parent = nullptr);
    ~ChatsTab() override;

    kesh::home::ChatListModel* model() const { return model_; }
    QListView* list() const { return list_; }
    QLineEdit* search() const { return search_; }
    PullRefresh* pull() const { return pull_; }
    // Which of "list", "noMatch", "folderEmpty", "noChats" shows.
    QString shownView() const;

    // Time now for the tiles' labels; tests fix it.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }
    // Opens the tile menu of a row; at is a global position (none: as a sheet).
    void openMenu(int row, std::optional<QPoint> at);
    // The entries the menu of a row offers.
    QList<TileMenuEntry> menuEntries(int row) const;
    // Runs a menu choice for the conversation.
    QCoro::Task<> act(QString value, openim::ConversationInfo conversation);

    // The folder tab menu's values for a tab (none: the all-chats tab).
    QStringList folderMenuValues(const std::optional<QString>& folderID) const;
    QCoro::Task<> folderAct(QString value, std::optional<QString> folderID);

    // Enter in the search field: a PIN there opens a hidden couple space.
    QCoro::Task<> submitted(QString text);

    // The search field's focus handle for the home page's shortcut.
    void focusSearch();

protected:
    // Down in the search field enters the list; Enter on a row opens it; Up on
    // the first row goes back to the search field.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void repaintRows();

private:
    void rebuild();
    void onChats();
    void openRow(const QModelIndex& ix);
    void focusListAfterPaneClosed();
    void openFolderMenu(std::optional<QString> folderID, QPoint at);
    kesh::home::Conversations visibleInFolder(const kesh::folders::ChatFolder& folder) const;
    QCoro::Task<> refreshReads();
    TileInputs inputsFor(const openim::ConversationInfo& c) const;
    std::optional<kesh::folders::ChatFolder> selectedFolder() const;

    ChatsSource src_;
    kesh::home::ChatListModel* model_;
    ChatTileDelegate* delegate_;
    QLineEdit* search_;
    FolderTabs* folders_;
    QStackedWidget* stack_;
    QListView* list_;
    QLabel* noMatch_;
    QWidget* folderEmpty_;
    QWidget* storiesBox_ = nullptr;
    QLabel* folderEmptyText_;
    QWidget* noChats_;
    PullRefresh* pull_ = nullptr;
    QTimer* debounce_;
    QTimer* periodic_;
    QString readsSignature_;
    QString selectedChat_;
    std::function<QDateTime()> now_;
};

} // namespace kesh::ui::home
