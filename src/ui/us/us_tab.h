#pragma once

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "openim/client/conversation_records.h"
#include "src/ui/home/us_space.h"
#include "src/ui/us/pair_flows.h"
#include "src/ui/us/peer_name.h"
#include "src/ui/us/us_rows.h"
#include "src/util/observable.h"

class QLabel;
class QListView;
class QPushButton;

namespace kesh::im {
class CircleStore;
class Streaks;
class UsLock;
}

namespace kesh::ui::us {

class PinField;

// The unlock screen of a locked couple space: a PIN, an error line, unlock
// and "forgot". Unlocking shows the space's content in its place.
class UsUnlock : public QWidget {
    Q_OBJECT
public:
    explicit UsUnlock(im::UsLock* lock, QWidget* parent = nullptr);

    bool checking() const { return checking_; }
    QString error() const;
    QCoro::Task<> unlock();

private:
    im::UsLock* lock_;
    PinField* field_;
    QLabel* error_;
    QPushButton* button_;
    bool checking_ = false;
};

// What the couple-space tab reads and calls.
struct UsTabSource {
    home::UsSpace us;
    im::CircleStore* circle = nullptr;
    Observable<QList<openim::ConversationInfo>>* conversations = nullptr;
    Observable<std::optional<QString>>* userID = nullptr;
    im::Streaks* streaks = nullptr;
    PairActions actions;
    // Names of peers without a chat to name them.
    PeerNameSource names;

    static UsTabSource fromIm();
};

// The couple-space tab's body: the unlock screen while locked, else one
// painted list of the pairs with their invitations and the circle's groups
// of chats.
class UsTab : public QWidget {
    Q_OBJECT
public:
    explicit UsTab(UsTabSource source = UsTabSource::fromIm(), QWidget* parent = nullptr);

    bool showsUnlock() const;
    void rebuild();
    // The rows while unlocked; null while locked.
    QListView* rows() const;
    // The row with that key ("pairsHeader", "pair-<peer>", "incoming-<peer>",
    // "outgoing-<peer>", "group-<id>", "chat-<conversation>", "invitePair",
    // "usAdd", "pairsEmpty", "circleEmpty"...); invalid when absent.
    QModelIndex rowOf(const QString& key) const;
    // That row's entry, valid until the next rebuild; null when absent.
    const UsRowEntry* entryOf(const QString& key) const;

private:
    void queueRebuild();
    void makeList();
    void addPairs(QList<UsRowEntry>& rows, const QList<openim::ConversationInfo>& chats);
    void addCircle(QList<UsRowEntry>& rows, const QList<openim::ConversationInfo>& chats, QList<openim::ConversationInfo>& circleChats);
    PeerLook lookOf(const QString& peer, const openim::ConversationInfo* chat);
    QCoro::Task<> loadName(QString peer);
    std::optional<api::CircleGroup> groupNamed(const QString& id) const;
    std::optional<openim::ConversationInfo> chatOf(const QString& conversationID) const;
    // A tap on a row, or on one of its buttons.
    void tapped(const QModelIndex& index, const QString& button);
    // A secondary click or a long press at a point of the list.
    void rowMenu(QPoint pos);
    void headerMenu(const QString& key, QPoint at);
    void groupMenu(QPoint at, std::optional<api::CircleGroup> group);
    void openPairPage(const QString& peer);
    // Views of the space opened from the tab; they close when the lock engages.
    void opened(QWidget* page, const QString& conversationID = {});
    void showSpaceChat(const openim::ConversationInfo& conversation);
    void closeOpened();
    QCoro::Task<> groupAction(QString action, QString groupID, QString name);
    QCoro::Task<> chatMenu(QString conversationID, QPoint at, bool atPoint);

    UsTabSource src_;
    QList<QPointer<QWidget>> openedPages_;
    QStringList openedChats_;
    QWidget* body_ = nullptr;
    QPointer<QListView> list_;
    UsRowsModel* model_ = nullptr;
    QList<api::CircleGroup> groups_;
    // Names found for peers without a named chat, and the peers asked about.
    QHash<QString, PeerLook> looks_;
    QSet<QString> asked_;
    bool queued_ = false;
};

// Puts a conversation into the circle (moving: it is in a group already and
// goes to another).
QCoro::Task<> moveToUs(QWidget* context, im::CircleStore* circle, QString conversationID, bool moving = false);
// Picks a conversation outside the couple space and moves it in.
QCoro::Task<> openUsAdd(QWidget* context, UsTabSource source);

// Installs the "usTab" page and the couple space's add and move flows.
void installUsTab();

} // namespace kesh::ui::us
