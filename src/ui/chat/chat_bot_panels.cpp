/*
 * Fits a one-to-one chat with the extra pieces of a bot once its peer proves to be one. The
 * constructor hooks into the layout facts, the bot answers and the bottom bar; start() then asks
 * about the peer, and the answer arrives in learn(), which stores the profile that everything else
 * reads. From then on placeBottom() swaps the start bar and the composer whenever the page state
 * or the bar changes.
 */
#include "src/ui/chat/chat_bot_panels.h"

#include <QStackedWidget>

#include "src/im/bots/bot_peers.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_layout_rules.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/composer/composer.h"
#include "src/ui/links/link_router.h"

namespace kesh::ui::chat {

ChatBotPanels::ChatBotPanels(QWidget* page, ChatPageState& state, ChatLayout& layout, Ports ports, QObject* parent)
    : QObject(parent), page_(page), s_(state), layout_(layout), ports_(std::move(ports))
{
    if (!ports_.openManager)
        ports_.openManager = [page = page_](QString path) {
            message::ManagerLinks managerLinks;
            managerLinks.openShareLink = [](QWidget* context, QString link) {
                return links::openShareLink(context, std::move(link));
            };
            auto opening = message::openManagerPage(page, std::move(path), std::move(managerLinks));
            Q_UNUSED(opening);
        };
    // Leaving here keeps peer_ empty, and start() relies on that: a filled peer_ also means
    // ports_.bots is set.
    if (!ports_.bots || s_.isGroup() || !s_.peer() || s_.peer()->isEmpty())
        return;
    peer_ = *s_.peer();

    // The layout learns of the bot before what the chat's extras add.
    auto before = std::move(layout_.moreFacts);
    // The earlier hook runs last, so it can still override the bot facts, and it keeps working
    // after this object is gone.
    layout_.moreFacts = [self = QPointer<ChatBotPanels>(this), before](LayoutFacts& f) {
        if (self && self->profile_) {
            f.botProfile = true;
            f.managerBot = self->profile_->manager;
        }
        if (before)
            before(f);
    };
    connect(ports_.bots, &bots::BotPeers::answered, this, &ChatBotPanels::learn);
    connect(&s_, &ChatPageState::changed, this, &ChatBotPanels::placeBottom);
    // placeBottom() triggers this signal itself; the nested call finds the wanted widget already
    // current and stops.
    connect(layout_.bottomBar(), &QStackedWidget::currentChanged, this, &ChatBotPanels::placeBottom);
}

void ChatBotPanels::start()
{
    if (peer_.isEmpty())
        return;
    if (ports_.bots->known(peer_))
        learn(peer_);
    else
        ports_.bots->prefetch(peer_);
}

void ChatBotPanels::learn(const QString& userID)
{
    if (userID != peer_ || profile_)
        return;
    // A profile, once known, stays for the life of the page.
    profile_ = ports_.bots->cached(peer_);
    if (!profile_)
        return;
    // The bars come first because placeBottom() does nothing without start_, and profile_ is
    // already set for the composer and layout refreshes that read it.
    placeBars();
    if (ports_.refreshComposer)
        ports_.refreshComposer();
    layout_.refresh();
    placeBottom();
}

void ChatBotPanels::placeBars()
{
    QString title = profile_->name;
    if (title.isEmpty())
        title = s_.conv().showName.value_or(QString());
    intro_ = new message::BotIntro(*profile_, title);
    layout_.setIntro(intro_);
    // A manager bot gets no start bar, so start_ stays null and placeBottom() leaves its bottom
    // bar alone.
    if (profile_->manager)
        return;
    start_ = new message::BotStartBar(
        [this] {
            if (ports_.sendCommand)
                ports_.sendCommand(QStringLiteral("/start"));
        },
        layout_.bottomBar());
    layout_.bottomBar()->addWidget(start_);
}

void ChatBotPanels::placeBottom()
{
    if (!start_)
        return;
    QStackedWidget* bottom = layout_.bottomBar();
    const bool wanted = bottomBarFor(layout_.facts()) == BottomBar::botStartBar;
    if (wanted && bottom->currentWidget() != start_) {
        bottom->setCurrentWidget(start_);
    } else if (!wanted && bottom->currentWidget() == start_) {
        // Without a composer widget the start bar stays; other pages of the bar are never replaced
        // here.
        if (QWidget* composer = ports_.composer ? ports_.composer() : nullptr)
            bottom->setCurrentWidget(composer);
    }
}

void ChatBotPanels::fillComposer(composer::ComposerArgs& args) const
{
    if (!profile_)
        return;
    args.botCommands = profile_->commands;
    if (profile_->manager)
        args.managerPanel = [open = ports_.openManager](QWidget* parent) -> QWidget* {
            return new message::BotManagerPanel([open](const QString& path) { open(path); }, parent);
        };
}

} // namespace kesh::ui::chat

#include "moc_chat_bot_panels.cpp"
