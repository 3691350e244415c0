/*
 * Picks what an invitation card shows by trying sources in order: an open share in the store, then
 * the tips in the loaded messages, then whether the store has loaded at all.
 */
#include "src/im/live/live_card.h"

#include "src/i18n/i18n.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_tip.h"

namespace kesh::im {

std::pair<LiveCardKind, QString> liveCardState(const openim::Message& message, const QString& me,
                                               const LiveShares& shares, const QList<openim::Message>& messages)
{
    const auto tip = liveTipOf(message);
    if (!tip)
        return {LiveCardKind::done, QString()};
    const qint64 now = shares.now();
    const auto share = shares.byId(tip->share);
    if (share && share->open(now)) {
        if (share->active(now))
            return {LiveCardKind::sharing, t(QStringLiteral("live.card.sharing"))};
        // Open but not active means the invitation awaits an answer: its sender may withdraw it,
        // others are asked. An empty own id matches no sender.
        if (!me.isEmpty() && message.sendID.value_or(QString()) == me)
            return {LiveCardKind::withdraw, t(QStringLiteral("live.card.waiting"))};
        return {LiveCardKind::ask, QString()};
    }
    QString label;
    // No early exit: the last matching tip in list order sets the label, so a decline followed by
    // an end shows as ended.
    for (const openim::Message& m : messages) {
        const auto other = liveTipOf(m);
        if (!other || other->share != tip->share)
            continue;
        if (other->op == QLatin1String("decline"))
            label = QStringLiteral("live.card.declined");
        else if (other->op == QLatin1String("cancel"))
            label = QStringLiteral("live.card.cancelled");
        else if (other->op == QLatin1String("stop") || other->op == QLatin1String("end"))
            label = QStringLiteral("live.card.ended");
    }
    if (!label.isEmpty())
        return {LiveCardKind::done, t(label)};
    // Until the store has loaded, an expired share cannot be told from one not yet fetched.
    if (shares.loaded())
        return {LiveCardKind::done, t(QStringLiteral("live.card.expired"))};
    return {LiveCardKind::loading, QString()};
}

} // namespace kesh::im
