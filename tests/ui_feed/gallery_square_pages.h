#pragma once

#include <QJsonArray>
#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// The square's pages that load from the server (the friends pane with its
// story rings, saved notes, a collection, the followed people and the hidden
// people), over a loopback server answering with sample data. media: picture
// items (JSON) the image cache can already serve.
void squarePagesGallery(Brightness b, const QJsonArray& media, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
