/*
 * Decodes live-location messages and turns them into the text shown for them. Both text functions
 * start from liveTipOf, which gives nothing unless the payload has the right type, a known op and
 * a non-empty share, so what follows can rely on those. The wording then depends on the op and on
 * whether the current user sent the message. Nothing is kept between calls.
 */
#include "src/im/live/live_tip.h"

#include "src/i18n/i18n.h"
#include "src/im/live/live_texts.h"
#include "src/im/msg/custom_data.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kesh::im {

namespace {
// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A missing field or a number
// written as a string gives none, which leaves the rest of the tip usable.
std::optional<qint64> numberOf(const QJsonValue& v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return qint64(std::trunc(v.toDouble()));
}

bool knownOp(const QString& op)
{
    static const QStringList ops{"invite", "accept", "decline", "cancel", "stop", "end", "lowbat"};
    return ops.contains(op);
}

// Without the check on me, an unknown user would match a message that has no sender, since both
// are empty strings.
bool mine(const openim::Message& m, const QString& me) { return !me.isEmpty() && m.sendID.value_or(QString()) == me; }
} // namespace

std::optional<LiveTip> liveTipOf(const openim::Message& message)
{
    const std::optional<QJsonObject> decoded = msg::customObjectOf(message, QLatin1String("kesh.live"));
    if (!decoded)
        return std::nullopt;
    const QJsonObject& o = *decoded;
    // The marker text may stand elsewhere in the payload, so the type field itself has to decide.
    if (o.value(QLatin1String("type")).toString() != QLatin1String("kesh.live"))
        return std::nullopt;
    const QJsonValue op = o.value(QLatin1String("op"));
    const QJsonValue share = o.value(QLatin1String("share"));
    if (!op.isString() || !knownOp(op.toString()) || !share.isString() || share.toString().isEmpty())
        return std::nullopt;
    return LiveTip{op.toString(), share.toString(), numberOf(o.value(QLatin1String("minutes"))),
                   numberOf(o.value(QLatin1String("battery")))};
}

std::optional<QString> liveTipText(const openim::Message& message, const QString& me)
{
    const auto tip = liveTipOf(message);
    if (!tip)
        return std::nullopt;
    const bool byMe = mine(message, me);
    QString name = message.senderNickname.value_or(QString());
    if (name.isEmpty())
        name = t(QStringLiteral("im.serviceText.other"));
    // This line names nobody, so it is the same for both sides.
    if (tip->op == QLatin1String("end"))
        return t(QStringLiteral("live.tip.end"));
    if (tip->op == QLatin1String("lowbat")) {
        // A tip without a battery level is shown with 0.
        const TArgs args{{QStringLiteral("n"), tip->battery.value_or(0)}};
        return byMe ? t(QStringLiteral("live.tip.lowbatMe"), args) : t(QStringLiteral("live.tip.lowbatOther"), args);
    }
    if (tip->op == QLatin1String("invite")) {
        const TArgs args{{QStringLiteral("name"), name}, {QStringLiteral("time"), durationText(tip->minutes)}};
        return byMe ? t(QStringLiteral("live.tip.inviteMe"), args) : t(QStringLiteral("live.tip.inviteOther"), args);
    }
    const TArgs args{{QStringLiteral("name"), name}};
    if (tip->op == QLatin1String("accept"))
        return byMe ? t(QStringLiteral("live.tip.acceptMe"), args) : t(QStringLiteral("live.tip.acceptOther"), args);
    if (tip->op == QLatin1String("decline"))
        return byMe ? t(QStringLiteral("live.tip.declineMe"), args) : t(QStringLiteral("live.tip.declineOther"), args);
    if (tip->op == QLatin1String("cancel"))
        return byMe ? t(QStringLiteral("live.tip.cancelMe"), args) : t(QStringLiteral("live.tip.cancelOther"), args);
    // Only "stop" can get here: knownOp admits seven values and the other six have returned above.
    return byMe ? t(QStringLiteral("live.tip.stopMe"), args) : t(QStringLiteral("live.tip.stopOther"), args);
}

std::optional<QString> liveSummaryOf(const openim::Message& message, const QString& me)
{
    const auto tip = liveTipOf(message);
    if (!tip)
        return std::nullopt;
    // An invitation gets a short tagged form without name or duration; the other ops reuse the
    // chat line.
    if (tip->op == QLatin1String("invite"))
        return t(QStringLiteral("live.tag")) + QLatin1Char(' ') +
               t(mine(message, me) ? QStringLiteral("live.summary.inviteMe") : QStringLiteral("live.summary.inviteOther"));
    return liveTipText(message, me);
}

} // namespace kesh::im
