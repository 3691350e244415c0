#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/msg/captions.h"
#include "src/ui/widgets/modal.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kesh::ui::pick {

enum class SendKind { image, video, file };

// One thing to send from a picker, a drop or a paste.
struct SendItem {
    QString path;
    SendKind kind = SendKind::file;
    // Display name of a file; empty for pictures and videos (a file with an
    // empty name goes under the last segment of its path).
    QString name;
    // Bytes, for file items; 0 for pictures and videos.
    qint64 size = 0;

    SendItem withPath(const QString& other) const { return {other, kind, name, size}; }
    friend bool operator==(const SendItem&, const SendItem&) = default;
};

// What the preview closed with.
struct SendChoice {
    QList<SendItem> items;
    QString caption;  // trimmed; empty when the caption field was not offered
    std::optional<QDateTime> scheduledAt;  // set only when the user scheduled
};

// A picture's path to the path of a marked-up copy, or none.
using MarkUp = std::function<QCoro::Task<std::optional<QString>>(QString path)>;
// The time of a scheduled send, or none (askScheduleTime by default).
using AskTime = std::function<QCoro::Task<std::optional<QDateTime>>(QWidget* context)>;

struct SendPreviewOptions {
    bool captionOffered = true;
    bool scheduleOffered = false;
    QString captionSeed;
    MarkUp markUp;
    AskTime askTime;
};

// The last segment of a path split at "/" or "\".
QString lastSegment(const QString& path);

// The send preview: thumbnails of pictures and videos, rows of files, one
// caption and the send button. It sends nothing itself; it closes with a
// SendChoice or with nothing.
class SendPreview : public ModalDialog {
    Q_OBJECT
public:
    SendPreview(QWidget* parent, QList<SendItem> items, SendPreviewOptions options);

    const QList<SendItem>& items() const { return items_; }
    // The result once closed by send or schedule.
    const std::optional<SendChoice>& choice() const { return choice_; }

    // The dialog's actions (its buttons call them).
    void removeAt(int index);
    QCoro::Task<> editAt(int index);
    void sendNow();
    QCoro::Task<> schedule();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void captionChanged();
    void fitCaption();
    void insertNewline();
    QString captionText() const;
    QWidget* tileFor(int index);
    QWidget* fileRowFor(int index);

    QList<SendItem> items_;
    SendPreviewOptions options_;
    std::optional<SendChoice> choice_;
    QWidget* strip_ = nullptr;
    QScrollArea* files_ = nullptr;
    QWidget* filesBody_ = nullptr;
    QPlainTextEdit* caption_ = nullptr;
    QLabel* left_ = nullptr;
    QPushButton* send_ = nullptr;
    im::msg::EditValue lastCaption_;
    bool composing_ = false;
    bool busy_ = false;
};

// Opens the preview; the choice, or nothing when it was cancelled.
QCoro::Task<std::optional<SendChoice>> showSendPreview(QWidget* context, QList<SendItem> items, SendPreviewOptions options);

// The caption editor of a sent message: the new caption trimmed (possibly
// empty), or nothing when cancelled.
QCoro::Task<std::optional<QString>> editCaption(QWidget* context, QString caption);

// A copy with every picture turned upright (a JPEG that needs turning becomes
// a temporary ".jpg"; any failure keeps the path).
QCoro::Task<QList<SendItem>> uprightItems(QList<SendItem> items);

} // namespace kesh::ui::pick

Q_DECLARE_METATYPE(kesh::ui::pick::SendChoice)
