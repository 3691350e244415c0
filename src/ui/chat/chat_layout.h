#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "src/ui/chat/chat_layout_rules.h"
#include "src/ui/message/stranger_banner.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QFrame;
class QTimer;

namespace kesh::ui::message {
class TimelineModel;
class TimelineView;
} // namespace kesh::ui::message

namespace kesh::ui::chat {

class ChatPageState;
class TimelineRowsSync;

// The chat page's screen, drawn from its state: the title bar, the banners,
// the message area (spinner, list or empty text, with the down button and the
// locating pill over it) and the bottom bar, whose slot holds the composer.
class ChatLayout : public QWidget {
    Q_OBJECT
public:
    explicit ChatLayout(ChatPageState& state, QWidget* parent = nullptr);
    ~ChatLayout() override;

    // Draws the state; the state's changed() calls it.
    void refresh();

    message::TimelineModel* model() const { return model_; }
    message::TimelineView* list() const { return view_; }
    // The bottom bar: its pages are the composer and the bars that replace it.
    QStackedWidget* bottomBar() const { return bottom_; }
    // The place of the banners under the title bar.
    QVBoxLayout* banners() const { return banners_; }
    QLabel* subtitle() const { return subtitle_; }
    // What the message area shows: the spinner, the list or the empty text.
    QWidget* areaPage() const;
    // What the bars are placed by, from the state.
    LayoutFacts facts() const;
    // Adds what the chat's extras know (group record, channel, search, disabled reason).
    std::function<void(LayoutFacts&)> moreFacts;
    // The relation with the peer, once worked out; the stranger banner shows it.
    void setPeerRelation(std::optional<message::PeerRelation> relation);
    const std::optional<message::PeerRelation>& peerRelation() const { return relation_; }
    message::StrangerBanner* strangerBanner() const { return stranger_; }
    // A card shown in place of the empty text while the chat has no rows
    // (the layout takes it); none takes it away.
    void setIntro(QWidget* intro);
    QWidget* intro() const { return intro_; }
    // Scrolls the row of a message to the centre; false when it has none.
    bool scrollToMessage(const QString& clientMsgID);
    // Distance of the list from its newest row, in pixels.
    int offset() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeOverlays();
    void restyle();
    void onScrolled();
    // The rows of the state, all or the changed ones.
    void drawRows();
    // The local time the rows' days are named by.
    QDateTime now() const;
    // Names the date rows again when the day changes, with or without a message.
    void armDayChange(const QDateTime& now);
    // Lays out inserted rows and keeps the view where the user had it.
    void placeInserted();
    // The row on top of the view (the one under a date row there), -1 for
    // none: rows inserted at or above it go in above what the user sees.
    int topRow() const;

    ChatPageState& s_;
    QLabel* subtitle_ = nullptr;
    QVBoxLayout* banners_ = nullptr;
    message::StrangerBanner* stranger_ = nullptr;
    std::optional<message::PeerRelation> relation_;
    QWidget* area_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* spinner_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* intro_ = nullptr;
    QLabel* older_ = nullptr;
    message::TimelineView* view_ = nullptr;
    message::TimelineModel* model_ = nullptr;
    QToolButton* down_ = nullptr;
    QLabel* badge_ = nullptr;
    QFrame* pill_ = nullptr;
    QFrame* tint_ = nullptr;
    QStackedWidget* bottom_ = nullptr;
    std::unique_ptr<TimelineRowsSync> rows_;
    QTimer* dayTimer_ = nullptr;
    // Distance from the newest row kept while older rows enter at the top.
    int keepOffset_ = -1;
    bool atNewest_ = true;
    // While rows are drawn: the offset and the top row before the draw, and
    // whether rows were inserted.
    bool drawing_ = false;
    bool inserted_ = false;
    int drawOffset_ = 0;
    QString topKey_;
};

} // namespace kesh::ui::chat
