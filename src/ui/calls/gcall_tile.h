#pragma once

#include <QWidget>

class QLabel;

namespace kesh::rtc {
class VideoRenderer;
}
namespace kesh::ui {
class Avatar;
}

namespace kesh::ui::calls {

class VideoView;

// One person of the group call's grid: the video when it runs, else the
// picture; the name at the bottom left, the muted mark at the bottom right,
// a green border while speaking. Kept per person and updated in place.
class GcallTile : public QWidget {
    Q_OBJECT
public:
    GcallTile(QString uid, QWidget* parent = nullptr);

    const QString& uid() const { return uid_; }
    void setPerson(const QString& name, const QString& face);
    // The renderer to show, none for the picture; mirrored for my own camera.
    void setVideo(rtc::VideoRenderer* renderer, bool mirror);
    void setSpeaking(bool speaking);
    void setMuted(bool muted);
    void setCompact(bool compact);

    QString name() const { return name_; }
    bool speaking() const { return speaking_; }
    bool muted() const { return muted_; }
    bool showsVideo() const { return video_ != nullptr; }
    VideoView* videoView() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeAvatar();
    void placeMarks();

    QString uid_;
    QString name_;
    QString face_;
    rtc::VideoRenderer* video_ = nullptr;
    VideoView* view_;
    QLabel* nameLabel_;
    QLabel* mutedMark_;
    Avatar* avatar_ = nullptr;
    int avatarSide_ = 0;
    bool speaking_ = false;
    bool muted_ = false;
    bool compact_ = false;
};

} // namespace kesh::ui::calls
