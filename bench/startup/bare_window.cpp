// A bare Qt Widgets window with one label, of the size the application's
// window first opens at (so both allocate and flush as many pixels), logging
// its first paint the way the application does: the floor that
// bench/startup/run.sh measures the application against.
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTimer>

Q_LOGGING_CATEGORY(lcStartup, "kesh.startup", QtWarningMsg)

namespace {

class FirstPaintLog : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                qCInfo(lcStartup, "first page painted at %lld ms since the epoch", QDateTime::currentMSecsSinceEpoch());
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setMinimumSize(380, 520);
    window.resize(1100, 760);
    auto* label = new QLabel(QStringLiteral("Kesh"));
    label->setAlignment(Qt::AlignCenter);
    label->installEventFilter(new FirstPaintLog(label));
    window.setCentralWidget(label);
    window.show();
    return app.exec();
}
