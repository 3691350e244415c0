#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace kesh::ui {

// The texts of the QR codes in a picture, in the order the reader finds them;
// codes without text are left out. Blocking: call off the event loop.
QStringList qrTextsInImage(const QImage& image);
// The same for a picture file (orientation applied); nothing when it does not load.
QStringList qrTextsInFile(const QString& path);

// The two above run on a worker thread; the task completes on the event loop.
QCoro::Task<QStringList> readQrTexts(QImage image);
QCoro::Task<QStringList> readQrTextsInFile(QString path);

} // namespace kesh::ui
