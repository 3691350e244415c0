#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

#include "openim/client/message_records.h"

namespace kesh::im {

// One pinned message.
struct Pin {
    QString clientMsgID;
    qint64 seq = 0;
    qint64 at = 0;
    bool forAll = false;

    static Pin fromJson(const QJsonObject& o);
    friend bool operator==(const Pin&, const Pin&) = default;
};

// The reply of the pin query. fromJson gives none when "max" or "maxSelf" is
// present and not a number.
struct PinQuery {
    bool same = false;
    bool canPinAll = false;
    QString version;
    QList<Pin> pins;

    static std::optional<PinQuery> fromJson(const QJsonObject& o);
};

// (id, seq) of a "kesh.pin" tip.
std::optional<std::pair<QString, qint64>> pinTipOf(const openim::Message& m);
bool isPinTip(const openim::Message& m);
// Summaries of pinned messages by clientMsgID, filled by the chat page.
QHash<QString, QString>& pinSummaries();
std::optional<QString> pinTipText(const openim::Message& m, const QString& myID,
                                  const std::optional<QString>& summary = std::nullopt);
// Blanks folded and trimmed; more than 20 grapheme clusters are cut to 20 and "…".
QString pinExcerpt(const QString& text);

qint64 newestPinAt(const QList<Pin>& pins);
QString pinHideKey(const QString& userID, const QString& conversationID);
bool pinBarHidden(std::optional<qint64> stored, const QList<Pin>& pins);
QString pinBarTitle(int index, int count);
// (segments to draw, active segment).
std::pair<int, int> pinSegments(int count, int index);
// (pins for everyone the user may remove, pins only for the user).
std::pair<int, int> unpinAllChoices(const QList<Pin>& pins, bool mayPinForAll);
bool pinnable(const openim::Message& m, bool revoked);
std::optional<QString> pinMenuId(const openim::Message& m, bool mayUnpin, bool pinned, bool revoked);

} // namespace kesh::im
