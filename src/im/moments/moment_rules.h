#pragma once

#include "src/api/moments/moment_records.h"

#include <QDateTime>
#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// Rules and texts over the moment records.
namespace kesh::im {

using NameOf = std::function<QString(const QString&)>;

// (from, to): the commenter's name and, for a reply, the answered user's name.
std::pair<QString, std::optional<QString>> commentHead(const kesh::api::MomentComment& comment,
                                                       const NameOf& nameOf);
QString visibilitySummary(const kesh::api::MomentVisibility& visibility,
                          const QList<kesh::api::MomentTag>& tags, const NameOf& nameOf);
// The size of a post's only picture, its longest edge `side`.
QSizeF singleMediaSize(const kesh::api::MomentMedia& media, double side);
// Relative time of a post, in local time.
QString momentTime(const QDateTime& time, const QDateTime& now = QDateTime::currentDateTime());
// (big, small) date of a post on the album page.
std::pair<QString, QString> albumDate(const QDateTime& time, const QDateTime& now = QDateTime::currentDateTime());
bool sameDay(const QDateTime& a, const QDateTime& b);
QString rangeLabel(const QString& range);
QList<kesh::api::MomentTag> tagsOf(const QList<kesh::api::MomentTag>& tags, const QString& user);
bool canPublish(int mediaCount, const QString& text, bool uploading);
// "t" and the current time in microseconds in base 36.
QString newTagID();
QList<kesh::api::MomentTag> withTagMember(const QList<kesh::api::MomentTag>& tags, const QString& tagID,
                                             const QString& user, bool add);
QString noteSummary(const kesh::api::MomentNote& note);
std::optional<QString> previewImage(const kesh::api::MomentPost& post);

} // namespace kesh::im
