#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/user_records.h"
#include "src/api/bots/bot_records.h"
#include "src/api/pairs/pair_records.h"
#include "src/api/public_config.h"
#include "src/api/users/user_records.h"

namespace kesh::im {
class Pairs;
}

namespace kesh::ui::contacts {

// What the nudge flow asks of the business API.
struct NudgeCalls {
    std::function<QCoro::Task<api::NudgeStatus>(QString userID)> status;
    std::function<QCoro::Task<>(QString userID)> send;

    static NudgeCalls fromIm();
};

// What the call rows ask of the call service; empty parts: no call rows.
struct CallCalls {
    // Starts a "voice" or "video" call; gives an error text when it could not.
    std::function<QCoro::Task<std::optional<QString>>(QString userID, QString kind)> start;
    // The name of the friend's ringtone, once the call preferences have loaded.
    std::function<QCoro::Task<QString>(QString userID)> toneLabel;
    // The page choosing the friend's ringtone.
    std::function<QWidget*(QString userID)> tonePage;

    static CallCalls fromCalls();
};

// Everything the profile page reads and changes: the IM client's user and
// friendship managers, the business API and the signed-in account's pairs.
struct ProfileSource {
    std::function<QString()> me;
    std::function<QCoro::Task<>()> untilReady;
    std::function<api::PublicConfig()> config;

    std::function<QCoro::Task<QList<openim::UserInfo>>(QStringList userIDs)> usersInfo;
    std::function<QCoro::Task<QHash<QString, QString>>(QStringList userIDs)> usernames;
    std::function<QCoro::Task<QHash<QString, qint64>>(QStringList userIDs)> uids;
    std::function<bool(const QString& userID)> prettyUid;
    std::function<QCoro::Task<std::optional<api::BotProfile>>(QString userID)> botProfile;
    std::function<QCoro::Task<QList<openim::FriendshipInfo>>(QStringList userIDs)> checkFriend;
    std::function<QCoro::Task<QList<openim::FriendInfo>>(QStringList userIDs)> friendsInfo;
    std::function<QCoro::Task<QList<openim::BlacklistInfo>>()> blacklist;
    std::function<QCoro::Task<api::DmRule>(QString userID)> dmRule;
    std::function<QCoro::Task<QList<api::PublicPair>>(QString userID)> publicPairs;

    std::function<QCoro::Task<>(QString userID, QString message)> addFriend;
    std::function<QCoro::Task<>(QString userID, QString remark)> setRemark;
    std::function<QCoro::Task<>(QString userID)> block;
    std::function<QCoro::Task<>(QString userID)> unblock;
    std::function<QCoro::Task<>(QString userID)> deleteFriend;
    std::function<QCoro::Task<>(QJsonObject body)> report;
    NudgeCalls nudge;
    CallCalls calls;

    // The account's pairs; none: no pair marks and no pair section.
    im::Pairs* pairs = nullptr;

    static ProfileSource fromIm();
};

} // namespace kesh::ui::contacts
