#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QStringList>

#include "src/api/channels/channel_records.h"

class QPainter;

namespace kesh {
struct Tg;
}

namespace kesh::ui::post {

// Up to maxLines lines of text wrapped at width (0: no limit); a cut last line
// ends with an ellipsis.
QStringList wrapTextLines(const QString& text, const QFont& font, qreal width, int maxLines);

// The quoted chain above a comment as nested boxes: the first quote innermost,
// the last one read at the bottom of the outermost box.
struct CommentStackLayout {
    struct Entry {
        enum class Kind { Quote, Deleted, Marker };
        Kind kind = Kind::Quote;
        QString name;
        QString number;
        QStringList lines;
        QRectF rect; // the content of the layer
    };
    QList<QRectF> boxes; // innermost first
    QList<Entry> entries;
    QSizeF size;
};

CommentStackLayout layoutCommentStack(const QList<api::QuotedFloor>& chain, bool expanded, int lineLimit, qreal width,
                                      const QFont& base);
void paintCommentStack(QPainter& p, const CommentStackLayout& layout, QPointF origin, const Tg& pal, const QFont& base);

} // namespace kesh::ui::post
