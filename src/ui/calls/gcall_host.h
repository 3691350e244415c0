#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace kesh::gcalls {
class GcallService;
}
namespace kesh::rtc {
class VideoRenderer;
}

namespace kesh::ui::calls {

class GcallIncoming;
class GcallMini;
class GcallScreen;

// The group call above every page: always shows its content and, by the
// service's phase, the ringing page, the in-call page or the mini view over
// it. Owns the video renderers of the call, one per stream key.
class GcallHost : public QWidget {
    Q_OBJECT
public:
    explicit GcallHost(QWidget* child, QWidget* parent = nullptr);
    GcallHost(QWidget* child, kesh::gcalls::GcallService& service, QWidget* parent = nullptr);
    ~GcallHost() override;

    QWidget* child() const { return child_; }
    GcallIncoming* incoming() const { return incoming_; }
    GcallScreen* screen() const { return screen_; }
    GcallMini* mini() const { return mini_; }
    bool ticking() const;
    QString snack() const;
    // The renderer of a stream key once it shows its stream; none before.
    rtc::VideoRenderer* renderer(const QString& key) const;

    // The time used for the running clock; tests set it.
    std::function<qint64()> clock;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void onChanged();
    void syncRenderers();
    void arrange();
    void showSnack(const QString& text);
    qint64 now() const;

    QWidget* child_;
    kesh::gcalls::GcallService& service_;
    QHash<QString, rtc::VideoRenderer*> renderers_;
    QSet<QString> ready_;
    QTimer* tick_;
    GcallIncoming* incoming_;
    GcallScreen* screen_;
    GcallMini* mini_;
    QPointer<QLabel> snack_;
};

} // namespace kesh::ui::calls
