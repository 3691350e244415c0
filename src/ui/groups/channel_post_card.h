#pragma once

#include <QColor>
#include <QFrame>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"

class QLabel;

namespace kesh::ui::message {
class TimelineModel;
class TimelineView;
} // namespace kesh::ui::message

namespace kesh::ui::groups {

// A channel post outside its chat (the comments page, the channel preview): a
// rounded card with the post's picture, video, voice or file drawn as chat
// bubbles draw them, or its summary text with clickable links, and its time.
class ChannelPostCard : public QFrame {
    Q_OBJECT
public:
    // onMedia: a tap on the picture or video; selfID: the signed-in user, for
    // the summary's wording.
    ChannelPostCard(openim::Message post, std::function<void()> onMedia, std::optional<QString> selfID,
                    QWidget* parent = nullptr);

    const openim::Message& post() const { return post_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void restyle();
    void fitView();

    openim::Message post_;
    std::function<void()> onMedia_;
    message::TimelineModel* model_ = nullptr;
    message::TimelineView* view_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* time_ = nullptr;
};

// The post's text as rich text whose web addresses are links in linkColor.
QString postLinkHtml(const QString& text, const QColor& linkColor);

} // namespace kesh::ui::groups
