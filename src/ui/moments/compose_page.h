#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

#include "src/api/moments/moment_records.h"
#include "src/ui/moments/moments_tab.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QGridLayout;

namespace kesh::ui::moments {

class ComposeNoteRows;

// One attached picture or video; its upload starts when it is added.
struct ComposeItem {
    QString path;
    bool isVideo = false;
    QString url;
    QString thumbPath; // a video's local poster
    QString thumb;     // its address once uploaded
    qint64 w = 0, h = 0, dur = 0;
    bool uploading = true;

    kesh::api::MomentMedia media() const;
    // Deletes the poster and, when the page made it (a pasted or re-encoded
    // picture in the private temporary folder), the file itself.
    void dropFiles() const;
};

// Writes and publishes a moment: text, up to nine pictures or one video, who
// may see it and mentioned friends. Media upload as they are added; posting
// waits until none is uploading. Closes with the created post. As a square
// note (note) it adds a title, topics, music and a collection, and starts
// on the square.
class ComposePage : public QWidget {
    Q_OBJECT
public:
    ComposePage(ComposeStart start, QStringList paths, QWidget* parent = nullptr, bool note = false);
    ~ComposePage() override;

    bool isNote() const { return note_; }
    // The note's title field and rows; none for a moment.
    QLineEdit* titleField() const { return title_; }
    ComposeNoteRows* noteRows() const { return noteRows_; }
    QPushButton* visibilityRow() const { return visibilityRow_; }
    QPlainTextEdit* textField() const { return text_; }
    QPushButton* postButton() const { return post_; }
    const QList<std::shared_ptr<ComposeItem>>& items() const { return items_; }
    const kesh::api::MomentVisibility& visibility() const { return visibility_; }
    void setVisibility(kesh::api::MomentVisibility v);
    const QStringList& mentions() const { return mentions_; }
    bool canPost() const;

    // Picks from the gallery and adds what fits.
    // From the file dialog, or from the camera when camera is set.
    QCoro::Task<> add(bool camera = false);
    QCoro::Task<> addPicture(QString path);
    // The paste chord's media action: copied pictures or one video join the
    // form (true), or nothing media-like was copied and the text paste runs (false).
    QCoro::Task<bool> pasteMedia();
    QCoro::Task<> addVideo(QString path);
    QCoro::Task<> post();
    // Leaves, asking first when text or media would be lost.
    QCoro::Task<> leave();

private:
    void refresh();
    void rebuildGrid();
    void upload(std::shared_ptr<ComposeItem> item);
    QCoro::Task<> runUpload(std::shared_ptr<ComposeItem> item);
    // The full picker from start; a moment remembers whether it went to the square.
    QCoro::Task<> chooseVisibility(kesh::api::MomentVisibility start);
    // The square note's sheet: the square, friends, or chosen friends.
    QCoro::Task<> chooseNoteVisibility();
    // Once the square status is known: a note falls back to friends when the
    // square is closed to the user, a moment starts on the square when the
    // user last chose it and may post there.
    QCoro::Task<> squareDefaults();
    QCoro::Task<> chooseMentions();
    bool hasVideo() const;

    bool note_;
    QLineEdit* title_ = nullptr;
    ComposeNoteRows* noteRows_ = nullptr;
    QPlainTextEdit* text_;
    QLabel* counter_;
    QPushButton* post_;
    QWidget* grid_;
    QGridLayout* gridLay_;
    QPushButton* visibilityRow_;
    QPushButton* mentionRow_;
    QList<std::shared_ptr<ComposeItem>> items_;
    kesh::api::MomentVisibility visibility_;
    QStringList mentions_;
    bool busy_ = false;
    QStringList tempFiles_; // made here, deleted once closed and uploaded
};

// A flat settings-style row: a title line and a subtitle line, left aligned.
QPushButton* momentsRowButton(const QString& name, QWidget* parent);

// The platform picker: a file dialog; pictures fitted into 2560 px at JPEG 85.
QCoro::Task<QStringList> pickComposeMedia(QWidget* context, int max, bool picturesOnly);
// The platform camera: a still fitted into 2560 px at JPEG 85, or a recorded
// video; none when the recording was cancelled.
QCoro::Task<std::optional<QString>> captureComposeCamera(QWidget* context, bool video);
// Whether the platform offers a camera.
bool composeCameraPresent();

} // namespace kesh::ui::moments
