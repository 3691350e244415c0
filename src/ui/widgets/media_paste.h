#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::ui {

// Makes the paste chord inside child paste pictures and videos first: the
// callback runs, and only when it took nothing is the focused field's plain
// paste run. The chord is consumed either way.
class MediaPaste : public QWidget {
    Q_OBJECT
public:
    using PasteMedia = std::function<QCoro::Task<bool>()>;
    MediaPaste(PasteMedia pasteMedia, QWidget* child, QWidget* parent = nullptr);
    ~MediaPaste() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> run(QPointer<QWidget> focused);

    PasteMedia paste_;
};

} // namespace kesh::ui
