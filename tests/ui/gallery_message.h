#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "src/theme/tg.h"
#include "src/ui/message/message_row.h"

class QWidget;

// Sample rows of every message kind and state, and the gallery pages of the
// message timeline.
namespace kesh::gallery {

inline const QString kSelf = QStringLiteral("u_me");
inline const QString kBot = QStringLiteral("b_weather");

QList<ui::message::MessageRow> sampleTimeline();
void messagePages(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::gallery
