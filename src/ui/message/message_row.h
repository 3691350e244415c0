#pragma once

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/bots/bot_payload.h"
#include "src/util/timeline.h"

namespace kesh::ui::message {

struct ReactionCount {
    QString emoji;
    int count = 0;
    bool mine = false;
    bool operator==(const ReactionCount&) const = default;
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

    QString id() const;
};

// Which content view draws a message.
enum class ContentKind {
    Sticker,
    OnceMedia,
    Picture,
    Video,
    Voice,
    File,
    Card,
    Location,
    Bot,
    Article,
    Merged,
    Summary, // kinds of later features: their summary as text
    Text,
    Service,
};
ContentKind contentKindOf(const MessageRow& row);

// The summary of a message for quotes and unknown kinds; replaceable.
using SummaryFn = std::function<QString(const openim::Message& message, const QString& selfID)>;
void setSummaryFn(SummaryFn fn);
QString summaryText(const openim::Message& message, const QString& selfID);
// The text of a text-like message (101, 106, 114, 117).
QString textOf(const openim::Message& message);

struct ArticleCard {
    QString id, title, summary, cover;
};
std::optional<ArticleCard> parseArticle(const openim::Message& message);
struct Place {
    QString name, address;
    double latitude = 0, longitude = 0;
};
std::optional<Place> parsePlace(const openim::Message& message);

} // namespace kesh::ui::message

Q_DECLARE_METATYPE(kesh::ui::message::MessageRow)
