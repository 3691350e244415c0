/*
 * Adds a trailing action to a line edit, with an icon painted here, and ties its visibility to
 * whether the field holds text.
 */
#include "src/ui/widgets/clear_button.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kesh::ui {

namespace {

// A filled disc with a cross cut out of it.
QIcon clearIcon(const QColor& color, qreal dpr)
{
    constexpr int side = 16;
    // Device pixels: at ratio 2 the pixmap is 32 by 32, while the painter still works in 16 by 16
    // units.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    // Clear mode erases to transparent whatever the pen's colour, so the cross shows the
    // background behind the disc.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The cross runs from 5.44 to 10.56.
    const qreal a = side * 0.34, b = side - a;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return QIcon(pixmap);
}

} // namespace

void addClearButton(QLineEdit* edit, const QColor& color)
{
    QAction* clear = edit->addAction(clearIcon(color, edit->devicePixelRatioF()), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearText"));
    clear->setVisible(!edit->text().isEmpty());
    QObject::connect(edit, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAction::triggered, edit, [edit] {
        if (edit->isReadOnly())
            return;
        edit->clear();
        // clear() emits textChanged but not textEdited, so listeners for user edits are told here.
        Q_EMIT edit->textEdited(QString());
    });
}

} // namespace kesh::ui
