#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>

#include "src/theme/tg.h"
#include "src/ui/message/message_row.h"
#include "src/ui/message/message_rules.h"
#include "src/ui/post/post_tail.h"
#include "src/ui/post/reaction_bar.h"

// The laid-out form of one timeline row: text layouts, painted pieces and the
// zones that answer the pointer, all in row coordinates.
namespace kesh::ui::message {

class MessageKind;
struct KindData;

// Where pictures come from: a local path or an address to a pixmap (null
// when not ready or unknown).
using PixmapFn = std::function<QPixmap(const QString& pathOrUrl)>;

// The finished preview of an address, or none (pending, failed or empty).
struct PreviewCard {
    QString title, description, image, site;
};
using PreviewFn = std::function<std::optional<PreviewCard>(const QString& url)>;

// Laid-out texts kept for reuse: the same text, font, formats and limits give
// the same lines, so rows laid out again (another width, a changed row, a
// repeated name or label) skip the shaping. Bounded; least recently used go.
class TextLayoutCache;
std::shared_ptr<TextLayoutCache> makeTextLayoutCache(int maxTexts = 3000);

struct LayoutEnv {
    Brightness brightness = Brightness::Light;
    QString selfID;
    QFont font;       // family and style of the chat's text
    PixmapFn pixmap;  // may be empty
    PreviewFn preview; // may be empty: no preview cards
    std::shared_ptr<TextLayoutCache> textCache; // may be empty: every text laid out anew
};

// View state of one row kept while the row lives.
struct RowState {
    bool revealed = false;         // spoilers uncovered
    QSet<qsizetype> expanded;      // open expandable quotes (start offsets)
    QSet<QString> pending;         // bot buttons "row:col" whose callback runs
    std::optional<double> download; // file fetch fraction
    post::PostTailView tail;        // the post tail's hovered reaction row and open chains
    bool operator==(const RowState&) const = default;
};

struct LinkRange {
    qsizetype start = 0, length = 0;
    QString url;
    bool botLink = false; // opens only a safe address
};

struct TextBox {
    std::shared_ptr<QTextLayout> layout;
    QPointF pos;
    QSizeF size;
    int visibleLines = 0;
    bool elided = false;
    QColor color;
    QList<LinkRange> links;
    QList<std::pair<qsizetype, qsizetype>> spoilers; // (start, length), covered ones only
    QColor spoilerColor;
};

enum class PieceKind {
    Bubble, Text, Meta, Service, Burn, HoverReact, Reaction,
    // Around the bubble.
    Highlight, PickBackground, PickMark, Avatar, Forward, PostTail, PillAction,
    // The translation block: its hairline and its one-line labels.
    TrRule, TrNote,
    // A part of the bubble's content, painted by the row's content kind.
    Content,
};

struct Piece {
    PieceKind kind = PieceKind::Bubble;
    QRectF rect;
    QColor color, color2;
    int text = -1;          // Text: index into texts
    QString label;          // the one-line text of Forward, PillAction, Burn and TrNote
    bool badge = false;     // Meta: on a dark badge over media
    bool picked = false;    // PickMark: the row is picked
    bool underline = false; // TrNote
    BubbleRadii radii;      // Bubble
    QList<MetaItem> meta;   // Meta
    QLatin1String part{};   // Content: which of its kind's parts
    int item = -1;          // Content: which item of its kind's data the part draws
};

enum class ZoneKind {
    Link, Spoiler, Reaction, HoverReact, Bubble,
    // Around the bubble: the whole row in selection mode, the avatar, the
    // sender's name, the forwarded-from line, a channel post's tail, the
    // service line's action and a service line tapped as a whole.
    Toggle, Avatar, SenderName, Forward, PostTail, PillAction, ServiceTap,
    // The translation block's correction link and the retry of a failure.
    TrFix, TrRetry,
    // A zone of the bubble's content, answered by the row's content kind.
    Content,
};

struct Zone {
    ZoneKind kind = ZoneKind::Bubble;
    QRectF rect;
    QString arg;       // the address, emoji, key, …
    qsizetype offset = 0;
    int text = -1;     // text zones are resolved through the text box
    QLatin1String part{}; // Content: which of its kind's zones
};

struct RowLayout {
    QSize size;
    QRectF bubble;
    QList<TextBox> texts;
    QList<Piece> pieces;
    QList<Zone> zones;
    // Texts that a text selection may cover, in reading order.
    QList<int> selectable;
    // Painted and hit-tested by the post elements.
    post::ReactionBarLayout chips;
    QPointF chipsOrigin;
    std::optional<post::PostTailLayout> tail;
    QPointF tailOrigin;
    // Bubbles: the kind that laid the content out, and what it paints from.
    const MessageKind* kind = nullptr;
    std::shared_ptr<const KindData> content;
};

// Lays a row out for the given view width.
RowLayout layoutRow(const MessageRow& row, const RowState& state, int width, const LayoutEnv& env);

// What the pointer is over; for text zones the link or spoiler under it.
struct Hit {
    ZoneKind kind = ZoneKind::Bubble;
    QString arg;
    post::PostTailHit tail; // ZoneKind::PostTail
    qsizetype offset = 0;
    bool botLink = false;
    bool coveredSpoiler = false;
    QLatin1String part{}; // ZoneKind::Content
};
std::optional<Hit> hitTest(const RowLayout& layout, QPointF at);
// The same with the row, which a post tail's hit needs.
std::optional<Hit> hitTest(const RowLayout& layout, const MessageRow& row, QPointF at);

// The widest bubble: the window width, less 360 in the wide split layout
// (from 900 wide), times 0.7, within 220..560.
int bubbleMaxFor(int windowWidth);

// (text index, cursor position) of the text under a point, or none.
std::optional<std::pair<int, int>> textPositionAt(const RowLayout& layout, QPointF at);

struct PaintState {
    bool hovered = false;
    std::optional<QString> playingVoice;
    // Selected ranges [start, end) by text index.
    QHash<int, std::pair<int, int>> selection;
    QColor selColor;
};
void paintRow(QPainter& p, const RowLayout& layout, const MessageRow& row, const PaintState& state, const LayoutEnv& env);

// A font of the chat's family at a pixel size.
QFont chatFont(const QFont& base, qreal px, int weight = QFont::Normal, bool italic = false);

} // namespace kesh::ui::message
