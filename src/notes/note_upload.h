#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/listeners.h"

namespace kesh::im {
class Im;
}

namespace kesh::notes {

// Fraction of an upload stored so far, from 0 to 1.
using UploadProgress = std::function<void(double)>;

// The process-wide routing of the IM manager's upload progress to the caller
// that started each upload. An entry lives only while its upload runs; events
// of other uploads, and events with no file size, are ignored.
class NoteUploadRoutes : public openim::OnUploadFileListener {
public:
    static NoteUploadRoutes& I();

    // A fresh upload identifier: "note-" + microseconds since the epoch (the
    // next free number when two uploads start within one microsecond).
    QString nextID() const;
    void add(const QString& id, UploadProgress onProgress);
    void remove(const QString& id);
    bool routes(const QString& id) const { return routes_.contains(id); }
    qsizetype count() const { return routes_.size(); }

    void uploadProgress(const QString& id, qint64 fileSize, qint64 streamSize, qint64 storageSize) override;

private:
    QHash<QString, UploadProgress> routes_;
};

// Uploads the local file at path as name with the MIME type contentType once
// the IM service is ready; onProgress (optional) follows this upload only.
// Gives the stored file's address on our own server (safeMediaUrl); fails with
// "app.settingsTab.uploadFailed" when the answer holds no such address, other
// failures of the IM core pass through.
QCoro::Task<QString> uploadNoteFile(QString path, QString contentType, QString name, UploadProgress onProgress = {});
QCoro::Task<QString> uploadNoteFileWith(im::Im* im, QString path, QString contentType, QString name,
                                        UploadProgress onProgress = {});

} // namespace kesh::notes
