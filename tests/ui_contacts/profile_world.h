/*
 * Turns plain fields into the callbacks of a ProfileSource, so a test scripts one peer by setting
 * fields and reads back what the page did. The callbacks hold `this` and read the fields when they
 * run, so a field changed after source() shows in the next answer; only the pairs pointer is fixed
 * when source() runs. Requests that change something go through act() or append to the same list,
 * which keeps them in call order, and setting a remark or blocking also changes the field that
 * later reads answer from.
 */
#pragma once

// A profile page over a scripted world: what the IM client and the business
// API answer about one peer, and what the page asked of them.
#include <QStringList>

#include <memory>
#include <stdexcept>

#include "src/im/pairs/pairs_store.h"
#include "src/ui/contacts/profile_source.h"
#include "src/util/one_shot.h"

namespace kesh::test {

// Has to stay at one address and outlive the sources it made, because their callbacks point back
// into it.
struct ProfileWorld {
    QString me = QStringLiteral("alice");
    QString nickname = QStringLiteral("BOB");
    QString face;
    QString username = QStringLiteral("bob");
    // Zero or below means no uid: the answer is then an empty hash, not an entry holding 0.
    qint64 uid = 123456;
    bool pretty = false;
    std::optional<api::BotProfile> bot;
    bool isFriend = false;
    QString remark;
    bool blocked = false;
    bool hidden = false;
    api::PublicConfig config;
    QList<api::PublicPair> publicPairs;
    api::NudgeStatus nudgeStatus{true, {}, 0};
    // When set, the nudge status answer waits on it, so a test can look at the page while the
    // question is still open.
    std::optional<OneShot<bool>> holdNudgeStatus;
    // Makes act() throw; starting a call and opening the tone page do not look at it.
    bool actionFails = false;
    std::optional<QString> callError; // what starting a call answers
    QString toneLabel = QStringLiteral("Default");

    int loads = 0; // usersInfo asks, one per load
    int statusAsks = 0;
    QStringList actions;
    std::unique_ptr<im::Pairs> pairs;

    ui::contacts::ProfileSource source()
    {
        ui::contacts::ProfileSource s;
        s.me = [this] { return me; };
        s.config = [this] { return config; };
        s.usersInfo = [this](QStringList ids) -> QCoro::Task<QList<openim::UserInfo>> {
            ++loads;
            QList<openim::UserInfo> out;
            for (const QString& id : ids) {
                openim::UserInfo u;
                u.userID = id;
                // Compares with the literal "alice", not with `me`, so changing `me` does not move
                // the ALICE name to the new id.
                u.nickname = id == QStringLiteral("alice") ? QStringLiteral("ALICE") : nickname;
                u.faceURL = face;
                out << u;
            }
            co_return out;
        };
        s.usernames = [this](QStringList ids) -> QCoro::Task<QHash<QString, QString>> {
            QHash<QString, QString> out;
            // Only the first id gets a name, so the list must not be empty.
            if (!username.isEmpty())
                out.insert(ids.first(), username);
            co_return out;
        };
        s.uids = [this](QStringList ids) -> QCoro::Task<QHash<QString, qint64>> {
            QHash<QString, qint64> out;
            if (uid > 0)
                out.insert(ids.first(), uid);
            co_return out;
        };
        s.prettyUid = [this](const QString&) { return pretty; };
        s.botProfile = [this](QString) -> QCoro::Task<std::optional<api::BotProfile>> {
            const auto copy = bot;
            co_return copy;
        };
        s.checkFriend = [this](QStringList ids) -> QCoro::Task<QList<openim::FriendshipInfo>> {
            openim::FriendshipInfo f;
            f.userID = ids.first();
            f.result = isFriend ? 1 : 0;
            co_return QList<openim::FriendshipInfo>{f};
        };
        s.friendsInfo = [this](QStringList ids) -> QCoro::Task<QList<openim::FriendInfo>> {
            openim::FriendInfo f;
            f.userID = ids.first();
            // The record comes back even when isFriend is false; only checkFriend reflects that
            // flag.
            f.remark = remark;
            co_return QList<openim::FriendInfo>{f};
        };
        s.blacklist = [this]() -> QCoro::Task<QList<openim::BlacklistInfo>> {
            QList<openim::BlacklistInfo> out;
            if (blocked) {
                openim::BlacklistInfo b;
                b.userID = QStringLiteral("bob");
                out << b;
            }
            co_return out;
        };
        s.dmRule = [this](QString) -> QCoro::Task<api::DmRule> { co_return api::DmRule{false, hidden}; };
        s.publicPairs = [this](QString) -> QCoro::Task<QList<api::PublicPair>> {
            const auto copy = publicPairs;
            co_return copy;
        };
        s.addFriend = [this](QString id, QString message) { return act(QStringLiteral("add ") + id + ' ' + message); };
        s.setRemark = [this](QString id, QString text) {
            // A refused change keeps the old remark, though the refused text is still noted in
            // actions.
            remark = actionFails ? remark : text;
            return act(QStringLiteral("remark ") + id + ' ' + text);
        };
        s.block = [this](QString id) {
            // Fits a peer who is not blocked yet: success sets true, refusal leaves false.
            // Unblocking below is the mirror case.
            blocked = !actionFails;
            return act(QStringLiteral("block ") + id);
        };
        s.unblock = [this](QString id) {
            blocked = actionFails;
            return act(QStringLiteral("unblock ") + id);
        };
        s.deleteFriend = [this](QString id) { return act(QStringLiteral("delete ") + id); };
        s.report = [this](QJsonObject body) { return act(QStringLiteral("report ") + body.value("targetID").toString()); };
        s.nudge.status = [this](QString) -> QCoro::Task<api::NudgeStatus> {
            // Counted before the wait, so a held question is already visible in statusAsks. The
            // status itself is read after the wait, so a test may change it meanwhile.
            ++statusAsks;
            if (holdNudgeStatus) {
                auto waiting = holdNudgeStatus->wait();
                co_await std::move(waiting);
            }
            const auto copy = nudgeStatus;
            co_return copy;
        };
        s.nudge.send = [this](QString id) { return act(QStringLiteral("nudge ") + id); };
        s.calls.start = [this](QString id, QString kind) -> QCoro::Task<std::optional<QString>> {
            // A call that cannot start is told by the returned text, not by an exception.
            actions << QStringLiteral("call ") + id + ' ' + kind;
            const auto answer = callError;
            co_return answer;
        };
        s.calls.toneLabel = [this](QString) -> QCoro::Task<QString> {
            const QString label = toneLabel;
            co_return label;
        };
        s.calls.tonePage = [this](QString id) {
            actions << QStringLiteral("tones ") + id;
            return new QWidget;
        };
        s.pairs = pairs.get();
        return s;
    }

    // Pairs the page reads; set before source().
    im::Pairs& pairsStore(const api::PairsStatus& status)
    {
        // The loader keeps its own copy of the status, and set() also puts it in at once, so the
        // store has content before any load. A second call destroys the earlier store, which
        // sources already made still point to.
        pairs = std::make_unique<im::Pairs>([status]() -> QCoro::Task<api::PairsStatus> {
            const auto copy = status;
            co_return copy;
        });
        pairs->set(status);
        return *pairs;
    }

private:
    QCoro::Task<> act(QString what)
    {
        // Noted before the failure, so a refused request shows in actions too.
        actions << what;
        if (actionFails)
            throw std::runtime_error("refused by the server");
        co_return;
    }
};

} // namespace kesh::test
