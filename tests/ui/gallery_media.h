#pragma once

#include <QString>

#include <functional>

#include "src/theme/tg.h"

class QWidget;

// The gallery pages of the media viewer, its grid and the shared-media tabs.
namespace kesh::gallery {

void mediaPages(Brightness b, const QString& outDir);

} // namespace kesh::gallery
