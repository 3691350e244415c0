#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "src/ui/widgets/navigator.h"
#include "src/util/observable.h"

class QStackedLayout;

namespace kesh::ui {

// The IM conversation that a chat page shows; the record is the SDK's
// conversation object, opaque to the navigation.
struct Conversation {
    QString conversationID;
    QVariant record;
};

// Identity of the pane's own navigator; a new one with every Pane.
struct PaneKey {
    QPointer<Navigator> navigator;
};

// The content of the right pane: a page or a chat, never both.
class Pane {
public:
    static Pane page(QWidget* view);
    static Pane chat(Conversation conversation);

    // The page, or a new chat page for the conversation.
    QWidget* build() const;

    QWidget* pageView() const { return page_.data(); }
    const std::optional<Conversation>& conversation() const { return conversation_; }
    const std::shared_ptr<PaneKey>& paneKey() const { return key_; }

    bool operator==(const Pane& other) const { return key_ == other.key_; }

private:
    QPointer<QWidget> page_;
    std::optional<Conversation> conversation_;
    std::shared_ptr<PaneKey> key_ = std::make_shared<PaneKey>();
};

// The right pane's content; empty shows the placeholder.
Observable<std::optional<Pane>>& pane();
// Replaces the pane's content; a page that never got into a navigator is deleted.
void setPane(std::optional<Pane> next);
// The conversation the pane shows, empty when none.
QString paneConversationID();

// Set by the split view on every layout pass: at least 900 pixels wide.
bool wideLayout();
void setWideLayout(bool wide);
inline constexpr int kWideWidth = 900;

// Grows by one on every showChat; the composer takes the focus back on it.
Observable<int>& chatPicked();

// Makes chat pages; set once at start-up.
using ChatPageFactory = std::function<QWidget*(const Conversation&)>;
void setChatPageFactory(ChatPageFactory factory);
QWidget* makeChatPage(const Conversation& conversation);

// The two forms of the signed-in window: wide (at least 900 pixels), a fixed
// sidebar and the right pane; narrow, the sidebar alone with pages pushed over
// it. Meant as the first page of the root navigator.
class SplitView : public QWidget {
    Q_OBJECT
public:
    SplitView(QWidget* sidebar, QWidget* placeholder, QWidget* parent = nullptr);

    QWidget* sidebar() const { return sidebar_; }
    // The navigator of the current pane, when one is shown.
    Navigator* paneNavigator() const { return paneNav_.data(); }

    static constexpr int kSidebarWidth = 360;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showPane();
    void narrowed();

    QWidget* sidebar_;
    QWidget* divider_;
    QWidget* paneArea_;
    QStackedLayout* paneStack_;
    QWidget* placeholder_;
    QPointer<Navigator> paneNav_;
    bool wide_ = false;
};

} // namespace kesh::ui
