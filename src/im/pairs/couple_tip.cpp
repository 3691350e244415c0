/*
 * Turns a chat message into a pair step and decides how that step reads and whether it can be
 * answered. The payload is pulled from either of two message forms, checked and normalised into a
 * CoupleTip, and both the text and the answerable check start from that result. No state is kept,
 * so a message is parsed again on each call.
 */
#include "src/im/pairs/couple_tip.h"

#include "src/i18n/i18n.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/msg/custom_data.h"
#include "src/im/msg/ex_json.h"
#include "src/im/msg/message_kinds.h"
#include "src/util/json_values.h"

namespace kesh::im {

namespace {
// Finds the raw payload without judging its content; coupleTipOf checks the type for both forms
// afterwards. A message without a content type counts as 0.
std::optional<QJsonObject> tipJson(const openim::Message& m)
{
    const qint64 type = m.contentType.value_or(0);
    if (type == msg::ContentType::custom)
        return msg::customObjectOf(m, QLatin1String("kesh.couple"));
    if (type == msg::ContentType::text) {
        // The substring test is a cheap filter that spares texts without the marker a JSON parse;
        // the marker could also sit inside some other value, so the parsed key is still checked.
        if (!m.ex || !m.ex->contains(QLatin1String("keshTip")))
            return std::nullopt;
        const QJsonValue tip = msg::readEx(*m.ex).value(QLatin1String("keshTip"));
        if (!tip.isObject())
            return std::nullopt;
        return tip.toObject();
    }
    return std::nullopt;
}

} // namespace

std::optional<CoupleTip> coupleTipOf(const openim::Message& message)
{
    const auto p = tipJson(message);
    if (!p || p->value(QLatin1String("type")).toString() != QLatin1String("kesh.couple"))
        return std::nullopt;
    const QJsonValue opValue = p->value(QLatin1String("op"));
    if (!opValue.isString())
        return std::nullopt;
    QString op = opValue.toString();
    // One prefix is cut, so "p:end" and "end" give the same op. A bare "p:" leaves nothing and is
    // rejected below.
    if (op.startsWith(QLatin1String("p:")))
        op = op.mid(2);
    if (op.isEmpty())
        return std::nullopt;
    QString kind = json::textOnly(*p, "kind");
    if (kind.isEmpty())
        kind = QStringLiteral("couple");
    return CoupleTip{kind, op, json::textOnly(*p, "since"), json::textOnly(*p, "to")};
}

std::optional<QString> coupleTipText(const openim::Message& message, const QString& me, const QString& peerName)
{
    const auto tip = coupleTipOf(message);
    if (!tip)
        return std::nullopt;
    // From here on, name is the other side of the chat as seen by the reader: the peer for my own
    // message, the sender for a received one.
    const bool mine = message.sendID.value_or(QString()) == me;
    QString name = mine ? peerName : message.senderNickname.value_or(QString());
    if (name.isEmpty())
        name = t(QStringLiteral("im.serviceText.other"));
    const QString suffix = mine ? QStringLiteral("Me") : QStringLiteral("Other");
    const QString& op = tip->op;
    const auto nameArg = std::pair{QStringLiteral("name"), QVariant(name)};

    if (op == QLatin1String("propose")) {
        // A proposed kind wins over a proposed date when the payload carries both; with neither,
        // the generic summary is used.
        if (!tip->to.isEmpty()) {
            const TArgs args{nameArg, {QStringLiteral("kind"), pairKindName(tip->to)}};
            return mine ? t(QStringLiteral("pairs.tip.proposeKindMe"), args)
                        : t(QStringLiteral("pairs.tip.proposeKindOther"), args);
        }
        if (!tip->since.isEmpty()) {
            const TArgs args{nameArg, {QStringLiteral("date"), tip->since}};
            return mine ? t(QStringLiteral("pairs.tip.proposeSinceMe"), args)
                        : t(QStringLiteral("pairs.tip.proposeSinceOther"), args);
        }
        return t(QStringLiteral("im.summary.message"));
    }
    if (op == QLatin1String("end")) {
        const TArgs args{nameArg, {QStringLiteral("kind"), pairKindName(tip->kind)}};
        return mine ? t(QStringLiteral("pairs.tip.endMe"), args) : t(QStringLiteral("pairs.tip.endOther"), args);
    }

    const bool couple = tip->kind == QLatin1String("couple");
    const bool known = op == QLatin1String("invite") || op == QLatin1String("accept") ||
                       op == QLatin1String("decline") || op == QLatin1String("cancel");
    if (couple && (known || op == QLatin1String("date"))) {
        // The key is assembled from op, so each op accepted above needs its own translations: a
        // received "decline" reads "couple.tip.declineOther", while "accept" has a single text,
        // "couple.tip.accept", for both sides.
        const QString key = QStringLiteral("couple.tip.") + op + (op == QLatin1String("accept") ? QString() : suffix);
        return t(key, {nameArg, {QStringLiteral("date"), tip->since}});
    }
    if (!couple && known) {
        const QString key = QStringLiteral("pairs.tip.") + op + (op == QLatin1String("accept") ? QString() : suffix);
        return t(key, {nameArg, {QStringLiteral("kind"), pairKindName(tip->kind)}});
    }
    // An unknown op still yields a line, so an empty result keeps meaning that the message is no
    // couple tip.
    return t(QStringLiteral("im.summary.message"));
}

bool coupleTipAnswerable(const openim::Message& message, const QString& me, const kesh::api::PairsStatus& status)
{
    const auto tip = coupleTipOf(message);
    if (!tip || tip->op != QLatin1String("invite") || me.isEmpty())
        return false;
    const QString sender = message.sendID.value_or(QString());
    if (sender.isEmpty() || sender == me)
        return false;
    // The message alone is not enough: the status must still hold an incoming entry from this
    // sender and must not already have the sender.
    return status.incomingFrom(sender).has_value() && !status.has(sender);
}

} // namespace kesh::im
