#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/im/home/tab_prefs.h"
#include "src/ui/home/chats_source.h"
#include "src/ui/home/contacts_tab.h"
#include "src/square/square_me.h"

class QLabel;
class QStackedWidget;
class QHBoxLayout;
class QToolButton;

namespace kesh::ui {
class SplitView;
}

namespace kesh::ui::home {

class ChatsTab;
class TabBar;

enum class Conn { offline, connecting, syncing, failed, connected };

// What the frame reads and calls; fromIm() is the signed-in IM service.
struct HomeServices {
    ChatsSource chats;
    ContactsTab::Source contacts;
    Observable<int>* conn = nullptr;  // a Conn
    Observable<qint64>* unreadTotal = nullptr;
    Observable<qint64>* friendRequests = nullptr;
    Observable<qint64>* groupInvites = nullptr;
    kesh::home::TabPrefs* prefs = nullptr;
    std::function<QCoro::Task<>()> untilReady;
    kesh::home::TabPrefs::Fetch fetchPrefs;
    kesh::home::TabPrefs::Save savePrefs;
    // The square status and its reader (none: the square tab always shows).
    kesh::square::SquareMeValue* squareMe = nullptr;
    kesh::square::SquareMeFetch fetchSquareMe;
    // The square's video preloader: start(condition) arms a preload that runs
    // later when condition() then holds and gives its generation; stop(generation).
    std::function<int(std::function<bool()> condition)> startVideoPreload;
    std::function<void(int generation)> stopVideoPreload;
    // The compact stories header left of the chats tab's title (none: nothing there).
    std::function<QWidget*()> storiesHeader;
    // Installs the notifier's test of chats whose notifications hide sender
    // and text (the couple space's while locked or hidden).
    std::function<void(PrivateChatTest test)> setPrivateChatTest;
    // The me tab until its screens exist.
    std::function<QWidget*()> mePage;
    // Starts the frame's services (shortcut bindings, activity reports); the
    // result stops what stops with the frame.
    std::function<std::function<void()>(QWidget* frame)> startServices;
    // The tabs other than the chats are built once this is done (the first
    // frame), or when one is first shown or asked for; empty: with the page.
    std::function<QCoro::Task<>()> untilFirstFrame;
    // Set while the moments tab is the current tab (none: not told).
    Observable<bool>* momentsShown = nullptr;
    // The moments tab's header actions (menu and compose), shown while it is
    // the current tab (none: nothing there).
    std::function<QWidget*(QWidget* parent)> momentsActions;

    static HomeServices fromIm();
};

// The signed-in frame: the tab pages in a stack, the tab bar with badges, and
// the split view with the right pane from 900 pixels on.
class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(QString userID, HomeServices services, QWidget* parent = nullptr);
    ~HomePage() override;

    int tab() const { return tab_; }
    bool picked() const { return picked_; }
    // The only way the current tab changes.
    void setTab(int id, bool picked = true);
    // The tabs the bars offer, in order.
    QList<int> visibleTabs() const;
    bool wide() const { return wide_; }

    SplitView* split() const { return split_; }
    TabBar* tabBar() const { return tabBar_; }
    ChatsTab* chatsTab() const { return chats_; }
    // The tab's page, built now when it was not yet.
    QWidget* tabPage(int id);
    QString titleText() const;
    // The right header slot's width (tab 0: wider when contacts is hidden).
    int rightSlotWidth() const;
    // The left header slot's width in the wide layout.
    int leftSlotWidth() const;
    // The chats tab's count without the couple space's share, and the us tab's.
    qint64 chatsBadge() const;
    qint64 usBadge() const;
    // Whether the square's videos may be preloaded now.
    bool videoPreloadWanted() const;

    // Runs the start-tab rule (after a local load and after a server sync).
    void openStart();
    // The in-window shortcuts; true when the key was used.
    bool onKey(QKeyEvent* e);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* buildTab(int id);
    void ensureTab(int id);
    QCoro::Task<> buildOtherTabs();
    void onTabs();
    void onLifecycle();
    QCoro::Task<> loadCircle();
    void refreshBars();
    void refreshHeader();
    void placeHeaderActions();
    void fitWideSlots();
    QCoro::Task<> syncAccount();

    QString userID_;
    HomeServices s_;
    int tab_ = 0;
    bool picked_ = false;
    bool wide_ = false;
    SplitView* split_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* momentsActions_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* storiesHeader_ = nullptr;
    QWidget* leftSlot_ = nullptr;
    QHBoxLayout* leftLay_ = nullptr;
    QToolButton* addFriend_ = nullptr;
    int placedWide_ = -1;  // the layout the header's actions were placed for
    QWidget* rightSlot_ = nullptr;
    QHBoxLayout* rightLay_ = nullptr;
    QToolButton* usAdd_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    TabBar* tabBar_ = nullptr;
    QWidget* spinner_ = nullptr;
    ChatsTab* chats_ = nullptr;
    QList<bool> built_;  // by tab id: the page is in the stack, not its stand-in
    std::function<void()> stopServices_;
    int preloadGen_ = 0;
};

} // namespace kesh::ui::home
