#pragma once

#include "src/api/pairs/pair_history.h"

#include <QString>

// Texts of the pair history: card marks, timeline titles and notes, ranges
// and chat statistics.
namespace kesh::im {

QString cardMarkLabel(const kesh::api::PairMilestone& m);
// 2024-05-20 becomes 2024.05.20.
QString cardDate(const QString& date);
QString statsText(const kesh::api::PairStats& stats);
// Ordinary spaces after the last " · " become no-break spaces.
QString keepTail(const QString& text);
QString rangeText(const kesh::api::PairRecord& record);
QString milestoneTitle(const kesh::api::PairMilestone& m, bool couple);
QString milestoneNote(const kesh::api::PairMilestone& m);
// Digits in groups of three separated by ",".
QString grouped(qint64 n);

} // namespace kesh::im
