/*
 * Lays out the content of one message: pieces to paint, text blocks and click zones are appended
 * to the RowLayout, measured from the content's own top left corner, and the size comes back with
 * flags for the bubble. layoutContent picks a branch by content kind, and most kinds return from
 * inside the switch. Text and service rows leave it and build a column of quote, text, translation
 * and link preview. Each branch also has to leave room for the meta, through a blank reserved in
 * its last text, through extra width on the right, or by laying the badge over the media itself.
 */
#include "src/ui/message/layout_parts.h"

#include <QFontMetricsF>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/ex_json.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/stickers/stickers.h"
#include "src/media/media_url.h"
#include "src/ui/message/media_items.h"

namespace kesh::ui::message::detail {

namespace ct = im::msg::ContentType;

namespace {

constexpr qreal kTextPx = 15.5;

// Gives the paint formats and fills links with the same ranges, so that what looks like a link and
// what acts as one agree. Both use positions in the whole text: a link piece of 10 characters
// starting at 4 covers 4 to 13.
QList<QTextLayout::FormatRange> linkFormats(const QList<TextPiece>& pieces, const QColor& link, QList<LinkRange>& links)
{
    QList<QTextLayout::FormatRange> out;
    for (const auto& p : pieces) {
        if (!p.link)
            continue;
        QTextCharFormat f;
        f.setForeground(link);
        f.setFontUnderline(true);
        f.setUnderlineColor(link);
        out.append({int(p.start), int(p.text.size()), f});
        links.append({p.start, p.text.size(), p.text, false});
    }
    return out;
}

// Message text with its links and the reserve blank.
QSizeF linkText(RowLayout& out, const QString& text, const SideColors& c, qreal maxWidth, qreal reserve, const LayoutEnv& env,
                QPointF pos)
{
    TextParams s;
    s.text = text;
    s.font = chatFont(env.font, kTextPx);
    s.color = c.text;
    s.formats = linkFormats(splitLinks(text), c.link, s.links);
    s.maxWidth = maxWidth;
    s.reserve = reserve;
    // Rounded to whole pixels: 15.5 * 1.38 is 21.39, so lines are 21 high.
    s.lineHeight = std::round(kTextPx * 1.38);
    return textSize(out, addText(out, std::move(s), pos, env));
}

// Unlike linkText it sets no formats, links or line height, so an address in such a text stays
// plain. The returned size is what callers use to place the next block.
QSizeF plainText(RowLayout& out, const LayoutEnv& env, const QString& text, QFont font, QColor color, qreal maxWidth, int maxLines, QPointF pos,
                 qreal reserve = 0)
{
    TextParams s;
    s.text = text;
    s.font = std::move(font);
    s.color = std::move(color);
    s.maxWidth = maxWidth;
    s.maxLines = maxLines;
    s.reserve = reserve;
    return textSize(out, addText(out, std::move(s), pos, env));
}

Piece piece(PieceKind kind, QRectF rect)
{
    Piece p;
    p.kind = kind;
    p.rect = rect;
    return p;
}

Zone zone(ZoneKind kind, QRectF rect, QString arg = {})
{
    Zone z;
    z.kind = kind;
    z.rect = rect;
    z.arg = std::move(arg);
    return z;
}

// The meta badge laid over media at its bottom right corner.
void metaOver(RowLayout& out, const Meta& meta, const LayoutEnv& env, QRectF media, const MetaColors& mc)
{
    // Works on a copy, since the caller's meta must not keep the onMedia flag.
    Meta m = meta;
    m.onMedia = true;
    Piece p;
    p.kind = PieceKind::Meta;
    p.meta = metaItems(m, mc);
    p.flags = 1;
    const qreal w = metaWidth(p.meta, env.font) + 14;
    // The badge is 20 high and ends 6 short of the right and bottom edges. On media of 200 by 100
    // with w = 50 it starts at 144, 74.
    p.rect = QRectF(media.right() - 6 - w, media.bottom() - 6 - 20, w, 20);
    out.pieces.append(p);
}

// The caption of a picture, video or file ("caption" of the extension).
QString captionOf(const openim::Message& m)
{
    // A caption that is missing, not a string, or only blanks counts as none, and callers then
    // skip the caption layout.
    const QJsonValue v = im::msg::readEx(m.ex.value_or(QString())).value(QStringLiteral("caption"));
    return v.isString() ? v.toString().trimmed() : QString();
}

// The text a bubble shows: its translation when that replaces the text.
QString trShownText(const MessageRow& row, const QString& text)
{
    return row.translation && row.translation->only ? *row.translation->only : text;
}

// The local file wins whenever it is present, even as an empty string, because only the optional
// is tested. With neither given the result is empty.
QString pathOf(const std::optional<QString>& local, const std::optional<QString>& url)
{
    return local ? *local : url.value_or(QString());
}

} // namespace

ContentResult layoutContent(RowLayout& out, const MessageRow& row, const RowState& state, qreal maxWidth,
                            const LayoutEnv& env, const Meta& meta)
{
    const Tg& pal = Tg::of(env.brightness);
    const SideColors c = sideColors(pal, row.mine);
    const MetaColors mc{pal.bubbleOutMeta, pal.readMark, pal.readMarkOnBubble, pal.negative};
    const openim::Message& m = row.message;
    // Blank width for text that shares its last line with the meta. It has to go to whichever text
    // block comes last, otherwise the meta would lie over words.
    const qreal reserve = textReserve(row.edited, row.pinned);
    const QString id = row.id();
    ContentResult r;
    switch (contentKindOf(row)) {
    case ContentKind::Sticker: {
        // A sticker that can't be parsed still takes its full space, with both strings empty.
        const auto sticker = im::stickerOf(m);
        Piece p = piece(PieceKind::Sticker, QRectF(0, 0, 120, 120));
        p.s1 = sticker ? sticker->asset() : QString();
        p.s2 = sticker ? sticker->word() : QString();
        out.pieces.append(p);
        // The badge is laid against a box 8 higher than the sticker, so it spans 102 to 122:
        // mostly over the picture, its last 2 below it. metaPlaced then tells the caller that the
        // meta is done.
        metaOver(out, meta, env, QRectF(0, 0, 120, 128), mc);
        r.size = QSizeF(120, 128);
        r.metaPlaced = true;
        r.noBubble = true;
        return r;
    }
    // The label gets a fixed blank of 64 instead of the computed reserve, so the edited and pinned
    // marks don't change its width.
    case ContentKind::OnceMedia:
        r.size = linkText(out, im::onceLabel(m, row.mine), c, maxWidth, 64, env, {});
        return r;
    case ContentKind::Picture:
    case ContentKind::Video: {
        const bool video = contentKindOf(row) == ContentKind::Video;
        const auto pic = m.pictureElem.value_or_empty();
        const auto vid = m.videoElem.value_or_empty();
        const auto src = pic.sourcePicture.value_or_empty();
        // Missing dimensions reach the box functions as 0, so those decide the size of media that
        // doesn't state its own. A video is measured by its snapshot, not by the clip.
        const QSizeF box = video ? videoBox(vid.snapshotWidth.value_or(0), vid.snapshotHeight.value_or(0))
                                 : pictureBox(src.width.value_or(0), src.height.value_or(0));
        // The height is rounded to one decimal, 133.33 to 133.3, once for all: the piece, the
        // zone, the badge and the caption's position use this same rect.
        const QRectF rect(QPointF(0, 0), QSizeF(box.width(), std::round(box.height() * 10) / 10));
        Piece p = piece(video ? PieceKind::Video : PieceKind::Picture, rect);
        if (video) {
            p.s1 = pathOf(localPath(m, vid.snapshotPath.value_or(QString()), env.selfID), media::safeMediaUrl(vid.snapshotUrl));
            p.s2 = media::durationLabel(vid.duration.value_or(0));
        } else {
            p.s1 = pathOf(localPath(m, pic.sourcePath.value_or(QString()), env.selfID), pictureUrl(m));
        }
        // Progress is a percentage, and -1 means nothing to show: 42 stays 42, while 100 or no
        // progress gives -1.
        p.value = row.progress && *row.progress < 100 ? *row.progress : -1;
        out.pieces.append(p);
        out.zones.append(zone(ZoneKind::Media, rect, id));
        const QString caption = captionOf(m);
        r.size = rect.size();
        r.padless = true;
        // Without a caption the meta goes onto the media. With one, metaPlaced stays unset and the
        // blank in the caption, or in the translation under it, makes the room.
        if (caption.isEmpty()) {
            metaOver(out, meta, env, rect, mc);
            r.metaPlaced = true;
        } else {
            const bool block = hasTranslationBlock(row.translation);
            const qreal top = rect.height() + 6;
            // When a translation block follows, the reserve moves from the caption to that block,
            // since only the last text may carry it. The same choice is made for files and for
            // plain text below.
            const QSizeF t = linkText(out, trShownText(row, caption), c, rect.width() - 16, block ? 0 : reserve, env, QPointF(8, top));
            const QSizeF b = layoutTranslation(out, row.translation, c.text, c.meta, rect.width() - 16,
                                               reserve, env, QPointF(8, top + t.height()));
            // The width stays that of the media, and the caption wraps 8 inside it on both sides.
            // For media 200 high, a caption of 21 and a translation of 30, the height is 206 + 21
            // + 30 + 2 = 259.
            r.size.setHeight(top + t.height() + b.height() + 2);
        }
        return r;
    }
    case ContentKind::Voice: {
        const auto snd = m.soundElem.value_or_empty();
        const qint64 secs = snd.duration.value_or(0);
        const qreal wave = voiceWaveWidth(secs);
        Piece p = piece(PieceKind::Voice, QRectF(0, 0, 42 + 10 + wave, 42));
        p.color = c.accent;
        p.color2 = c.meta;
        // The wave is seeded from the message id, not read from the sound.
        p.value = qreal(waveSeed(id));
        p.s1 = id;
        p.s2 = media::durationLabel(secs);
        out.pieces.append(p);
        // Only the left square of 42 reacts; a click on the wave is outside this zone.
        out.zones.append(zone(ZoneKind::Voice, QRectF(0, 0, 42, 42), id));
        // The extra 56 lies to the right of the wave, beyond the piece. A wave of 100 gives a
        // piece 152 wide in content 208 wide.
        r.size = QSizeF(42 + 10 + wave + 56, 42);
        return r;
    }
    case ContentKind::File: {
        const auto f = m.fileElem.value_or_empty();
        // Either a running download or an unfinished transfer recorded in the row makes the file
        // busy.
        const bool busy = state.download || (row.progress && *row.progress < 100);
        Piece p = piece(PieceKind::File, QRectF(0, 0, 44, 44));
        p.color = c.accent;
        p.flags = busy ? 1 : 0;
        // The download value is used as it is, while the row's progress is a percentage and is
        // divided: 50 becomes 0.5. The download wins if both are set.
        p.value = state.download ? *state.download : row.progress ? *row.progress / 100.0 : 0;
        out.pieces.append(p);
        // Takes 54 for the sign and 56 on the right from maxWidth, then keeps the result between
        // 80 and 190: 250 gives 140, 300 and more give 190.
        const qreal textW = std::min<qreal>(190, std::max<qreal>(80, maxWidth - 54 - 56));
        const QString name = f.fileName.value_or(QString()).isEmpty() ? t(QStringLiteral("app.chat.bubble.file")) : *f.fileName;
        const QSizeF n = plainText(out, env, name, chatFont(env.font, 15, QFont::DemiBold), c.text, textW, 2, QPointF(54, 0));
        const QSizeF s = plainText(out, env, media::sizeLabel(f.fileSize.value_or(0)), chatFont(env.font, 13), c.meta, textW, 1,
                                   QPointF(54, n.height() + 2));
        const qreal h = std::max<qreal>(44, n.height() + 2 + s.height());
        r.size = QSizeF(54 + std::max(n.width(), s.width()) + 56, h);
        // A busy file has no zone, so it can't be opened by a click. This has to come before the
        // caption enlarges r.size, so that the zone covers the file row alone and links in the
        // caption stay reachable.
        if (!busy)
            out.zones.append(zone(ZoneKind::File, QRectF(QPointF(0, 0), r.size), id));
        if (const QString caption = captionOf(m); !caption.isEmpty()) {
            const bool block = hasTranslationBlock(row.translation);
            // Inside this block t is a size and hides the translation function of the same name,
            // so t(...) can't be called for a string here.
            const QSizeF t = linkText(out, trShownText(row, caption), c, maxWidth, block ? 0 : reserve, env, QPointF(0, h + 6));
            const QSizeF b = layoutTranslation(out, row.translation, c.text, c.meta, maxWidth, reserve,
                                               env, QPointF(0, h + 6 + t.height()));
            r.size = QSizeF(std::max({r.size.width(), t.width(), b.width()}), h + 6 + t.height() + b.height());
        }
        return r;
    }
    case ContentKind::Card: {
        const auto card = m.cardElem.value_or_empty();
        const QString uid = card.userID.value_or(QString());
        // A card without a nickname shows the user id instead; if that is empty too, the name is
        // blank and the zone is left out below, as it would have nobody to open.
        const QString name = card.nickname.value_or(QString()).isEmpty() ? uid : *card.nickname;
        Piece a = piece(PieceKind::CardAvatar, QRectF(0, 0, 44, 44));
        a.s1 = uid;
        a.s2 = name;
        out.pieces.append(a);
        const QSizeF n = plainText(out, env, name, chatFont(env.font, 15.5, QFont::DemiBold), c.text, 170, 1, QPointF(54, 2));
        const QSizeF l = plainText(out, env, t(QStringLiteral("components.messageContent.contactCard")), chatFont(env.font, 13.5),
                                   c.meta, 170, 1, QPointF(54, 4 + n.height()));
        r.size = QSizeF(54 + std::max(n.width(), l.width()) + 56, std::max<qreal>(44, 4 + n.height() + l.height()));
        if (!uid.isEmpty())
            out.zones.append(zone(ZoneKind::Card, QRectF(QPointF(0, 0), r.size), uid));
        return r;
    }
    case ContentKind::Location: {
        const auto place = parsePlace(m);
        // A place that can't be parsed becomes a plain line of text with the usual reserve, and it
        // gets no zone.
        if (!place) {
            r.size = plainText(out, env, t(QStringLiteral("app.chat.richContent.locationFallback")), chatFont(env.font, kTextPx), c.text,
                               maxWidth, 0, {}, reserve);
            return r;
        }
        out.pieces.append(piece(PieceKind::LocationPin, QRectF(0, 0, 44, 44)));
        const qreal textW = std::min<qreal>(250, maxWidth) - 54;
        const QString name = place->name.isEmpty() ? t(QStringLiteral("components.messageContent.location")) : place->name;
        qreal y = 0;
        y += plainText(out, env, name, chatFont(env.font, 15.5, QFont::DemiBold), c.text, textW, 2, QPointF(54, y)).height() + 2;
        qreal w = 0;
        // Runs over one block only, the name just added, because the call above kept its height
        // and dropped its width.
        for (const auto& tb : out.texts.mid(out.texts.size() - 1))
            w = std::max(w, tb.size.width());
        if (!place->address.isEmpty()) {
            const QSizeF a = plainText(out, env, place->address, chatFont(env.font, 13.5), c.meta, textW, 2, QPointF(54, y));
            y += a.height() + 2;
            w = std::max(w, a.width());
        }
        // As the last line, this one carries the blank for the meta, so its measured width already
        // includes that room and nothing is added to r.size.
        const QSizeF o = plainText(out, env, t(QStringLiteral("components.messageContent.openInMap")), chatFont(env.font, 13.5), c.link,
                                   textW, 1, QPointF(54, y), 56);
        y += o.height();
        w = std::max(w, o.width());
        r.size = QSizeF(54 + w, std::max<qreal>(44, y));
        out.zones.append(zone(ZoneKind::Location, QRectF(QPointF(0, 0), r.size), id));
        return r;
    }
    case ContentKind::Article: {
        const auto a = parseArticle(m);
        const qreal w = std::min<qreal>(250, maxWidth);
        qreal y = 0;
        // The cover takes 130 plus a gap of 6. If its address isn't accepted, the title moves up
        // to the top and no empty space remains.
        if (const auto cover = media::safeMediaUrl(a->cover)) {
            Piece p = piece(PieceKind::ArticleCover, QRectF(0, 0, w, 130));
            p.s1 = *cover;
            out.pieces.append(p);
            y += 136;
        }
        y += plainText(out, env, a->title, chatFont(env.font, 16, QFont::DemiBold), c.text, w, 2, QPointF(0, y)).height();
        if (!a->summary.isEmpty())
            y += plainText(out, env, a->summary, chatFont(env.font, 14), c.meta, w, 3, QPointF(0, y)).height();
        y += 4;
        Piece sign = piece(PieceKind::ArticleSign, QRectF(0, y + 2, 15, 15));
        sign.color = c.link;
        out.pieces.append(sign);
        // The label starts at 20, clear of the sign, which is 15 wide, and loses those 20 from its
        // width. The article keeps the full width w even when its texts are narrower.
        y += plainText(out, env, t(QStringLiteral("components.messageContent.article")), chatFont(env.font, 13), c.link, w - 20, 1,
                       QPointF(20, y), 56)
                 .height();
        r.size = QSizeF(w, y);
        out.zones.append(zone(ZoneKind::Article, QRectF(QPointF(0, 0), r.size), a->id));
        return r;
    }
    case ContentKind::Bot:
        r.size = layoutBotContent(out, row, state, maxWidth, env, reserve);
        return r;
    case ContentKind::Merged: {
        const auto merge = m.mergeElem.value_or_empty();
        qreal y = plainText(out, env, merge.title.value_or(QString()), chatFont(env.font, 15, QFont::DemiBold), c.text,
                            std::min<qreal>(260, maxWidth), 1, {})
                      .height() + 4;
        // Must be read before the lines below are added, since last() is the title only until
        // then.
        qreal w = out.texts.last().size.width();
        // At most four lines of the forwarded messages are shown; a missing list simply gives
        // none.
        const QStringList lines = merge.abstractList.value_or(QStringList()).mid(0, 4);
        for (const QString& line : lines) {
            const QSizeF s = plainText(out, env, line, chatFont(env.font, 13.5), c.meta, std::min<qreal>(260, maxWidth), 1, QPointF(0, y));
            y += s.height();
            w = std::max(w, s.width());
        }
        // Here the quote block serves as a rule 1 high, at least 180 wide. With y = 90 it lies at
        // 94 and the label under it starts at 98.
        Piece hr = piece(PieceKind::QuoteBlock, QRectF(0, y + 4, std::max<qreal>(w, 180), 1));
        hr.color = c.meta;
        hr.flags = 1;
        out.pieces.append(hr);
        const QSizeF l = plainText(out, env, t(QStringLiteral("components.messageContent.merged")), chatFont(env.font, 12.5), c.meta, 260, 1,
                                   QPointF(0, y + 8), 64);
        r.size = QSizeF(std::max({w, l.width(), qreal(180)}), y + 8 + l.height());
        // Shares its zone kind with pictures and videos, so code that handles Media zones also
        // receives merged messages and has to tell them apart by the message.
        out.zones.append(zone(ZoneKind::Media, QRectF(QPointF(0, 0), r.size), id));
        return r;
    }
    case ContentKind::Summary:
        r.size = linkText(out, summaryText(m, env.selfID), c, maxWidth, reserve, env, {});
        return r;
    case ContentKind::Text:
    case ContentKind::Service: break;
    }
    // Text column: the answered message, then the text.
    qreal y = 0, w = 0;
    // Points into the row's own message, so it is valid only as long as the row is. A quote may
    // come from a quoting message or from one that mentions people.
    const openim::Message* quoted = nullptr;
    const int type = int(m.contentType.value_or(0));
    if (type == ct::quote && m.quoteElem && m.quoteElem->quoteMessage)
        quoted = &*m.quoteElem->quoteMessage;
    else if (type == ct::atText && m.atTextElem && m.atTextElem->quoteMessage)
        quoted = &*m.atTextElem->quoteMessage;
    if (quoted) {
        // The check for an empty selfID matters: without it, a quoted message with no sender would
        // equal an unknown self and be labelled as the user's own.
        const bool self = !env.selfID.isEmpty() && quoted->sendID.value_or(QString()) == env.selfID;
        const QString name = self ? t(QStringLiteral("im.serviceText.you")) : quoted->senderNickname.value_or(QString());
        const auto thumb = quoteThumb(*quoted, env.selfID);
        // Text starts at 54 beside a thumbnail and at 10 without one. In a box 280 wide that
        // leaves 216 or 260 for it, with 10 free on the right.
        const qreal tx = thumb ? 10 + 36 + 8 : 10;
        const qreal qw = std::min<qreal>(maxWidth, 280);
        const Mark before = mark(out);
        Piece box = piece(PieceKind::QuoteBox, {});
        box.color = c.text;
        box.color2 = c.accent;
        out.pieces.append(box);
        // The box is added first and gets its rect once the texts are measured. An index is kept
        // because a reference could dangle when later pieces make the list grow.
        const qsizetype boxIndex = out.pieces.size() - 1;
        const QSizeF n = plainText(out, env, name, chatFont(env.font, 13.5, QFont::DemiBold), c.accent, qw - tx - 10, 1, QPointF(tx, 6));
        const QSizeF s = plainText(out, env, summaryText(*quoted, env.selfID), chatFont(env.font, 14), c.text, qw - tx - 10, 2,
                                   QPointF(tx, 6 + n.height()));
        // With a thumbnail the box is at least 48 high, which leaves 6 above and below the picture
        // of 36. Higher texts keep it centred.
        const qreal bh = std::max<qreal>(6 + n.height() + s.height() + 6, thumb ? 48 : 0);
        const qreal bw = tx + std::max(n.width(), s.width()) + 10;
        out.pieces[boxIndex].rect = QRectF(0, 0, bw, bh);
        if (thumb) {
            Piece th = piece(PieceKind::Thumb, QRectF(10, (bh - 36) / 2, 36, 36));
            th.s1 = pathOf(thumb->localPath, thumb->url);
            th.flags = thumb->isVideo ? 1 : 0;
            out.pieces.append(th);
        }
        out.zones.append(zone(ZoneKind::Quote, QRectF(0, 0, bw, bh), quoted->clientMsgID.value_or(QString())));
        Q_UNUSED(before);
        y = bh + 6;
        w = bw;
    }
    QString text;
    // Plain text set for a bot message wins over the content type. Types other than the four text
    // kinds are shown by their summary.
    if (row.botPlainText)
        text = *row.botPlainText;
    else if (type == ct::text || type == ct::atText || type == ct::quote || type == ct::advancedText)
        text = textOf(m);
    else
        text = summaryText(m, env.selfID);
    const bool block = hasTranslationBlock(row.translation);
    // From here to the end of the function t is this size and hides the translation function, so
    // localized strings have to be fetched earlier.
    const QSizeF t = linkText(out, trShownText(row, text), c, maxWidth, block ? 0 : reserve, env, QPointF(0, y));
    const QSizeF b = layoutTranslation(out, row.translation, c.text, c.meta, maxWidth, reserve, env,
                                       QPointF(0, y + t.height()));
    r.size = QSizeF(std::max({w, t.width(), b.width()}), y + t.height() + b.height());
    // The preview of the first address of a text message, once it is known.
    const auto url = type == ct::text && env.preview ? firstUrl(text) : std::nullopt;
    if (const auto card = url ? env.preview(*url) : std::nullopt; card && !card->title.isEmpty()) {
        const qreal cw = std::min<qreal>(280, maxWidth);
        const qreal top = r.size.height() + 6;
        Piece box = piece(PieceKind::PreviewCard, {});
        box.color = c.link;
        out.pieces.append(box);
        const qsizetype boxIndex = out.pieces.size() - 1;
        qreal cy = top;
        // The image spans the card's full width from its top edge, while the texts below are inset
        // by 10 on each side. Without an image they start 8 under the top.
        if (const auto image = media::safeMediaUrl(card->image)) {
            Piece img = piece(PieceKind::PreviewImage, QRectF(0, cy, cw, 140));
            img.s1 = *image;
            out.pieces.append(img);
            cy += 140;
        }
        cy += 8;
        if (!card->site.isEmpty())
            cy += plainText(out, env, card->site, chatFont(env.font, 13, QFont::DemiBold), c.link, cw - 20, 1, QPointF(10, cy)).height();
        cy += plainText(out, env, card->title, chatFont(env.font, 15, QFont::DemiBold), c.text, cw - 20, 2, QPointF(10, cy)).height();
        if (!card->description.isEmpty()) {
            QColor soft = c.text;
            soft.setAlphaF(0.8f);
            cy += plainText(out, env, card->description, chatFont(env.font, 13), soft, cw - 20, 3, QPointF(10, cy)).height();
        }
        cy += 8;
        // Known only now that cy has passed all the texts: with top = 50 and cy = 120 the card is
        // 70 high. The link zone covers the same area.
        out.pieces[boxIndex].rect = QRectF(0, top, cw, cy - top);
        out.zones.append(zone(ZoneKind::Link, QRectF(0, top, cw, cy - top), *url));
        // The card now fills the end of the bubble, so the blank in the text no longer serves the
        // meta. A row of its own is added under the card, unless no reserve was asked for.
        r.size = QSizeF(std::max(r.size.width(), cw), cy + (reserve > 0 ? kMetaHeight + 2 : 0));
    }
    return r;
}

} // namespace kesh::ui::message::detail
