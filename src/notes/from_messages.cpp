/*
 * Turns chat messages into content that can be appended to a note. clipOf filters one message and
 * reduces it to a clip, with fillClip reading the part that belongs to its content type.
 * buildNoteContent then sorts the clips by time and, in a single pass, builds the delta ops, the
 * plain text, the thumbnail and the title. All wording comes from the ClipLabels passed in, so the
 * building step itself does no translation. Media addresses enter a clip only through acceptedUrl.
 */
#include "src/notes/from_messages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

#include "src/api/server_address.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/message_kinds.h"
#include "src/im/msg/message_texts.h"
#include "src/im/msg/rich_content.h"
#include "src/im/pins/kesh_tips.h"
#include "src/media/media_url.h"

namespace kesh::notes {

namespace {

namespace CT = im::msg::ContentType;

// An address that safeMediaUrl turns down and one it returns empty both become none, so fillClip
// has a single condition to test.
std::optional<QString> acceptedUrl(const std::optional<QString>& url)
{
    const std::optional<QString> safe = media::safeMediaUrl(url);
    if (!safe || safe->isEmpty())
        return std::nullopt;
    return safe;
}

// The clip's own content by type; none falls through to `other`.
bool fillClip(NoteClip& c, const openim::Message& m)
{
    switch (m.contentType.value_or(0)) {
    case CT::text:
    case CT::atText:
    case CT::quote:
    case CT::advancedText:
        c.kind = ClipKind::text;
        c.text = im::msg::textOf(m);
        // False here and below tells clipOf to fall back to the summary; a text message without
        // text is therefore kept as an `other` clip.
        return !c.text.isEmpty();
    case CT::picture: {
        const auto& pic = m.pictureElem;
        std::optional<QString> url;
        if (pic && pic->sourcePicture)
            url = acceptedUrl(pic->sourcePicture->url);
        // The source picture comes first; the big one is tried only when the source has no
        // accepted address.
        if (!url && pic && pic->bigPicture)
            url = acceptedUrl(pic->bigPicture->url);
        c.kind = ClipKind::image;
        c.url = url.value_or(QString());
        return url.has_value();
    }
    case CT::voice:
        c.kind = ClipKind::voice;
        c.seconds = m.soundElem ? m.soundElem->duration.value_or(0) : 0;
        // Voice, card and location clips succeed even when their element is missing, because the
        // note gets just a line of text for them. A voice message without sound data counts as 0
        // seconds.
        return true;
    case CT::video: {
        const auto url = m.videoElem ? acceptedUrl(m.videoElem->videoUrl) : std::nullopt;
        c.kind = ClipKind::video;
        c.url = url.value_or(QString());
        return url.has_value();
    }
    case CT::file: {
        const auto url = m.fileElem ? acceptedUrl(m.fileElem->sourceUrl) : std::nullopt;
        c.kind = ClipKind::file;
        c.url = url.value_or(QString());
        c.name = m.fileElem ? m.fileElem->fileName.value_or(QString()) : QString();
        return url.has_value();
    }
    case CT::card:
        c.kind = ClipKind::card;
        c.text = m.cardElem ? m.cardElem->nickname.value_or(QString()) : QString();
        return true;
    case CT::location: {
        c.kind = ClipKind::location;
        if (const auto place = im::msg::parsePlace(m))
            c.text = place->address.isEmpty() ? place->name : place->address;
        return true;
    }
    default: return false;
    }
}

// {"insert": text (one trailing line feed dropped), "attributes"?}, {"insert": "\n"}.
void appendLine(QJsonArray& ops, QString text, const QJsonObject& attributes = {})
{
    // The second op ends the line, so a line feed already in the text would add a blank one. Just
    // one is dropped: "a\n" becomes a single line, while "a\n\n" keeps its empty line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QJsonObject op{{QStringLiteral("insert"), text}};
    if (!attributes.isEmpty())
        op.insert(QStringLiteral("attributes"), attributes);
    ops.append(op);
    ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}});
}

// The last non-empty path segment, decoded; the address itself otherwise.
QString fileNameOf(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid())
        return url;
    // The path is split while still encoded and decoded afterwards, so an encoded slash does not
    // cut a name: "/files/a%2Fb.pdf" gives "a/b.pdf", not "b.pdf".
    const QStringList segments = u.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return url;
    return QUrl::fromPercentEncoding(segments.last().toUtf8());
}

} // namespace

std::optional<NoteClip> clipOf(const openim::Message& m, const QString& myUserID)
{
    const qint64 type = m.contentType.value_or(0);
    if (m.status.value_or(0) != im::msg::MsgStatus::sent || type >= CT::notificationBegin || im::isKeshTip(m) ||
        im::isBurn(m) || im::isOnce(m))
        return std::nullopt;
    NoteClip c;
    c.sender = m.senderNickname.value_or(QString());
    if (c.sender.isEmpty())
        c.sender = m.sendID.value_or(QString());
    // A send time that is missing, zero or negative gives way to the creation time, and to 0 when
    // that is missing too. buildNoteContent sorts by this value.
    c.time = m.sendTime.value_or(0) > 0 ? *m.sendTime : m.createTime.value_or(0);
    const bool own = fillClip(c, m);
    const QString summary = im::msg::summaryOf(m, myUserID.isEmpty() ? std::nullopt : std::optional<QString>(myUserID));
    if (!own) {
        // fillClip may have set some fields before it gave up, such as the name of a file whose
        // address was not accepted. They are reset so that an `other` clip carries nothing but its
        // summary.
        c.kind = ClipKind::other;
        c.text = summary;
        c.url.clear();
        c.name.clear();
        c.seconds = 0;
        c.summary = summary;
        return c;
    }
    c.caption = im::msg::captionOf(m);
    // A text clip leaves the summary empty, since its own text serves as the title source.
    if (c.kind != ClipKind::text)
        c.summary = summary;
    return c;
}

QString clipTime(qint64 time)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(time);
    const QDate d = at.date();
    return t(QStringLiteral("im.timeline.monthDay"), {{QStringLiteral("m"), d.month()}, {QStringLiteral("d"), d.day()}}) +
           QLatin1Char(' ') + at.toString(QStringLiteral("HH:mm"));
}

// The functions look up their text at each call, but image and video are fixed when this runs.
// Build the labels anew after a change of language instead of keeping them.
ClipLabels ClipLabels::app()
{
    ClipLabels l;
    l.from = [](const QString& name, qint64 time) {
        return t(QStringLiteral("noteShare.from"), {{QStringLiteral("name"), name}, {QStringLiteral("time"), clipTime(time)}});
    };
    l.voice = [](qint64 seconds) { return t(QStringLiteral("noteShare.voice"), {{QStringLiteral("n"), seconds}}); };
    l.location = [](const QString& name) {
        // Trimming removes the space a translation may leave at its end when the name is empty.
        return t(QStringLiteral("im.summary.location"), {{QStringLiteral("name"), name}}).trimmed();
    };
    l.card = [](const QString& name) { return t(QStringLiteral("im.summary.card"), {{QStringLiteral("name"), name}}).trimmed(); };
    l.image = t(QStringLiteral("im.summary.image"));
    l.video = t(QStringLiteral("im.summary.video"));
    return l;
}

QString NoteAppendContent::delta() const
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("ops"), ops}}).toJson(QJsonDocument::Compact));
}

NoteAppendContent buildNoteContent(QList<NoteClip> clips, const ClipLabels& labels)
{
    // Clips with the same time keep the order in which the caller passed them. The list was taken
    // by value, so the caller's own order is unchanged.
    std::stable_sort(clips.begin(), clips.end(), [](const NoteClip& a, const NoteClip& b) { return a.time < b.time; });
    NoteAppendContent out;
    QStringList lines;
    QString titleSource;
    const QString storage = api::origin() + QStringLiteral("/im-api/object/");
    const QJsonObject grey{{QStringLiteral("color"), QStringLiteral("#888888")}};
    for (const NoteClip& c : clips) {
        const QString header = labels.from(c.sender, c.time);
        appendLine(out.ops, header, grey);
        lines << header;
        QString body;
        switch (c.kind) {
        case ClipKind::image:
            out.ops.append(QJsonObject{{QStringLiteral("insert"), QJsonObject{{QStringLiteral("image"), c.url}}}});
            out.ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}});
            body = labels.image;
            // Only an image under this server's object path can become the thumbnail, and the
            // first such image in time order wins. Images from elsewhere still go into the note.
            if (out.thumb.isEmpty() && c.url.startsWith(storage))
                out.thumb = c.url;
            break;
        case ClipKind::video:
            body = labels.video;
            appendLine(out.ops, body, {{QStringLiteral("link"), c.url}});
            break;
        case ClipKind::file:
            body = c.name.isEmpty() ? fileNameOf(c.url) : c.name;
            appendLine(out.ops, body, {{QStringLiteral("link"), c.url}});
            break;
        case ClipKind::voice: body = labels.voice(c.seconds); break;
        case ClipKind::location: body = labels.location(c.text); break;
        case ClipKind::card: body = labels.card(c.text); break;
        case ClipKind::text:
        case ClipKind::other: body = c.text; break;
        }
        // Image, video and file have written their ops in the switch; writing the body here as
        // well would show them twice.
        if (c.kind != ClipKind::image && c.kind != ClipKind::video && c.kind != ClipKind::file)
            appendLine(out.ops, body);
        // An image label is left out of the plain text, although body still holds it as the last
        // choice for the title.
        if (c.kind != ClipKind::image && !body.trimmed().isEmpty())
            lines << body.trimmed();
        if (!c.caption.isEmpty()) {
            appendLine(out.ops, c.caption);
            lines << c.caption;
        }
        // The first clip that yields anything supplies the title, and later clips are asked only
        // while it is empty. A picture with a caption gives the caption, one without gives its
        // summary, and the label comes last.
        if (titleSource.isEmpty())
            titleSource = c.kind == ClipKind::text ? c.text
                          : !c.caption.isEmpty()   ? c.caption
                          : !c.summary.isEmpty()   ? c.summary
                                                   : body;
    }
    // White space runs become single spaces; the title keeps 20 code points.
    const QString folded = titleSource.simplified();
    // Counting code points instead of UTF-16 units keeps a cut from splitting a surrogate pair: 25
    // emoji are 50 units in a QString, and the title keeps 20 whole ones.
    const QList<uint> points = folded.toUcs4();
    out.title = points.size() <= 20 ? folded : QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 20);
    // Empty lines disappear from the plain text only; the ops are not touched.
    lines.removeAll(QString());
    out.text = lines.join(QLatin1Char('\n'));
    return out;
}

} // namespace kesh::notes
