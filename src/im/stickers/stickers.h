#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "openim/client/message_records.h"

namespace kesh::im {

inline const QString kDefaultMascot = QStringLiteral("rariza");
inline constexpr int kMaxRecentStickers = 16;

const QStringList& stickerMascots();
// The categories in order, each with its ids.
const QList<std::pair<QString, QStringList>>& stickerCategories();
// Every id, in catalogue order.
const QStringList& stickerIds();

struct Sticker {
    QString mascot;
    QString id;

    QString key() const { return mascot + QLatin1Char('/') + id; }
    QString asset() const { return QStringLiteral("assets/stickers/") + mascot + QLatin1Char('/') + id + QStringLiteral(".png"); }
    QString word() const;
    // The sticker a key names, or none.
    static std::optional<Sticker> parse(const QString& value);
    friend bool operator==(const Sticker&, const Sticker&) = default;
};
size_t qHash(const Sticker& s, size_t seed = 0);

QString stickerWord(const QString& id);
QString stickerText(const QString& id);
std::optional<Sticker> stickerOf(const openim::Message& m);
std::optional<QString> stickerReadText(const openim::Message& m);
QString exWithSticker(const QString& ex, const Sticker& sticker);
QString pushRecent(const QString& recent, const Sticker& sticker);
QList<Sticker> parseRecent(const QString& recent);
// (ids, legacy words) whose localised meaning contains the query.
std::pair<QStringList, QStringList> stickersMatching(const QString& query);
QString mascotName(const QString& mascot);
QString validMascot(const QString& value);

} // namespace kesh::im
