#pragma once

#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// Translation blocks under bubbles: done with the correction link, loading,
// failed with its retry, a translation in place of the text, and a caption.
void chatTranslationGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
