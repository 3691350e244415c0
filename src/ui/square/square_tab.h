#pragma once

#include "src/util/observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace kesh {
class VideoTint;
}

namespace kesh::im {
class PostList;
}
namespace kesh::square {
class ImpTracker;
}

namespace kesh::ui::feed {
class NoteFall;
}

namespace kesh::ui::square {

class SquareStoryRow;
class VideosPane;

// The current pane of the square: "friends", "discover" or "videos"; starts
// at "discover" in every run.
Observable<QString>& squarePane();

// Later screens: the publish menu and the square search. Unset, their
// buttons stay hidden.
std::function<void(QWidget* context)>& squarePublishHook();
std::function<void(QWidget* context)>& squareSearchHook();

// The square tab: a bar with the three pane names over the panes, kept alive
// side by side and built at the first show. Each show refreshes the square
// status and the feed setting; leaving the tab or changing the pane sends the
// buffered feed events. A known status that turns the square off shows only
// a text.
class SquareTab : public QWidget {
    Q_OBJECT
public:
    explicit SquareTab(QWidget* parent = nullptr);
    ~SquareTab() override;

    QPushButton* paneButton(const QString& name) const;
    kesh::ui::feed::NoteFall* discoverFall() const { return discover_; }
    kesh::ui::feed::NoteFall* friendsFall() const { return friends_; }
    SquareStoryRow* storyRow() const { return storyRow_; }
    kesh::square::ImpTracker* tracker() const { return tracker_.get(); }
    // None until the videos pane is first shown.
    VideosPane* videosPane() const { return videos_; }
    bool built() const { return stack_ != nullptr; }
    bool squareOffShown() const;
    // The video look's strength: 0 the normal look, 1 over the videos pane.
    double videoLook() const;
    QWidget* bar() const { return bar_; }
    QStackedWidget* panes() const { return stack_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void came();
    void paneChanged();
    void statusChanged();
    void flushSoon();
    void syncVideos();
    void placeFrame();
    void applyVideoLook(double v);

    bool active_ = false;
    QWidget* frame_ = nullptr;
    QWidget* bar_ = nullptr;
    QWidget* shade_ = nullptr;
    kesh::VideoTint* tint_ = nullptr;
    QVariantAnimation* fade_ = nullptr;
    QString lastPane_;
    QLabel* off_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QList<QPushButton*> paneButtons_;
    kesh::im::PostList* friendsList_ = nullptr;
    kesh::im::PostList* discoverList_ = nullptr;
    kesh::im::PostList* videosList_ = nullptr;
    QWidget* videosHolder_ = nullptr;
    VideosPane* videos_ = nullptr;
    kesh::ui::feed::NoteFall* friends_ = nullptr;
    SquareStoryRow* storyRow_ = nullptr;
    kesh::ui::feed::NoteFall* discover_ = nullptr;
    std::unique_ptr<kesh::square::ImpTracker> tracker_;
};

// Page factories and the feed event wiring of the running application.
void installSquarePages();

} // namespace kesh::ui::square
