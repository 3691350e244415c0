#pragma once

#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/pairs/pair_records.h"

class QWidget;

namespace kesh::im {
class Pairs;
}

namespace kesh::ui::us {

// The pair requests of the business API and the account's pair store.
struct PairActions {
    std::function<QCoro::Task<>(QString to, QString kind, bool isPublic, QString since)> invite;
    std::function<QCoro::Task<>(QString to)> cancel;
    std::function<QCoro::Task<>(QString from, bool isPublic)> accept;
    std::function<QCoro::Task<>(QString from)> decline;
    std::function<QCoro::Task<>(QString peer)> agree;
    std::function<QCoro::Task<>(QString peer)> reject;
    std::function<QCoro::Task<>(QString peer, QString kind, QString since)> propose;
    std::function<QCoro::Task<>(QString peer, bool isPublic)> setPublic;
    std::function<QCoro::Task<>(QString peer)> end;
    im::Pairs* pairs = nullptr;

    static PairActions fromIm();
};

// What the invitation sheet gives.
struct PairInviteChoice {
    QString kind = QStringLiteral("couple");
    bool isPublic = false;
    QString since; // YYYY-MM-DD, empty for today
};

// The five kinds, in the order every picker lists them.
const QStringList& pairKinds();

// Runs one pair action: toasts ok (when given) or the failure's text while
// the context is shown, then reloads the pairs whatever happened.
QCoro::Task<bool> pairCall(QWidget* context, PairActions actions, std::function<QCoro::Task<>()> action, QString ok = {});

// A start day picked between 1970-01-01 and today (current, or today when it
// is not a day or lies ahead); nothing when dismissed.
QCoro::Task<std::optional<QString>> pickAnniversary(QWidget* context, QString current, QDate today = QDate::currentDate());

// The sheet choosing the kind, the public flag and the start day of an invitation.
QCoro::Task<std::optional<PairInviteChoice>> pairInviteSheet(QWidget* context, QString name);

QCoro::Task<> invitePair(QWidget* context, PairActions actions, QString userID, QString name);
// Picks a friend not yet paired with me, then invites them.
QCoro::Task<> invitePairPick(QWidget* context, PairActions actions);
QCoro::Task<> cancelPairInvite(QWidget* context, PairActions actions, QString userID);
// Accepting an invite that asks to be public asks whether to show the pair.
QCoro::Task<> answerPairInvite(QWidget* context, PairActions actions, api::PairInvite invite, bool accept);
// Answers the signed-in user's pending invitation from userID, if there is one.
void answerPairInviteFrom(QWidget* context, const QString& userID, bool accept);

} // namespace kesh::ui::us
