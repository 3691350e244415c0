#pragma once

#include <QFont>
#include <QStringList>

namespace kesh::ui {

// Families tried after the base font: Chinese in its simplified forms, then
// colour emoji. The packages "fonts-noto-cjk" and "fonts-noto-color-emoji" carry them.
QStringList fallbackFamilies();

// base with the fallback families after its own.
QFont appFont(const QFont& base);

// Makes appFont of the current application font the application's font.
void installAppFont();

} // namespace kesh::ui
