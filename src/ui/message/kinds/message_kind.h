#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

#include "src/ui/message/layout_parts.h"

class QModelIndex;
class QPainter;
class QWidget;

// The content kinds of message bubbles. A kind lays out, paints and answers
// taps on the content of the messages it takes, and gives their summary and
// the text a screen reader reads. Everything around the content (the bubble,
// the header lines, the time line, reactions, the avatar) is the row's.
//
// Adding a kind is one file in this folder and one line in the table of
// kind_table.cpp. The file defines a MessageKind in an anonymous namespace
// and `const MessageKind& kinds::NAME()` returning its one instance; its line
// goes before the kinds it must win over (the text column, last, takes every
// message). The file names its pieces and zones with part names of its own,
// kept as members of its class (the unity build compiles the folder's files
// together), keeps what it paints from in a KindData of its own, and reads
// messages only through the core's readers (src/im/msg and the features').
// The kinds' test (tests/ui_message/message_kinds_test.cpp) wants a sample
// message of every kind and the texts its reader says the row shows.
namespace kesh::ui::message {

class MessageDelegate;
using detail::ContentResult;
using detail::SideColors;

// What a kind lays its content out from.
struct KindInput {
    const MessageRow& row; // row.mine: the side the bubble is drawn on
    const RowState& state;
    const LayoutEnv& env;
    const Meta& meta;   // the time line, for content that places it itself
    SideColors colors;  // of the bubble's side
    qreal maxWidth = 0; // the content's widest
    qreal reserve = 0;  // blank kept after the last text line for the time line
};

// What a kind paints one of its pieces with.
struct KindPaint {
    const RowLayout& layout;
    const MessageRow& row;
    const PaintState& state;
    const LayoutEnv& env;
};

// A tap on one of a kind's zones, or on the bubble of a message that did not
// fail (hit.kind is then ZoneKind::Bubble).
struct KindTap {
    const Hit& hit;
    const MessageRow& row;
    const QString& id; // the row's key
    const QModelIndex& index;
    MessageDelegate& delegate; // its signals and the rows' view states
};

class MessageKind {
public:
    virtual ~MessageKind() = default;

    // A short stable name: the model's kind role, tests and logs.
    virtual QLatin1String name() const = 0;
    // Whether this kind draws the row's message (rows of messages only, never
    // a timeline line).
    virtual bool takes(const MessageRow& row) const = 0;
    // Lays the content out at (0, 0) within in.maxWidth: its texts, its own
    // pieces (PieceKind::Content) and zones (ZoneKind::Content), and the data
    // it paints from in out.content.
    virtual ContentResult layout(RowLayout& out, const KindInput& in) const = 0;
    // Paints one of its own pieces.
    virtual void paint(QPainter& p, const Piece& piece, const KindPaint& in) const;
    // Acts on a tap on one of its zones or on the bubble.
    virtual void tap(const KindTap& tap) const;
    // Whether one of its zones answers a tap (the pointer shows the hand).
    virtual bool answersTap(const Hit& hit) const;
    // The tooltip of one of its zones; empty for none.
    virtual QString toolTip(const Hit& hit) const;
    // A secondary click on one of its zones; false leaves it to the message menu.
    virtual bool secondaryClick(const Hit& hit, QWidget* view) const;
    // Whether its texts may be selected.
    virtual bool selectable(const MessageRow& row) const;
    // Content under the bubble (a bot's keyboard): the bubble width it asks
    // for (0: none), and its layout at the bubble's bottom edge, giving its height.
    virtual qreal widthUnder(const MessageRow& row, const LayoutEnv& env) const;
    virtual qreal layoutUnder(RowLayout& out, const KindInput& in, const QRectF& bubble) const;
    // The one-line summary of the message (chat lists, quotes): by default the core's.
    virtual QString summary(const MessageRow& row, const QString& selfID) const;
    // What a screen reader reads for the content: by default the summary,
    // with the text of a burn-after-reading message, which the bubble shows.
    virtual QString accessibleText(const MessageRow& row, const QString& selfID) const;
};

// The data a kind keeps with a row's layout to paint from.
struct KindData {
    virtual ~KindData() = default;
};

// The kinds in the order they are asked; the last takes every message.
const QList<const MessageKind*>& messageKinds();
// The kind that draws a message row.
const MessageKind& kindOf(const MessageRow& row);
// Whether the row is a line of the timeline (a date, a service line or a
// notification) rather than a bubble.
bool isLine(const MessageRow& row);

// The kind's data of a layout it made.
template <typename T> const T& kindData(const RowLayout& layout)
{
    Q_ASSERT(dynamic_cast<const T*>(layout.content.get()));
    return static_cast<const T&>(*layout.content);
}

} // namespace kesh::ui::message
