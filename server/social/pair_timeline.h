#pragma once

#include "server/core/dev_server.h"

#include <QJsonArray>
#include <QString>

namespace devserver::social {

// The stored steps of a pair ("start", "kind", "public") live under a key: the
// two user ids while the pair lasts, the ended record's id afterwards.
QString pairStepsKey(const QString& a, const QString& b);
bool installPairSteps(DevServer& server);
void addPairStep(DevServer& server, const QString& key, const QString& type, const QString& date, const QString& kind,
                 const QString& by);
void movePairSteps(DevServer& server, const QString& from, const QString& to);

struct TimelineInput {
    QString key, me, peer, since, kind;
    QString lastDay;   // today for an active pair, the end date for an ended one
    bool ended = false;
    QString endedBy;   // user id, or another text for an administrator
    int tzMinutes = 0;
};

// The pair's milestones, oldest first: friend, start, kind changes, public,
// every hundredth day, every anniversary, then the end or today.
QJsonArray pairMilestones(DevServer& server, const TimelineInput& in);

} // namespace devserver::social
