#pragma once

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/theme/tg.h"

class QPainter;

namespace kesh::ui {

struct AvatarColors {
    QColor background;
    QColor letter;
};

// The colour row of an identifier: the sum of its UTF-16 code units modulo 7.
int avatarColorIndex(const QString& id);
AvatarColors avatarColors(int index, Brightness brightness);
// The first character (a whole code point) of the trimmed name in upper case, "?" when blank.
QString avatarLetter(const QString& name);

// Draws an avatar into box: the picture clipped to a circle (centred, cropped
// to fill), or the coloured circle with the name's first letter.
void paintAvatar(QPainter& p, const QRectF& box, const QString& id, const QString& name, const QImage& picture,
                 Brightness brightness);

// Avatar pictures for painted lists: loaded through the avatar loader, scaled
// to the drawn size on a worker thread, kept in QPixmapCache. ready() fires on
// the event loop when a requested picture arrives, so its row can repaint.
class AvatarPictures : public QObject {
    Q_OBJECT
public:
    static AvatarPictures& I();
    // The picture of a safe face address at side x side device pixels; null
    // until loaded (the load starts on the first ask).
    QPixmap picture(const QString& face, int side);

signals:
    void ready(const QString& face);

private:
    QCoro::Task<> load(QString url, QString face, int side);
    QSet<QString> loading_;
    QSet<QString> failed_;
};

// A circular face picture, or a coloured circle with the name's first letter
// when the face address is not on the application's own server or fails to load.
class Avatar : public QWidget {
    Q_OBJECT
public:
    Avatar(QString id, QString name, QString face, int diameter, QWidget* parent = nullptr);

    void setIdentity(QString id, QString name, QString face);
    const QString& id() const { return id_; }
    QString letter() const { return avatarLetter(name_); }
    bool showsPicture() const { return !picture_.isNull(); }
    // A picture load was started for an accepted face address.
    bool requestedPicture() const { return requested_; }

    QSize sizeHint() const override { return {diameter_, diameter_}; }

    // Where pictures come from (address -> decoded image); tests replace it.
    using ImageLoader = std::function<QCoro::Task<QImage>(QString url)>;
    static void setImageLoader(ImageLoader loader);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QCoro::Task<> loadPicture(QString url);

    QString id_, name_, face_;
    int diameter_;
    bool requested_ = false;
    bool loading_ = false;
    QImage picture_;
    quint64 generation_ = 0;
};

} // namespace kesh::ui
