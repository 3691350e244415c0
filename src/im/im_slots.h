#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "openim/client/message_records.h"

namespace kesh::api {
class BizApi;
}
namespace kesh::bots {
class BotPeers;
}

namespace kesh::im {

class Pairs;
class Streaks;
class LiveShares;
class LiveReporter;

// A per-account store that Im attaches when a session becomes ready and
// detaches (or resets) when the session is paused.
class AccountStore {
public:
    virtual ~AccountStore() = default;
    virtual void attach(const QString& userID) = 0;
    virtual void detach() = 0;
};

// The per-account stores Im owns, in the order they are attached. A slot
// left empty does nothing.
struct AccountStores {
    std::shared_ptr<AccountStore> channelBook;   // started at login
    std::shared_ptr<AccountStore> burn;
    std::shared_ptr<AccountStore> pairs;
    std::shared_ptr<AccountStore> streaks;
    std::shared_ptr<AccountStore> live;          // attached at login, reset at pause
    std::shared_ptr<AccountStore> liveReporter;  // started at login, stopped at pause
    std::shared_ptr<AccountStore> bots;          // profile cache, emptied at pause
};

// The stores behind the slots, for the screens: owned by the slots, set when
// they are installed; none before.
struct StoreRefs {
    bots::BotPeers* bots = nullptr;
    Pairs* pairs = nullptr;
    Streaks* streaks = nullptr;
    LiveShares* live = nullptr;
    LiveReporter* liveReporter = nullptr;
};

// What the call services get at login.
struct CallContext {
    std::function<api::BizApi&()> biz;
    std::function<std::optional<QString>()> userID;
    std::function<QString()> deviceID;
};

// Operations and readers of later features that Im asks. Each is empty until
// its feature fills it; an empty one does nothing (readers: find nothing).
struct ImHooks {
    // Readers of received messages.
    std::function<std::optional<QString>(const openim::Message&)> typingActionOf;
    std::function<QString(const QString& action, const std::optional<QString>& nickname)> typingLabel;
    std::function<bool(const openim::Message&)> isCoupleTip;
    std::function<bool(const openim::Message&)> isLiveTip;
    // Readers of business notices (the notice as it arrived).
    std::function<bool(const QString& notice)> isPairsNotice;
    std::function<std::optional<QString>(const QString& notice)> parseMomentsNotice;

    // Burn-after-reading.
    std::function<void(const openim::Message&)> burnNoteMessage;
    std::function<void(const QList<openim::ReadReceiptInfo>&)> burnOnReceipts;

    // Store steps of a login, a received tip and a return to the foreground.
    std::function<void()> pairsLoad;
    std::function<void()> streaksLoad;
    std::function<void()> liveRefresh;
    std::function<void(bool foreground)> liveReporterForeground;

    // Calls: dependencies and restore at login (one-to-one, group, call push),
    // and the "kesh.call" / "kesh.gcall" notices with their "data" object.
    std::function<void(const CallContext&)> callsLogin;
    std::function<void()> callsLogout; // before signing out
    std::function<void(const QJsonObject& data)> callNotice;
    std::function<void(const QJsonObject& data)> gcallNotice;

    // The application lock's removal.
    std::function<QCoro::Task<>()> removeAppLock;

    // Warms one media file into the download cache (voice by its file name);
    // none: the download cache itself.
    std::function<QCoro::Task<>(QString url, QString fileName)> download;
};

} // namespace kesh::im
