/*
 * Keeps the right pane's content as application-wide observable state and lays the main window out
 * in a wide or a narrow form. setPane publishes a Pane; the split view listens and wraps its page
 * in a new navigator. Resizing across kWideWidth switches the form, and narrowing with a pane open
 * schedules narrowed(), which clears the pane and pushes its content onto the surrounding
 * navigator.
 */
#include "src/ui/widgets/split.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>

#include "src/theme/tg.h"
#include "src/ui/widgets/navigator.h"

namespace kesh::ui {

namespace {
bool g_wide = false;
ChatPageFactory& chatFactory()
{
    static ChatPageFactory f;
    return f;
}
} // namespace

Pane Pane::page(QWidget* view)
{
    Pane p;
    p.page_ = view;
    return p;
}

// Every Pane made here gets its own key, so two Panes for the same conversation compare unequal,
// while copies of one Pane compare equal.
Pane Pane::chat(Conversation conversation)
{
    Pane p;
    p.conversation_ = std::move(conversation);
    return p;
}

// A page Pane returns the same widget each time, a chat Pane a new one. If the page has been
// destroyed, the result is a chat page for an empty Conversation.
QWidget* Pane::build() const { return page_ ? page_.data() : makeChatPage(conversation_.value_or(Conversation{})); }

Observable<std::optional<Pane>>& pane()
{
    // Allocated once and not destroyed, so it stays usable during static destruction at exit.
    static auto* p = new Observable<std::optional<Pane>>();
    return *p;
}

void setPane(std::optional<Pane> next)
{
    std::optional<Pane> old = pane().value();
    pane().set(std::move(next));
    // Setting an equal Pane again must not delete the page, as the new value still refers to it.
    if (old && old->pageView() && !old->pageView()->parent() && !(pane().value() && *pane().value() == *old))
        old->pageView()->deleteLater();
}

QString paneConversationID()
{
    const auto& p = pane().value();
    return p && p->conversation() ? p->conversation()->conversationID : QString();
}

bool wideLayout() { return g_wide; }
void setWideLayout(bool wide) { g_wide = wide; }

Observable<int>& chatPicked()
{
    static auto* c = new Observable<int>(0);
    return *c;
}

void setChatPageFactory(ChatPageFactory factory) { chatFactory() = std::move(factory); }

QWidget* makeChatPage(const Conversation& conversation)
{
    // Until a factory is set, a bare widget carrying the conversation's ID as a property takes the
    // page's place.
    if (chatFactory())
        return chatFactory()(conversation);
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("chatPage"));
    w->setProperty("conversationID", conversation.conversationID);
    return w;
}

SplitView::SplitView(QWidget* sidebar, QWidget* placeholder, QWidget* parent)
    : QWidget(parent), sidebar_(sidebar), divider_(new QWidget(this)), paneArea_(new QWidget(this)),
      paneStack_(new QStackedLayout(paneArea_)), placeholder_(placeholder)
{
    setObjectName(QStringLiteral("splitView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(sidebar_);
    divider_->setFixedWidth(1);
    divider_->setAutoFillBackground(true);
    QPalette pal = divider_->palette();
    pal.setColor(QPalette::Window, tg(this).hairline);
    divider_->setPalette(pal);
    row->addWidget(divider_);
    row->addWidget(paneArea_, 1);
    paneStack_->addWidget(placeholder_);
    divider_->hide();
    paneArea_->hide();
    pane().listen(this, [this](const std::optional<Pane>&) { showPane(); });
}

void SplitView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const bool wide = e->size().width() >= kWideWidth;
    // Set before the early return, so the shared flag is refreshed even when this view's own form
    // stays the same.
    setWideLayout(wide);
    if (wide == wide_)
        return;
    const bool narrowing = wide_ && !wide;
    wide_ = wide;
    if (wide) {
        sidebar_->setFixedWidth(kSidebarWidth);
        divider_->show();
        paneArea_->show();
    } else {
        // setFixedWidth set both limits; both must be lifted or the sidebar would stay at 360
        // pixels.
        sidebar_->setMinimumWidth(0);
        sidebar_->setMaximumWidth(QWIDGETSIZE_MAX);
        divider_->hide();
        paneArea_->hide();
    }
    if (narrowing && pane().value())
        QTimer::singleShot(0, this, &SplitView::narrowed);
}

void SplitView::narrowed()
{
    // After the frame that turned the layout narrow: the pane becomes a full page.
    const std::optional<Pane> old = pane().value();
    // The pane may have been closed, or the window widened again, since this call was queued.
    if (!old || wideLayout())
        return;
    QWidget* page = old->pageView();
    if (page && paneNav_)
        page = paneNav_->releaseFirstPage();
    setPane(std::nullopt);
    Navigator* nav = Navigator::of(this);
    if (!nav || !Navigator::isStillShown(this)) {
        if (page && !page->parent())
            page->deleteLater();
        return;
    }
    nav->push(page ? page : old->build());
}

void SplitView::showPane()
{
    // Deletion is deferred, so the pointer is cleared by hand to make paneNavigator() stop
    // returning the old navigator at once.
    if (paneNav_) {
        paneStack_->removeWidget(paneNav_);
        paneNav_->deleteLater();
        paneNav_->hide();
        paneNav_.clear();
    }
    const auto& p = pane().value();
    if (!p) {
        paneStack_->setCurrentWidget(placeholder_);
        return;
    }
    auto* nav = new Navigator(p->build(), paneArea_);
    nav->setObjectName(QStringLiteral("paneNavigator"));
    // The key is shared by all copies of this Pane, so each of them can reach the navigator.
    p->paneKey()->navigator = nav;
    paneNav_ = nav;
    paneStack_->addWidget(nav);
    paneStack_->setCurrentWidget(nav);
}

} // namespace kesh::ui

#include "moc_split.cpp"
