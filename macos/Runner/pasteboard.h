#pragma once

#include <QByteArray>
#include <QStringList>

class QClipboard;

namespace kesh::host {

// The clipboard's image as PNG: PNG data as it stands, else any other image the
// clipboard holds re-encoded as PNG; empty when there is none.
QByteArray clipboardPNG(const QClipboard* clipboard);
// File-system paths of the clipboard's file URLs; other URLs are left out.
QStringList clipboardFiles(const QClipboard* clipboard);

// Replaces the clipboard's contents with PNG data; true when the clipboard holds it.
bool setClipboardPNG(QClipboard* clipboard, const QByteArray& png);
// Replaces the clipboard's contents with file URLs of the paths (made absolute);
// false, with the clipboard untouched, when no path is given.
bool setClipboardFiles(QClipboard* clipboard, const QStringList& paths);

} // namespace kesh::host
