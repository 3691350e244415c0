#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/bots/bot_payload.h"
#include "src/im/forward/forward_names.h"
#include "src/ui/message/message_tr_block.h"
#include "src/ui/post/post_tail.h"
#include "src/util/timeline.h"

namespace kesh::ui::message {

struct ReactionCount {
    QString emoji;
    int count = 0;
    bool mine = false;
    bool operator==(const ReactionCount&) const = default;
};

// A channel post's tail as the delegate lays it out: the footer, reactions
// and latest comments. The version changes whenever the tail's data does.
struct RowPostTail {
    post::PostTailInput input;
    quint64 version = 0;
};

// The parts of a row around the bubble: avatar, header lines, failure line,
// post tail, jump highlight and the service line's action.
struct RowDecor {
    bool highlighted = false; // the jump target while its highlight is on
    bool avatarSlot = false;  // groups, others' bubbles: a slot for the avatar
    bool avatar = false;      // the avatar itself (the last bubble of a run)
    QString avatarID, avatarName, avatarFace;
    bool asChannel = false;   // drawn as the channel: its name and picture
    QString name;             // the sender line's text (group name when asChannel)
    std::optional<forward::ForwardLine> forward;
    QString failure;          // the failure line, empty for none
    int bubbleMax = 0;        // widest bubble; 0: taken from the row width
    // Service lines: an underlined action after the text, or a tap on the
    // whole line (pin tips).
    QString action;
    bool tapLine = false;
    // Service lines held by a widget of the list (a live-share invitation):
    // the row keeps this height free and draws nothing itself.
    int widgetHeight = 0;
    std::shared_ptr<const RowPostTail> postTail;
    bool operator==(const RowDecor& o) const;
};

// One row of the timeline as the chat page computes it.
struct MessageRow {
    enum class Kind { Message, Date, Service };
    Kind kind = Kind::Message;
    // Message rows: the message; date and service rows: their text.
    openim::Message message;
    QString text;
    bool mine = false;
    bool first = true; // first bubble of a run of one sender
    bool last = true;  // last bubble of a run
    bool showName = false;
    QColor nameColor;
    bool edited = false;
    bool pinned = false;
    std::optional<Delivery> delivery;
    std::optional<int> progress; // upload percentage while sending
    QList<ReactionCount> reactions;
    // Burn countdown beside the bubble ("🔥 12"), empty for none.
    QString burnLabel;
    bool canReact = false;
    bool selecting = false; // the chat is in selection mode
    bool selected = false;  // this row is selected
    // Filled by the model: the bot payload when the sender is a known bot, or
    // the plain text of a payload from anybody else.
    std::optional<bots::BotPayload> bot;
    std::optional<QString> botPlainText;
    // What the chat page draws around the bubble.
    RowDecor decor;
    // The translation shown with the text or caption, none for none.
    std::optional<RowTranslation> translation;

    QString id() const;
};

} // namespace kesh::ui::message

Q_DECLARE_METATYPE(kesh::ui::message::MessageRow)
