#pragma once

#include "src/delta/delta.h"
#include "src/im/im_timer.h"
#include "src/notes/note_upload.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// Pictures and videos pasted or dropped into a note become upload jobs; each
// lands at its place in the document when its upload is done, jobs of one
// place in the order they were added.
namespace kesh::notes {

// A local video file to upload.
struct NoteVideo {
    QString path;
    QString name;
    QString mime;
    qint64 size = 0;
    bool operator==(const NoteVideo&) const = default;
};

struct NoteImageJob {
    int id = 0;
    qint64 start = 0;                // where the media goes; follows every change
    std::optional<QByteArray> bytes; // picture data
    QString source;                  // a "data:image/" URL or an http(s) address
    std::optional<NoteVideo> video;
    double progress = 0;
    bool failed = false;
    QString error;
    std::optional<QString> url;      // set when uploaded
};

// Uploads what a job holds; gives the stored address.
using NoteJobUpload = std::function<QCoro::Task<QString>(NoteImageJob job, UploadProgress onProgress)>;

class NoteImageJobs : public QObject {
    Q_OBJECT
public:
    static constexpr int kInsertWaitMs = 2000;

    using DocLength = std::function<qint64()>;
    // Puts the media of job with address url at offset into the document;
    // throws when it cannot.
    using Insert = std::function<void(qint64 offset, const QString& url, const NoteImageJob& job)>;

    NoteImageJobs(DocLength docLength, Insert insert, NoteJobUpload upload = {},
                  im::TimerFactory timers = im::qtTimers(), QObject* parent = nullptr);
    ~NoteImageJobs() override;

    const QList<NoteImageJob>& jobs() const { return jobs_; }
    bool busy() const { return !jobs_.isEmpty(); }

    void addSources(const QList<std::pair<QString, qint64>>& sources);
    void addBytes(const QList<std::pair<QByteArray, QString>>& images, qint64 offset);
    void addVideos(const QList<NoteVideo>& videos, qint64 offset);
    void retry(int id);
    void discard(int id);
    // Moves the jobs' places through a change of the document.
    void shift(const delta::Delta& change);
    // After the whole document was replaced.
    void reset();
    // No listener is told anything afterwards; finished uploads are dropped.
    void dispose();

signals:
    void changed();

private:
    void add(NoteImageJob job);
    QCoro::Task<> run(int id);
    void flush();
    void flushLater();
    NoteImageJob* find(int id);
    void tell();
    qint64 clampStart(qint64 start) const;

    DocLength docLength_;
    Insert insert_;
    NoteJobUpload upload_;
    QList<NoteImageJob> jobs_;
    int lastId_ = 0;
    std::optional<QString> inserting_;
    int insertingId_ = 0;
    std::unique_ptr<im::Timer> insertTimer_;
    bool disposed_ = false;
};

// A picture that cannot be decoded (or of a kind we do not take).
class NoteImageFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PreparedNoteImage {
    QByteArray bytes;
    QString ext;
    QString mime;
};

// What to upload for picture bytes: unchanged when no change is needed (GIF;
// upright JPEG and WebP within 2560 px; PNG within 2560 px and 2 MiB), else
// scaled to at most 2560 px and encoded as PNG when some pixel is see-through,
// JPEG otherwise. Throws NoteImageFormatError. Runs on a worker.
PreparedNoteImage prepareNoteImage(const QByteArray& bytes);

// "png", "jpeg", "gif", "webp", "bmp", "tiff", "heic" or "" by the leading bytes.
QString imageKind(const QByteArray& bytes);
// The bytes and lower-case MIME type of a base64 picture data URL.
std::optional<std::pair<QByteArray, QString>> dataUrlImage(const QString& text);
// Splits pasted content: pictures not on our server are taken out; those at
// a data URL or an http(s) address are listed with their offset in what stays.
std::pair<delta::Delta, QList<std::pair<QString, qint64>>> takeForeignImages(
    const delta::Delta& pasted, const std::function<bool(const QString&)>& isOurs);
// Whether a change inserts the media at url (a linked text or a picture).
bool insertsUrl(const delta::Delta& change, const QString& url);
bool insertsImage(const delta::Delta& change, const QString& url);
// The clipboard text when it holds words; "" when blank or a lone address.
QString pastedWords(const std::optional<QString>& text);
// Whether HTML shows any text (scripts, styles and the head aside).
bool htmlHasWords(const QString& html);
// The video MIME type of a path's extension.
std::optional<QString> videoMimeOfPath(const QString& path);

// Pictures from other sites are read up to this size (the file limit of pastes and drops).
inline constexpr qint64 kNoteForeignImageMaxBytes = qint64(200) * 1024 * 1024;

// The bytes of a picture on another site, fetched without credentials.
// Stops as soon as the body passes maxBytes (announced or streamed) and fails
// with the picture size text; other failures pass through.
QCoro::Task<QByteArray> fetchForeignImage(QUrl url, qint64 maxBytes);

// The upload of one job: a video file as it is; picture bytes, a data URL or
// a downloaded address prepared on a worker, checked against the picture
// limit and uploaded from a temporary file.
QCoro::Task<QString> uploadNoteImageJob(NoteImageJob job, UploadProgress onProgress);
QCoro::Task<QString> uploadNoteImageJobWith(im::Im* im, NoteImageJob job, UploadProgress onProgress);

} // namespace kesh::notes
