#pragma once

#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kesh::ui::moments {

// Pictures of painted moment rows: a safe address is loaded once through
// the image cache, cropped to fill the asked size and kept in QPixmapCache;
// ready() tells when a picture arrived or failed so its row can repaint.
class MomentPictures : public QObject {
    Q_OBJECT
public:
    static MomentPictures& I();
    // Null until loaded (the load starts on the first ask) and when the
    // address is not the server's or failed.
    QPixmap picture(const QString& url, QSize deviceSize);
    // The same picture whole, scaled to fit inside deviceBox (its shape kept).
    QPixmap fitted(const QString& url, QSize deviceBox);
    bool failed(const QString& url) const { return failed_.contains(url); }

signals:
    void ready(const QString& url);

private:
    enum class Fit { Crop, Whole };
    QPixmap made(const QString& url, QSize deviceSize, Fit fit);
    QCoro::Task<> load(QString url);
    QSet<QString> loading_;
    QSet<QString> failed_;
};

} // namespace kesh::ui::moments
