#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/home/tab_prefs.h"
#include "src/im/us/us_lock.h"
#include "src/im/us/us_members.h"
#include "src/api/couple/circle_records.h"
#include "src/util/observable.h"

namespace kesh::im {
class Pairs;
}

namespace kesh::ui::home {

using PrivateChatTest = std::function<bool(const QString& conversationID, const std::optional<QString>& peer)>;

// What the frame and the chats tab read of the couple space: its circle, the
// pair partners, the tab layout and the lock. Without a lock the space is
// never locked or hidden.
struct UsSpace {
    Observable<QList<kesh::api::CircleGroup>>* groups = nullptr;
    kesh::im::UsLock* lock = nullptr;
    kesh::im::Pairs* pairs = nullptr;
    kesh::home::TabPrefs* prefs = nullptr;
    // Loads the circle and the lock state of the signed-in user.
    std::function<QCoro::Task<>()> loadCircle;

    kesh::im::UsMembers members() const;
    // The space stands apart from the chat list: its tab is shown, or its lock is on.
    bool active() const;
    // Its tab is offered and the lock is not in hidden mode (false while unwired).
    bool shown() const;
    bool hiddenMode() const;
    bool lockOn() const;
    bool locked() const;

    // Whether a chat (conversation id, one-to-one peer) belongs to the space
    // while it is locked or hidden; stays valid when the lock or the partners go.
    PrivateChatTest privateChatTest() const;

    // Calls fn on every change of the circle, the partners, the layout, the
    // lock state or the unlocked flag, while context lives.
    void listen(QObject* context, std::function<void()> fn) const;

    static UsSpace fromIm();
};

// Puts a chat into the couple space's circle; installed by the couple space.
using MoveToUsFlow = std::function<QCoro::Task<>(QWidget* context, QString conversationID)>;
MoveToUsFlow& moveToUsFlow();

// Requests to show the couple-space tab: every change is one.
Observable<int>& usOpenRequests();
void openUsTab();

// How the us tab draws its count.
struct UsBadgeLook {
    enum class Kind { none, dot, count } kind = Kind::none;
    QString text;
    bool operator==(const UsBadgeLook&) const = default;
};
UsBadgeLook usBadgeLook(qint64 count, bool hiddenMode, bool locked);

} // namespace kesh::ui::home
