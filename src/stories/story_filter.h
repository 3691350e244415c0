#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The colour filters of stories: 4 x 5 colour matrices in row-major order on
// (red, green, blue, alpha, 1) in channel units; alpha is never changed.
namespace kesh::stories {

using ColorMatrix = std::array<double, 20>;

// The filter of that name, or none (any other name, the empty one included).
std::optional<ColorMatrix> storyColorFilter(const QString& name);
// The names the editor offers after "none", in order.
const QStringList& storyFilterNames();
// The image with the named filter applied (a copy; the image itself when the
// name is no filter). Per-channel lookup tables, results clamped to 0..255.
QImage applyStoryFilter(const QImage& image, const QString& name);

} // namespace kesh::stories
