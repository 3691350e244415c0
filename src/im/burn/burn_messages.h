#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "openim/client/message_records.h"

namespace kesh::im {

inline const QString kBurnTip = QStringLiteral("kesh.burn");
inline const QString kBurnKeepTip = QStringLiteral("kesh.burn.keep");
inline const QString kBurnShotTip = QStringLiteral("kesh.burn.shot");

// The extension's "burn" when it is a number above 0, else 0.
qint64 burnSecondsOf(const openim::Message& m);
bool isBurn(const openim::Message& m);
// The extension's "once" is true.
bool isOnce(const openim::Message& m);
QString exWithBurn(const QString& ex, qint64 seconds);
QString exWithOnce(const QString& ex);

// The seconds of a "kesh.burn" tip (a missing, negative or non-number value is
// 0), none for any other message.
std::optional<qint64> burnNoticeOf(const openim::Message& m);
// (id, keep) of a keep tip; none without a non-empty "id".
std::optional<std::pair<QString, bool>> burnKeepOf(const openim::Message& m);
bool isBurnShot(const openim::Message& m);
bool isBurnTip(const openim::Message& m);
QString burnShotData();
QString burnKeepData(const QString& id, bool keep);

// The message's media addresses beginning with "http": picture source, big
// picture, snapshot, sound, video, video snapshot, file.
QStringList mediaUrlsOf(const openim::Message& m);

// Whether the burn setting is offered: a one-to-one chat with a person.
bool burnOffered(bool featureOn, bool peerIsBot, bool isGroup, const QString& peerID);
QString burnLabel(qint64 seconds);
// The service text of a burn tip; none for other messages.
std::optional<QString> burnTipTextOf(const openim::Message& m, const QString& myID);
QString burnTipText(const openim::Message& m, qint64 seconds, const QString& myID);
QString onceLabel(const openim::Message& m, bool outgoing);
// "keep" or "unkeep" for a sent burn message that is not view-once.
std::optional<QString> keepMenuId(const openim::Message& m, bool kept);

// The offline push record of a send: view-once and burn messages hide their
// contents behind a fixed text.
openim::OfflinePushInfo burnPushInfo(const openim::Message& m);

} // namespace kesh::im
