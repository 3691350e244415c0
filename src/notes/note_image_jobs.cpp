/*
 * Runs each pasted picture or video through an upload and then puts it into the document at a
 * place that moves with the text. Jobs upload side by side, but insertions go one at a time: run
 * stores the address, flush takes the finished job with the lowest id and calls the insert
 * callback, and shift sees the address come back in a document change and lets the next one go.
 * The owner therefore has to pass every change to shift, and call reset after replacing the
 * document. The free functions below sort pasted content and prepare, fetch and upload the media.
 */
#include "src/notes/note_image_jobs.h"

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/media/http_download.h"
#include "src/media/image_orientation.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"
#include "src/util/app_error.h"
#include "src/util/worker.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kesh::notes {

using delta::Delta;

namespace {

constexpr int kNoteImageMaxSide = 2560;
constexpr qint64 kNotePngKeepBytes = 2 * 1024 * 1024;
constexpr int kNoteJpegQuality = 86;
constexpr int kNoteForeignTimeoutMs = 30000;

// ARGB32 lets each row be read as QRgb values. An image whose alpha channel is 255 throughout
// counts as opaque and can become a JPEG.
bool noteImageHasSeeThrough(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) < 255)
                return true;
    }
    return false;
}

QString noteUploadName(int id, const QString& ext)
{
    // The id keeps names apart when several jobs are named within the same millisecond.
    return QStringLiteral("note-%1-%2.%3").arg(QDateTime::currentMSecsSinceEpoch()).arg(id).arg(ext);
}

} // namespace

NoteImageJobs::NoteImageJobs(DocLength docLength, Insert insert, NoteJobUpload upload, im::TimerFactory timers,
                             QObject* parent)
    : QObject(parent), docLength_(std::move(docLength)), insert_(std::move(insert)),
      upload_(upload ? std::move(upload) : NoteJobUpload(uploadNoteImageJob)), insertTimer_(timers())
{
}

NoteImageJobs::~NoteImageJobs()
{
    dispose();
}

void NoteImageJobs::addSources(const QList<std::pair<QString, qint64>>& sources)
{
    for (const auto& [source, offset] : sources) {
        NoteImageJob job;
        job.source = source;
        job.start = offset;
        add(std::move(job));
    }
}

void NoteImageJobs::addBytes(const QList<std::pair<QByteArray, QString>>& images, qint64 offset)
{
    for (const auto& image : images) {
        NoteImageJob job;
        job.bytes = image.first;
        job.start = offset;
        add(std::move(job));
    }
}

void NoteImageJobs::addVideos(const QList<NoteVideo>& videos, qint64 offset)
{
    for (const NoteVideo& video : videos) {
        NoteImageJob job;
        job.video = video;
        job.start = offset;
        add(std::move(job));
    }
}

// Ids only grow, so they also record the order of adding, which flush and shift rely on. The job
// must be in the list before run starts, because run looks it up by id. The task object is
// dropped; the outcome is reported through the job's fields and changed().
void NoteImageJobs::add(NoteImageJob job)
{
    if (disposed_)
        return;
    job.id = ++lastId_;
    const int id = job.id;
    jobs_.append(std::move(job));
    tell();
    auto running = run(id);
    Q_UNUSED(running);
}

// The pointer leads into jobs_ and is good only until the list changes, so look the job up again
// after any co_await.
NoteImageJob* NoteImageJobs::find(int id)
{
    for (NoteImageJob& job : jobs_)
        if (job.id == id)
            return &job;
    return nullptr;
}

void NoteImageJobs::tell()
{
    if (!disposed_)
        emit changed();
}

// Performs one upload, for a new job or a retry, and leaves the job either failed with an error
// text or holding its url and ready for flush.
QCoro::Task<> NoteImageJobs::run(int id)
{
    NoteImageJob* job = find(id);
    if (!job)
        co_return;
    job->failed = false;
    job->error.clear();
    job->progress = 0;
    tell();
    QPointer<NoteImageJobs> self(this);
    UploadProgress onProgress = [self, id](double value) {
        // Progress may come in after the object is gone or disposed, or after the job was
        // discarded or failed; such calls are ignored.
        if (!self || self->disposed_)
            return;
        NoteImageJob* j = self->find(id);
        if (!j || j->failed)
            return;
        j->progress = std::clamp(value, 0.0, 1.0);
        self->tell();
    };
    QString url;
    QString failure;
    bool ok = true;
    try {
        auto uploading = upload_(*job, std::move(onProgress));
        url = co_await std::move(uploading);
    } catch (const std::exception& e) {
        ok = false;
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        ok = false;
        failure = QStringLiteral("upload failed");
    }
    if (!self || disposed_)
        co_return;
    job = find(id);
    if (!job)
        co_return; // discarded meanwhile
    if (!ok) {
        job->failed = true;
        // Cuts the text "Exception: " (11 characters) out of the message, so "Exception: disk
        // full" is shown as "disk full".
        if (const qsizetype at = failure.indexOf(QLatin1String("Exception: ")); at >= 0)
            failure.remove(at, 11);
        job->error = failure;
        tell();
        co_return;
    }
    job->url = url;
    flush();
}

// Keeps a place before the document's last character: with length 10, a start of 15 becomes 9. An
// empty document, or no length callback, gives 0.
qint64 NoteImageJobs::clampStart(qint64 start) const
{
    const qint64 length = docLength_ ? docLength_() : 1;
    return std::clamp<qint64>(start, 0, std::max<qint64>(0, length - 1));
}

// Starts the next insertion unless one is still awaited. It doesn't wait for earlier jobs that are
// still uploading; shift keeps jobs of one place in order even when a later one lands first.
void NoteImageJobs::flush()
{
    if (disposed_ || inserting_)
        return;
    qsizetype next = -1;
    for (qsizetype i = 0; i < jobs_.size(); ++i)
        if (jobs_[i].url && (next < 0 || jobs_[i].id < jobs_[next].id))
            next = i;
    if (next < 0)
        return;
    NoteImageJob job = jobs_.takeAt(next);
    tell();
    job.start = clampStart(job.start);
    const QString url = *job.url;
    // These are set before insert_ is called because the document may report the change, and so
    // call shift, from inside that call. The job has left the list by then, so shift no longer
    // moves it.
    inserting_ = url;
    insertingId_ = job.id;
    // If no change with this url arrives within kInsertWaitMs, the queue moves on by itself.
    // Comparing the url keeps an old timeout from ending the wait for a different one.
    insertTimer_->start(kInsertWaitMs, [this, url] {
        if (inserting_ == url) {
            inserting_.reset();
            flush();
        }
    });
    try {
        insert_(job.start, url, job);
    } catch (...) {
        inserting_.reset();
        insertTimer_->stop();
    }
}

void NoteImageJobs::flushLater()
{
    // Waits for the event loop, so the next insertion doesn't start inside the handling of the
    // change that confirmed the last one.
    QTimer::singleShot(0, this, [this] { flush(); });
}

void NoteImageJobs::retry(int id)
{
    const NoteImageJob* job = find(id);
    if (disposed_ || !job || !job->failed)
        return;
    auto running = run(id);
    Q_UNUSED(running);
}

// The upload itself isn't cancelled; when it ends, run no longer finds the job and drops the
// result.
void NoteImageJobs::discard(int id)
{
    jobs_.removeIf([id](const NoteImageJob& job) { return job.id == id; });
    tell();
    flush();
}

void NoteImageJobs::shift(const Delta& change)
{
    const bool arrived = inserting_ && insertsUrl(change, *inserting_);
    for (NoteImageJob& job : jobs_) {
        // Jobs added after the inserted one move behind it, while earlier ones at the same place
        // stay in front. With jobs 1 and 2 both at 4, if job 2 lands first with length 1, job 1
        // stays at 4 and later goes before it; if job 1 lands first, job 2 moves to 5.
        const bool pushed = arrived && job.id > insertingId_;
        job.start = change.transformPosition(job.start, !pushed);
    }
    if (arrived) {
        inserting_.reset();
        insertTimer_->stop();
        flushLater();
    }
}

// There is no change to carry the places through, so they are only clamped to the new length. The
// awaited insertion is given up too, so that it can't hold back the queue.
void NoteImageJobs::reset()
{
    for (NoteImageJob& job : jobs_)
        job.start = clampStart(job.start);
    inserting_.reset();
    insertTimer_->stop();
    flushLater();
}

void NoteImageJobs::dispose()
{
    disposed_ = true;
    if (insertTimer_)
        insertTimer_->stop();
}

QString imageKind(const QByteArray& b)
{
    const auto at = [&b](qsizetype offset, QByteArrayView magic) {
        // The size is tested first because sliced must not reach past the end; short or empty
        // input simply matches nothing.
        return b.size() >= offset + magic.size() && QByteArrayView(b).sliced(offset, magic.size()) == magic;
    };
    if (at(0, "\x89PNG"))
        return QStringLiteral("png");
    if (at(0, "\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    if (at(0, "GIF8"))
        return QStringLiteral("gif");
    if (at(0, "RIFF") && at(8, "WEBP"))
        return QStringLiteral("webp");
    if (at(0, "BM"))
        return QStringLiteral("bmp");
    // The length is given explicitly since these marks contain a zero byte, at which a plain
    // literal would be cut off.
    if (at(0, QByteArrayView("II*\0", 4)) || at(0, QByteArrayView("MM\0*", 4)))
        return QStringLiteral("tiff");
    if (at(4, "ftyp"))
        return QStringLiteral("heic");
    return {};
}

PreparedNoteImage prepareNoteImage(const QByteArray& bytes)
{
    const QString kind = imageKind(bytes);
    // GIF data is returned before decoding, because reading and encoding a single image would lose
    // an animation.
    if (kind == QLatin1String("gif"))
        return {bytes, QStringLiteral("gif"), QStringLiteral("image/gif")};
    const auto unsupported = [] { return NoteImageFormatError("unsupported image"); };
    if (kind == QLatin1String("heic"))
        throw unsupported();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // Applies the stored orientation while reading, so the width and height below are those of the
    // upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw unsupported();
    const bool big = std::max(image.width(), image.height()) > kNoteImageMaxSide;
    // A JPEG that relies on its orientation tag can't keep its bytes, even when small; it is
    // encoded again from the upright pixels.
    const bool turned = kind == QLatin1String("jpeg") && media::jpegOrientation(bytes) != 1;
    if (!big && !turned) {
        if (kind == QLatin1String("jpeg"))
            return {bytes, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
        if (kind == QLatin1String("webp"))
            return {bytes, QStringLiteral("webp"), QStringLiteral("image/webp")};
        if (kind == QLatin1String("png") && bytes.size() <= kNotePngKeepBytes)
            return {bytes, QStringLiteral("png"), QStringLiteral("image/png")};
    }
    if (big) {
        // A 4000 x 3000 picture gets the scale 0.64 and becomes 2560 x 1920. The lower bound of 1
        // matters for thin strips: 10000 x 1 would otherwise round to a height of 0.
        const double scale = double(kNoteImageMaxSide) / std::max(image.width(), image.height());
        const int w = std::max(1, int(std::lround(image.width() * scale)));
        const int h = std::max(1, int(std::lround(image.height() * scale)));
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    if (noteImageHasSeeThrough(image)) {
        image.save(&sink, "PNG");
        return {out, QStringLiteral("png"), QStringLiteral("image/png")};
    }
    // JPEG has no alpha, so the channel is dropped first. Opaque BMP and TIFF pictures end here,
    // as does an opaque PNG above kNotePngKeepBytes.
    image.convertToFormat(QImage::Format_RGB32).save(&sink, "JPEG", kNoteJpegQuality);
    return {out, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

std::optional<std::pair<QByteArray, QString>> dataUrlImage(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^data:(image/[a-z0-9.+-]+);base64,(.*)$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString payload = m.captured(2);
    // Line breaks and spaces inside the payload go first, since the strict decoding would
    // otherwise reject it.
    payload.remove(QRegularExpression(QStringLiteral("\\s")));
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::make_pair(*decoded, m.captured(1).toLower());
}

std::pair<Delta, QList<std::pair<QString, qint64>>> takeForeignImages(
    const Delta& pasted, const std::function<bool(const QString&)>& isOurs)
{
    Delta kept;
    QList<std::pair<QString, qint64>> foreign;
    // Counts only the inserts that are kept, so "ab", a foreign picture, "cd" and another foreign
    // picture give the offsets 2 and 4, relative to the start of the paste.
    qint64 offset = 0;
    for (const delta::Op& op : pasted.ops()) {
        const QJsonValue image = op.isEmbed ? op.embed.value(QLatin1String("image")) : QJsonValue();
        if (op.isInsert() && image.isString() && !isOurs(image.toString())) {
            const QString url = image.toString();
            if (url.startsWith(QLatin1String("data:image/")) || url.startsWith(QLatin1String("https://")) ||
                url.startsWith(QLatin1String("http://")))
                foreign.append({url, offset});
            // A foreign picture with any other kind of address is left out of both results.
            continue;
        }
        kept.push(op);
        if (op.isInsert())
            offset += op.length();
    }
    return {kept, foreign};
}

bool insertsImage(const Delta& change, const QString& url)
{
    for (const delta::Op& op : change.ops())
        if (op.isInsert() && op.isEmbed && op.embed.value(QLatin1String("image")).toString() == url)
            return true;
    return false;
}

bool insertsUrl(const Delta& change, const QString& url)
{
    for (const delta::Op& op : change.ops())
        if (op.isInsert() && !op.isEmbed && op.attributes.value(QLatin1String("link")).toString() == url)
            return true;
    return insertsImage(change, url);
}

QString pastedWords(const std::optional<QString>& text)
{
    static const QRegularExpression lone(QStringLiteral("^(https?|file|content):\\S+$"));
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty() || lone.match(trimmed).hasMatch())
        return {};
    return *text;
}

bool htmlHasWords(const QString& html)
{
    static const QRegularExpression hidden(QStringLiteral("<(script|style|head)\\b[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    // Hidden elements must go before the tags, or their contents would remain as if they were
    // words. "<p>&nbsp;</p>" shrinks to a single space and so counts as no words.
    text.remove(hidden);
    text.remove(tag);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" ")).replace(QLatin1String("&#160;"), QLatin1String(" "));
    return !text.trimmed().isEmpty();
}

std::optional<QString> videoMimeOfPath(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QString ext = path.mid(dot + 1).toLower();
    if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v"))
        return QStringLiteral("video/mp4");
    if (ext == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (ext == QLatin1String("webm"))
        return QStringLiteral("video/webm");
    if (ext == QLatin1String("3gp"))
        return QStringLiteral("video/3gpp");
    if (ext == QLatin1String("mkv"))
        return QStringLiteral("video/x-matroska");
    return std::nullopt;
}

QCoro::Task<QByteArray> fetchForeignImage(QUrl url, qint64 maxBytes)
{
    const QString path = media::tempPath(QStringLiteral("part"));
    media::DownloadOptions options;
    options.receiveTimeoutMs = kNoteForeignTimeoutMs;
    options.maxBytes = maxBytes;
    try {
        auto downloading = media::downloadToFile(std::move(url), path, std::move(options));
        co_await std::move(downloading);
    } catch (const media::DownloadError& e) {
        // Only the size failure gets a text of its own; the shift by 20 turns bytes into MiB, so a
        // limit of 200 * 1024 * 1024 shows 200.
        if (e.kind() == media::DownloadError::Kind::TooLarge)
            throw AppError(0, t(QStringLiteral("media.limits.imageTooBig"), {{QStringLiteral("n"), maxBytes >> 20}}));
        throw;
    }
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    QByteArray bytes = opened ? file.readAll() : QByteArray();
    file.remove();
    if (!opened)
        throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
    co_return bytes;
}

QCoro::Task<QString> uploadNoteImageJob(NoteImageJob job, UploadProgress onProgress)
{
    auto uploading = uploadNoteImageJobWith(&im::Im::I(), std::move(job), std::move(onProgress));
    co_return co_await std::move(uploading);
}

// Takes the first thing the job holds: a video, then picture bytes, then a data URL, and only then
// a download. Failures are thrown, and run turns them into the job's error text.
QCoro::Task<QString> uploadNoteImageJobWith(im::Im* im, NoteImageJob job, UploadProgress onProgress)
{
    if (job.video) {
        const qsizetype dot = job.video->name.lastIndexOf(u'.');
        const QString ext = dot < 0 ? QStringLiteral("mp4") : job.video->name.mid(dot + 1).toLower();
        auto uploading = uploadNoteFileWith(im, job.video->path, job.video->mime, noteUploadName(job.id, ext), onProgress);
        co_return co_await std::move(uploading);
    }
    QByteArray bytes;
    if (job.bytes) {
        bytes = *job.bytes;
    } else if (const auto data = dataUrlImage(job.source)) {
        // The MIME type named in the URL is ignored; prepareNoteImage goes by the bytes.
        bytes = data->first;
    } else {
        auto fetching = fetchForeignImage(QUrl(job.source), kNoteForeignImageMaxBytes);
        bytes = co_await std::move(fetching);
    }
    auto work = [bytes] { return prepareNoteImage(bytes); };
    PreparedNoteImage prepared;
    try {
        auto preparing = onWorker(std::move(work));
        prepared = co_await std::move(preparing);
    } catch (const NoteImageFormatError&) {
        throw AppError(0, t(QStringLiteral("notes.imageUnsupported")));
    }
    // The limit applies to the prepared bytes, so a large photo can pass once it has been scaled
    // down.
    if (const auto refusal = media::checkSize(QStringLiteral("image"), prepared.bytes.size()))
        throw AppError(0, *refusal);
    const QString path = media::tempPath(prepared.ext);
    {
        // The inner scope closes the file, which writes out buffered data before the upload opens
        // it by path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(prepared.bytes) != prepared.bytes.size())
            throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
    }
    QString url;
    try {
        auto uploading = uploadNoteFileWith(im, path, prepared.mime, noteUploadName(job.id, prepared.ext), onProgress);
        url = co_await std::move(uploading);
    } catch (...) {
        // Removes the temporary file on failure as well, then passes the error on.
        QFile::remove(path);
        throw;
    }
    QFile::remove(path);
    co_return url;
}

} // namespace kesh::notes
