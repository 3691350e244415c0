#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kesh {

using ScreenshotTarget = std::function<void(const QByteArray& png)>;

// Where hot-key screenshots go: only the most recently added target receives
// them. A chat page adds its paste routine when it opens and removes it by the
// returned id when it closes.
class ScreenshotTargets {
public:
    static int add(ScreenshotTarget target);
    static void remove(int id);
    static bool isEmpty();
    // The last added target, if any, and its id (0 for none).
    static ScreenshotTarget last();
    static int lastId();
};

// The interactive capture tool: a program and its arguments; "{path}" in an
// argument stands for the picture file to write.
struct CaptureTool {
    QString program;
    QStringList arguments;
};

// The first capture tool of this platform that is installed, or none.
std::optional<CaptureTool> findCaptureTool();
// Tests: a fixed tool (none goes back to looking one up).
void setCaptureToolForTesting(std::optional<CaptureTool> tool);

// Runs the interactive capture; the picture's PNG bytes (also put on the
// pasteboard), or none when the user cancelled or a capture is running.
QCoro::Task<std::optional<QByteArray>> captureScreen(bool hideWindow = false);

// Explains a missing screen-recording permission with a question that leads to
// the system settings; nothing when the permission is there or view is gone.
QCoro::Task<> explainScreenAccess(QPointer<QObject> view);

} // namespace kesh
