#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace kesh::ui {

// Line icons of calls (call screens, call records), in one colour: "handset", "hangup", "mic",
// "micOff", "camera", "cameraOff", "speaker", "flip", "minimize", "phone", "screen", "screenStop",
// "group" and "syncProblem".
QPixmap callIcon(const QString& name, const QColor& color, int side, qreal dpr = 1.0);

} // namespace kesh::ui
