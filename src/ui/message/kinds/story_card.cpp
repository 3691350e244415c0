/*
 * Parses the story reference out of the message in layout and keeps it, with the sending time, in
 * StoryCardData for paint. A tap starts from the row instead and parses again. Whether the story
 * is gone is worked out at each paint and each tap, not stored at layout, because the list of gone
 * stories and the clock both move on while a laid-out row stays the same.
 */
#include "src/ui/message/kinds/kind_parts.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/im/msg/story_reply.h"
#include "src/media/media_url.h"
#include "src/stories/story_geometry.h"
#include "src/stories/story_store.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/widgets/toast.h"

// A story reply or share: the story's thumbnail (or its gone form once the
// story is deleted or a day old), then what happened and the reply itself; a
// tap opens the story, or says it is gone.
namespace kesh::ui::message::kinds {

namespace {

struct StoryCardData final : KindData {
    im::msg::StoryReply reply;
    // Compared with the current time in milliseconds since the epoch.
    qint64 sentAt = 0;
};

class StoryCardKind final : public MessageKind {
public:
    static constexpr QLatin1String kThumb{"storyThumb"};
    static constexpr QLatin1String kCardZone{"storyCard"};
    static constexpr qreal kWidth = 230;
    static constexpr QSizeF kThumbSize{52, 78};

    QLatin1String name() const override { return QLatin1String("storyCard"); }

    bool takes(const MessageRow& row) const override { return im::msg::parseStoryReply(row.message).has_value(); }

    // A send time that is missing or 0 falls back to the creation time; with neither, the result
    // is 0.
    static qint64 sentAt(const openim::Message& m)
    {
        return m.sendTime.value_or(0) > 0 ? *m.sendTime : m.createTime.value_or(0);
    }

    static bool gone(const StoryCardData& d)
    {
        return kesh::stories::goneStories().value().contains(d.reply.story) ||
               kesh::stories::storyReplyStale(d.sentAt, QDateTime::currentMSecsSinceEpoch());
    }

    ContentResult layout(RowLayout& out, const KindInput& in) const override
    {
        auto data = std::make_shared<StoryCardData>();
        // Dereferenced without a check, so layout may run only for a row that takes() accepted.
        data->reply = *im::msg::parseStoryReply(in.row.message);
        data->sentAt = sentAt(in.row.message);
        // A copy, because data is moved into out.content on the next line and is null afterwards.
        const im::msg::StoryReply reply = data->reply;
        out.content = std::move(data);
        out.pieces.append(contentPiece(kThumb, QRectF(QPointF(0, 0), kThumbSize)));
        const qreal left = kThumbSize.width() + 10;
        // 230 - (52 + 10) leaves 168 for the texts beside the thumbnail.
        const qreal room = kWidth - left;
        const LayoutEnv& env = in.env;
        qreal y = 0;
        // From here y is the bottom of the texts so far: each one is placed at y, and then its
        // height is added, with a gap of 4 under the heading.
        if (reply.share) {
            y += plainText(out, env, t(QStringLiteral("square.shareCard")), chatFont(env.font, 13), in.colors.meta, room, 1,
                           QPointF(left, y)).height() + 4;
            y += plainText(out, env, im::Moments::I().nameOf(reply.owner), chatFont(env.font, 16), in.colors.text, room, 1,
                           QPointF(left, y)).height();
        } else {
            const QString head = in.row.mine
                ? t(QStringLiteral("story.reply.mine"),
                    {{QStringLiteral("name"), im::Moments::I().nameOf(in.row.message.recvID.value_or(QString()))}})
                : t(QStringLiteral("story.reply.theirs"));
            y += plainText(out, env, head, chatFont(env.font, 13), in.colors.meta, room, 2, QPointF(left, y)).height() + 4;
            // An emoji reply is one large line, while a text reply has no line limit and alone
            // passes the reserve on.
            y += reply.isEmoji()
                ? plainText(out, env, reply.emoji, chatFont(env.font, 36), in.colors.text, room, 1, QPointF(left, y)).height()
                : plainText(out, env, reply.text, chatFont(env.font, 16), in.colors.text, room, 0, QPointF(left, y), in.reserve)
                      .height();
        }
        ContentResult r;
        // The thumbnail sets the least height: texts ending at 40 give 230 by 78, texts ending at
        // 120 give 230 by 120.
        r.size = QSizeF(kWidth, std::max(kThumbSize.height(), y));
        // The zone spans the whole card, so a tap on the texts counts as much as one on the
        // thumbnail.
        out.zones.append(contentZone(kCardZone, QRectF(QPointF(0, 0), r.size), reply.story));
        return r;
    }

    void paint(QPainter& p, const Piece& piece, const KindPaint& in) const override
    {
        const StoryCardData& d = kindData<StoryCardData>(in.layout);
        const bool isGone = gone(d);
        QPainterPath clip;
        clip.addRoundedRect(piece.rect, 6, 6);
        p.save();
        p.setClipPath(clip);
        // This dark backing stays visible when the story is gone, its address is refused or the
        // picture is not loaded yet.
        p.fillRect(piece.rect, QColor(0, 0, 0, 66));
        if (!isGone) {
            if (const auto url = media::safeMediaUrl(d.reply.thumb)) {
                const QPixmap px = loadPixmap(*url, in.env, 160);
                if (!px.isNull())
                    drawCover(p, px, piece.rect);
            }
        }
        // Ends the rounded clip before the label or the play sign is drawn.
        p.restore();
        if (isGone) {
            p.setPen(in.row.mine ? QColor(255, 255, 255, 200) : QColor(0, 0, 0, 140));
            p.setFont(chatFont(in.env.font, 10));
            p.drawText(piece.rect.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, t(QStringLiteral("story.expired")));
        } else if (d.reply.kind == QLatin1String("video")) {
            playSign(p, piece.rect.center(), 22, Qt::white);
        }
    }

    void tap(const KindTap& tap) const override
    {
        if (tap.hit.kind != ZoneKind::Content)
            return;
        // The delegate's parent is the widget that the toast and the story are opened on; if it is
        // not a widget, the tap does nothing.
        auto* view = qobject_cast<QWidget*>(tap.delegate.parent());
        if (!view)
            return;
        const auto reply = im::msg::parseStoryReply(tap.row.message);
        if (!reply)
            return;
        // The same test as gone(), made on the row's own data, so a story that expired after the
        // last paint gives the toast.
        if (kesh::stories::goneStories().value().contains(reply->story) ||
            kesh::stories::storyReplyStale(sentAt(tap.row.message), QDateTime::currentMSecsSinceEpoch())) {
            toast(view, t(QStringLiteral("story.expired")));
            return;
        }
        ui::stories::openStoryById(view, reply->story);
    }

    // Has to agree with the first check in tap(), which ignores other hits.
    bool answersTap(const Hit& hit) const override { return hit.kind == ZoneKind::Content; }
};

} // namespace

const MessageKind& storyCard()
{
    static const StoryCardKind kind;
    return kind;
}

} // namespace kesh::ui::message::kinds
