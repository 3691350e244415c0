#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/ui/viewer/image_editor_paint.h"
#include "src/util/one_shot.h"

class QAbstractButton;
class QPushButton;

namespace kesh::ui::viewer {

class EditorCanvas;
class ColorRow;

// Opens the image editor over the window of context. Completes with the
// marked-up picture as PNG, the input bytes unchanged when Done is chosen with
// nothing drawn, or nothing when the editor is cancelled or closed.
QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QByteArray bytes);
// The same with the encoder of the result given.
QCoro::Task<std::optional<QByteArray>> editImage(QWidget* context, QByteArray bytes, ImageEncoder encode);

// The full-window editor page: the canvas above, the tool bar below.
class ImageEditorPage : public QDialog {
    Q_OBJECT
public:
    ImageEditorPage(QWidget* parent, QByteArray bytes, ImageEncoder encode = encodePng);
    ~ImageEditorPage() override;

    // Shows the page and waits for its result.
    QCoro::Task<std::optional<QByteArray>> run();

    // Both the picture and its pixelated copy are there.
    bool loaded() const { return !picture_.isNull() && !small_.isNull(); }
    bool busy() const { return busy_; }
    // The bytes gave no picture: the page stays loading until it is closed.
    bool decodeFailed() const { return decodeFailed_; }
    // The result could not be encoded: the page stays open with Done off.
    bool exportFailed() const { return exportFailed_; }
    const QList<Mark>& marks() const { return marks_; }
    const std::optional<Mark>& markInProgress() const { return current_; }
    EditTool tool() const { return tool_; }
    QRgb color() const { return color_; }
    // The display scale: the picture fits the canvas area less 32 pixels, at most 2.
    double scale() const;
    // Where the picture shows, in the canvas widget's coordinates.
    QRectF pictureRect() const;
    QWidget* canvas() const;

    void setTool(EditTool tool);
    void setColor(QRgb color);
    void undo();
    void done();

    // Pan gestures in the canvas widget's coordinates.
    void startAt(QPointF pos);
    void moveTo(QPointF pos);
    void end();
    // A tap with the text tool: asks for the label's text.
    QCoro::Task<> addText(QPointF pos);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    friend class EditorCanvas;
    QCoro::Task<> load();
    QCoro::Task<> exportMarks();
    QWidget* buildToolbar();
    void finish(std::optional<QByteArray> result);
    void refresh();
    QPointF toPicture(QPointF pos) const;

    QByteArray bytes_;
    ImageEncoder encode_;
    QImage picture_;
    QImage small_;
    QList<Mark> marks_;
    std::optional<Mark> current_;
    EditTool tool_ = EditTool::Rect;
    QRgb color_ = 0xFFF5222D;
    bool busy_ = false;
    bool decodeFailed_ = false;
    bool exportFailed_ = false;
    bool closed_ = false;
    QPointer<QWidget> host_;
    EditorCanvas* canvas_ = nullptr;
    ColorRow* colors_ = nullptr;
    QList<QAbstractButton*> toolButtons_;
    QAbstractButton* undo_ = nullptr;
    QPushButton* done_ = nullptr;
    std::optional<QByteArray> result_;
    kesh::OneShot<std::optional<QByteArray>> closedWith_;
};

} // namespace kesh::ui::viewer
