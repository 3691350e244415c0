// The note editor page's pasted and dropped pictures and videos: each becomes
// an upload job, shown in the strip under the editor, and lands where it was
// put when its upload is done.
#include "src/ui/notes/note_editor_page.h"

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"
#include "src/notes/note_clip.h"
#include "src/ui/notes/editor/note_image_strip.h"
#include "src/ui/notes/editor/note_text_edit.h"
#include "src/ui/widgets/toast.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace kesh::ui::notes {

using delta::Delta;
using kesh::notes::NoteMediaClip;
using kesh::notes::NoteImageJob;
using kesh::notes::NoteVideo;

QWidget* NoteEditorPage::dropHint() const
{
    return dropHint_;
}

// Must run after editor_ is in the body layout, because the strip is placed by the editor's index.
// The jobs object gets the model length as a function, since the text goes on changing while
// uploads run.
void NoteEditorPage::setupMedia(QBoxLayout* body)
{
    jobs_ = new kesh::notes::NoteImageJobs(
        [this] { return editor_->model().length(); },
        [this](qint64 position, const QString& url, const NoteImageJob& job) { insertUpload(position, url, job); },
        s_.uploadJob, s_.timers, this);
    strip_ = new NoteImageStrip(jobs_, this);
    body->insertWidget(body->indexOf(editor_) + 1, strip_);
    dropHint_ = new NoteDropHint(editor_);
    NoteTextEdit::MediaHooks hooks;
    hooks.paste = [this](const QMimeData* data) { return pasteMedia(data); };
    hooks.richPaste = [this](const Delta& pasted) { return richPaste(pasted); };
    hooks.drop = [this](const QMimeData* data, int position) { return dropMedia(data, position); };
    hooks.dragging = [this](bool on) {
        if (on && editable()) {
            // Sized at each drag, because the editor may have been resized since the last one.
            dropHint_->setGeometry(editor_->rect());
            dropHint_->raise();
            dropHint_->show();
        } else {
            dropHint_->hide();
        }
    };
    editor_->setMediaHooks(std::move(hooks));
}

// Drops each video that checkSize() refuses and keeps the others in their order. The refusal is
// itself the text to show, and it is shown only while the page is visible.
QList<NoteVideo> NoteEditorPage::takeVideos(const QList<NoteVideo>& videos)
{
    QList<NoteVideo> kept;
    for (const NoteVideo& video : videos) {
        if (const auto refusal = media::checkSize(QStringLiteral("video"), video.size)) {
            if (isVisible())
                toast(this, *refusal);
            continue;
        }
        kept.append(video);
    }
    return kept;
}

// False means the clip was not taken here: the note is not editable, or the clip held no media and
// nothing was skipped. True means it was dealt with, even if nothing is inserted because every
// video was refused.
bool NoteEditorPage::pasteMedia(const QMimeData* data)
{
    if (!editable())
        return false;
    const NoteMediaClip clip = kesh::notes::noteClipOfMime(data);
    if (clip.images.isEmpty() && clip.videos.isEmpty()) {
        if (clip.skipped == 0)
            return false;
        toast(this, t(QStringLiteral("notes.mediaOnly")));
        return true;
    }
    const QList<NoteVideo> videos = takeVideos(clip.videos);
    if (clip.images.isEmpty() && videos.isEmpty())
        return true;
    // The words pasted with the pictures replace the selection; the media go after them.
    if (!clip.text.isEmpty() || editor_->selectionRange().second > 0)
        editor_->pasteDelta(clip.text.isEmpty() ? Delta() : Delta().insert(clip.text));
    // Read after the paste above, so that it lies behind the pasted words. Without words, an empty
    // Delta was pasted just to remove the selection.
    const qint64 position = editor_->selectionRange().first;
    jobs_->addBytes(clip.images, position);
    jobs_->addVideos(videos, position);
    return true;
}

// Takes out the pictures whose address safeMediaUrl() does not accept and queues them as jobs of
// their own. The returned Delta is the paste without them; nullopt means there was nothing to take
// out.
std::optional<Delta> NoteEditorPage::richPaste(const Delta& pasted)
{
    const auto split = kesh::notes::takeForeignImages(
        pasted, [](const QString& url) { return kesh::media::safeMediaUrl(url).has_value(); });
    if (split.second.isEmpty())
        return std::nullopt;
    // Queued once the paste is in: at the paste's start plus each offset.
    const qint64 at = editor_->selectionRange().first;
    QList<std::pair<QString, qint64>> sources = split.second;
    // Turns offsets within the paste into positions in the note: a picture at offset 5 of a paste
    // made at 40 is queued for 45.
    for (auto& source : sources)
        source.second += at;
    QPointer<kesh::notes::NoteImageJobs> jobs(jobs_);
    // Waits for the event loop because the editor's changed handler shifts busy jobs: queued now,
    // these would be moved a second time by the paste's own change.
    QTimer::singleShot(0, this, [jobs, sources] {
        if (jobs)
            jobs->addSources(sources);
    });
    return split.first;
}

// Returns true on every path, so a drop counts as handled even when the note is not editable.
// Local files come first; raw picture data is looked at only when there are none.
bool NoteEditorPage::dropMedia(const QMimeData* data, int position)
{
    if (!editable())
        return true;
    QStringList files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    NoteMediaClip clip;
    if (!files.isEmpty()) {
        clip = kesh::notes::noteClipFromFiles(files);
    } else if (data->hasImage()) {
        // Picture data dropped as it is (not a file).
        const QImage image = qvariant_cast<QImage>(data->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&buffer, "PNG"))
            clip.images.append({png, QStringLiteral("image/png")});
    }
    const QList<NoteVideo> videos = takeVideos(clip.videos);
    // If the clip had videos and none is left, takeVideos() was the place to say why, so the
    // general message is kept for files with no video among them.
    if (clip.images.isEmpty() && videos.isEmpty()) {
        if (clip.videos.isEmpty() && !files.isEmpty())
            toast(this, t(QStringLiteral("notes.dropImagesOnly")));
        return true;
    }
    // Keeps the media before the closing newline: with a model length of 12, the position ends up
    // between 0 and 11.
    const qint64 at = std::clamp<qint64>(position, 0, std::max<qint64>(0, editor_->model().length() - 1));
    jobs_->addBytes(clip.images, at);
    jobs_->addVideos(videos, at);
    return true;
}

// A picture becomes an image embed, a video becomes a line of text linked to its address. The
// throw tells the jobs object that nothing was inserted. The user source makes the changed handler
// pass the insertion on like typing.
void NoteEditorPage::insertUpload(qint64 position, const QString& url, const NoteImageJob& job)
{
    if (!editable())
        throw std::runtime_error("the note cannot be edited now");
    const auto [index, length] = editor_->selectionRange();
    const qint64 before = editor_->model().length();
    Delta change = Delta().retain(position);
    if (job.video)
        change.insert(t(QStringLiteral("im.summary.video")) + u' ' + job.video->name,
                      QJsonObject{{QStringLiteral("link"), url}});
    else
        change.insert(QJsonObject{{QStringLiteral("image"), url}});
    editor_->applyChange(change, ChangeSource::user);
    // The user's caret stays where it was: only ends at or after the media move.
    const qint64 growth = editor_->model().length() - before;
    // With a picture put at 10 that adds 1 to the length, a selection from 4 to 12 becomes 4 to
    // 13, and a bare caret at 10 moves to 11, behind the picture.
    const qint64 start = index >= position ? index + growth : index;
    const qint64 end = index + length >= position ? index + length + growth : index + length;
    editor_->setSelectionRange(int(start), int(end - start));
}

} // namespace kesh::ui::notes
