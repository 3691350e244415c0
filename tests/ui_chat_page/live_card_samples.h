#pragma once

// Invitation cards of every kind over a store that has loaded, for the fit
// tests and the gallery.
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <qcoro/qcorotask.h>

#include <memory>

#include "src/im/live/live_shares.h"
#include "src/api/live/live_records.h"

namespace kesh::test {

inline openim::Message liveFitTip(const QString& op, const QString& share, const QString& sender)
{
    openim::Message m;
    m.contentType = 110;
    m.sendID = sender;
    m.senderNickname = sender == QLatin1String("u_me") ? QStringLiteral("Amy") : QStringLiteral("Benjamin Li");
    QJsonObject data{{"type", "kesh.live"}, {"op", op}, {"share", share}};
    if (op == QLatin1String("invite"))
        data[QStringLiteral("minutes")] = 480;
    m.customElem.emplace().data = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    return m;
}

// The chat as u_me sees it: s1 asks u_me, s2 waits for the peer, s3 is shared,
// s4 was declined, s5 is gone from the store (expired).
struct LiveFitChat {
    std::unique_ptr<im::LiveShares> shares;
    QList<openim::Message> messages{liveFitTip("invite", "s1", "u_ben"), liveFitTip("invite", "s2", "u_me"),
                                    liveFitTip("invite", "s3", "u_ben"), liveFitTip("invite", "s4", "u_ben"),
                                    liveFitTip("decline", "s4", "u_me"), liveFitTip("invite", "s5", "u_ben")};
    // The invitation of each card kind: ask, withdraw, sharing, declined, expired.
    QList<int> cards{0, 1, 2, 3, 5};

    static QCoro::Task<QList<api::LiveShare>> loadFitShares(qint64 now)
    {
        QList<api::LiveShare> out{{"s1", "u_ben", "u_ben", "pending", std::nullopt, false, false},
                                     {"s2", "u_ben", "u_me", "pending", std::nullopt, false, false},
                                     {"s3", "u_ben", "u_ben", "active", now + 3600000, false, false}};
        co_return out;
    }

    LiveFitChat()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        shares = std::make_unique<im::LiveShares>([now] { return loadFitShares(now); }, [now] { return now; });
        shares->attach();
    }
};

} // namespace kesh::test
