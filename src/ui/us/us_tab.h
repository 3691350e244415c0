#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "openim/client/conversation_records.h"
#include "src/ui/home/us_space.h"
#include "src/ui/us/pair_flows.h"
#include "src/ui/us/peer_name.h"
#include "src/util/observable.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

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

// The couple-space tab's body: the unlock screen while locked, else the pairs
// with their invitations and the circle's groups of chats.
class UsTab : public QWidget {
    Q_OBJECT
public:
    explicit UsTab(UsTabSource source = UsTabSource::fromIm(), QWidget* parent = nullptr);

    bool showsUnlock() const;
    void rebuild();

private:
    void addPairs(QVBoxLayout* column, QWidget* content);
    void addCircle(QVBoxLayout* column, QWidget* content);
    void groupMenu(QWidget* anchor, const api::CircleGroup* group);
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
