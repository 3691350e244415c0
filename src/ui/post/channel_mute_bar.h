#pragma once

#include <QWidget>

#include <functional>

namespace kesh::ui::post {

// Takes the composer's place in a channel for readers: "channels.unmute" while
// muted, "channels.mute" otherwise; a click anywhere toggles.
class ChannelMuteBar : public QWidget {
    Q_OBJECT
public:
    ChannelMuteBar(bool muted, std::function<void()> onToggle, QWidget* parent = nullptr);
    void setMuted(bool muted);
    QString text() const;
    QSize sizeHint() const override { return {320, 52}; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool muted_;
    std::function<void()> onToggle_;
};

} // namespace kesh::ui::post
