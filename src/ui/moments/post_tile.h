#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

#include "src/api/moments/moment_records.h"
#include "src/theme/tg.h"
#include "src/ui/moments/media_grid.h"

class QPainter;

// One moment drawn in a painted list: avatar, name, text folded after six
// lines, the media grid, the mention line, the row with time, visibility,
// delete, the like-comment popup and "··", and the likes and comments box.
// The layout is made once per (post, copy, width, fold state) and hit-tested
// for clicks.
namespace kesh::ui::moments {

// Names, links and the likes line: blue-grey, lighter in the dark theme.
QColor momentNameColor(Brightness b);

// Whether text needs more than maxLines lines at width in font, with the
// tiles' line height of 1.4.
bool foldsAt(const QString& text, const QFont& font, qreal width, int maxLines = 6);

// What a click on a tile reaches.
struct TileHit {
    enum Kind { None, Profile, FoldLink, Media, Delete, Dots, Like, Comment, CommentLine, Text, Visibility };
    Kind kind = None;
    QString user;  // Profile
    int index = -1; // Media: the medium; CommentLine: the comment
};

// A text laid out in lines, with the character ranges that name users.
struct TileText {
    std::shared_ptr<QTextLayout> layout;
    QPointF origin;
    qreal height = 0;
    int shownLines = 0; // lines drawn (the last elided when folded)
    QList<std::pair<QPair<int, int>, QString>> names; // (start, length) -> user

    QString userAt(QPointF p) const; // the named user under p, "" for none
};

struct TileLayout {
    qreal height = 0;
    QRectF avatar, name;
    QString nameText;
    std::optional<TileText> text;
    bool folds = false;
    QRectF foldLink;
    QPointF gridOrigin;
    GridLayout grid;
    QString mention;
    QRectF mentionRect;
    QRectF actionRow, time, visibility, deleteLink, dots, popup, likeButton, commentButton;
    QString timeText;
    QRectF feedback;
    std::optional<TileText> likes;
    qreal dividerY = -1;
    QList<TileText> comments;

    // In tile coordinates (the row's top-left is 0, 0).
    TileHit hitAt(QPointF p, bool popupOpen) const;
};

struct TileInput {
    const kesh::api::MomentPost* post = nullptr;
    QString me;
    bool unfolded = false;
    QColor nameColor = momentNameColor(Brightness::Light);
    std::function<QString(const QString&)> nameOf;
};
TileLayout layoutTile(const TileInput& in, qreal width, const QFont& base);

struct TilePaint {
    Brightness brightness = Brightness::Light;
    qreal popup = 0; // 0 closed .. 1 open
    bool liked = false;
    std::function<QPixmap(const QString& url, QSizeF size)> picture;
    std::function<bool(const QString& url)> pictureFailed;
    std::function<void(QPainter& p, const QRectF& box, const QString& user)> avatar;
};
void paintTile(QPainter& p, const QRectF& row, const TileLayout& l, const kesh::api::MomentPost& post,
               const TilePaint& how);

} // namespace kesh::ui::moments
