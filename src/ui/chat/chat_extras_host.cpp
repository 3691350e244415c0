/*
 * Builds the chat page's extra parts (group facts, search, pins, draft translation, title parts
 * and banners) and keeps them in step with the page. The constructor creates the models, then the
 * widgets, then chains itself into the page's hooks and connects the change signals. Nearly all of
 * these lead to refresh, which recomputes what is visible from current state instead of tracking
 * single changes. An application-wide event filter handles Print Screen, Escape, the search key
 * and taps on the pair marks. Server actions run as free coroutines that check a QPointer before
 * touching the page again.
 */
#include "src/ui/chat/chat_extras_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/app_config.h"
#include "src/api/bots/bots_client.h"
#include "src/api/translation/translation_client.h"
#include "src/i18n/i18n.h"
#include "src/im/burn/burn.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/burn/burn_screen.h"
#include "src/im/im.h"
#include "src/im/msg/captions.h"
#include "src/im/search/hit_text.h"
#include "src/im/msg/edit_rules.h"
#include "src/im/msg/message_texts.h"
#include "src/im/tr.h"
#include "src/theme/tg.h"
#include "src/ui/calls/gcall_banner.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_more_menu.h"
#include "src/ui/chat/chat_once.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_pins.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/chat/chat_search_view.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/chat/chat_title.h"
#include "src/ui/chat/chat_translate.h"
#include "src/ui/composer/composer.h"
#include "src/ui/message/pin_bar.h"
#include "src/ui/post/channel_mute_bar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/popup_place.h"
#include "src/ui/widgets/presence_text.h"
#include "src/im/pairs/pairs_store.h"
#include "src/im/streaks/streaks.h"
#include "src/im/bots/bot_peers.h"

namespace kesh::ui::chat {

namespace {

// Burn times on offer, in seconds; 0 switches the timer off.
constexpr qint64 kHostBurnChoices[] = {0, 10, 30, 60, 300};

// Sends through the page's normal send path. It gives up silently when the page or the session is
// not ready.
QCoro::Task<> hostSendTip(QPointer<ChatPageWiring> wiring, im::Im* im, QString data)
{
    if (!wiring || !im || !wiring->send() || !im->ready())
        co_return;
    auto making = im->sdk().messageManager().createCustomMessage(data, QString(), QString());
    openim::Message message = co_await std::move(making);
    // Creating the message suspends, and the page may have closed meanwhile.
    if (!wiring || !wiring->send())
        co_return;
    auto sending = wiring->send()->send(message);
    co_await std::move(sending);
}

// Clears on the server first and touches the page only after that succeeded, so a failure leaves
// the list as it was.
QCoro::Task<> hostClearChat(QPointer<ChatExtrasHost> host, im::Im* im, ChatPageState* state, QString cid, bool both)
{
    try {
        auto clearing = im->clearChat(cid, both);
        co_await std::move(clearing);
        // The host is tested first: state is a bare pointer, and it is not read once the host is
        // gone.
        if (!host || !state->shown())
            co_return;
        state->messages.clear();
        state->unseen = 0;
        state->atEnd = true;
        state->rebuild();
        // The cached copy is emptied along with the list, so the two agree.
        if (state->deps().cacheMessages)
            state->deps().cacheMessages(cid, {});
        state->say(t(QStringLiteral("chat.cleared")));
    } catch (const std::exception& e) {
        if (host && state->shown())
            state->say(t(QStringLiteral("chat.clearFailed"), {{QStringLiteral("err"), errText(e)}}));
    }
}

// Success is not announced here; only a failure shows a message.
QCoro::Task<> hostChangeBurn(QPointer<ChatExtrasHost> host, im::Im* im, ChatPageState* state, QString peer, qint64 seconds)
{
    try {
        auto changing = im->burn().change(peer, seconds);
        co_await std::move(changing);
    } catch (const std::exception& e) {
        if (host && state->shown())
            state->say(t(QStringLiteral("chat.burn.failed"), {{QStringLiteral("err"), errText(e)}}));
    }
}

QCoro::Task<> hostToggleMute(QPointer<ChatExtrasHost> host, im::Im* im, ChatPageState* state, QString cid,
                             QString groupID, bool muted)
{
    try {
        // Writes the opposite of the current setting: a muted chat gets 0, an unmuted one gets 2.
        const openim::ValueMap req{{QStringLiteral("recvMsgOpt"), openim::Value(qint64(muted ? 0 : 2))}};
        auto setting = im->sdk().conversationManager().setConversation(cid, req);
        co_await std::move(setting);
        if (!host)
            co_return;
        // The conversation is read back after the write, so the bar shows the stored setting and
        // not an assumed one.
        auto fetching = im->conversationFor(groupID, std::nullopt);
        const openim::ConversationInfo fresh = co_await std::move(fetching);
        if (host && state->shown()) {
            // Must precede refresh, which takes the mute state from the merged conversation list.
            im->mergeConversations({fresh});
            host->refresh();
        }
    } catch (const std::exception& e) {
        if (host && state->shown())
            state->say(errText(e));
    }
}

} // namespace

// The wiring is the parent and so owns this object. im may be null; the models then get empty
// ports and there is no translation. Order matters: the pins' ports use extras_, the widgets need
// the models, and the final refresh needs both.
ChatExtrasHost::ChatExtrasHost(QWidget* page, ChatPageState& state, ChatLayout& layout, ChatPageWiring& wiring,
                               im::Im* im)
    : QObject(&wiring), page_(page), s_(state), layout_(layout), wiring_(wiring), im_(im)
{
    ChatExtrasDeps extrasDeps = im_ ? ChatExtrasDeps::fromIm(im_) : ChatExtrasDeps{};
    // Replaces the timer factory with the page's own, so the extras and the search run on the same
    // kind of timer.
    extrasDeps.timers = s_.deps().timers;
    if (im_) {
        extrasDeps.sendTip = [w = QPointer<ChatPageWiring>(&wiring_), im = im_](QString data) {
            return hostSendTip(w, im, std::move(data));
        };
        // A screenshot while a view-once medium is open tells the peer too.
        extrasDeps.onceOpen = [w = QPointer<ChatPageWiring>(&wiring_)] { return w && w->once() && w->once()->opening(); };
        // Looks only at profiles already held, so asking never starts a request.
        extrasDeps.peerIsBot = [this] {
            const QString peer = s_.peer().value_or(QString());
            return im_->storeRefs.bots && !peer.isEmpty() && im_->bots().cached(peer).has_value();
        };
    }
    extras_ = new ChatExtras(s_, std::move(extrasDeps), this);

    const ChatSearch::Fetch fetch = im_ ? ChatSearch::fetchFrom(im_) : ChatSearch::Fetch{};
    search_ = new ChatSearch(s_, fetch, s_.deps().timers, this);

    ChatPinsDeps pinDeps = im_ ? ChatPinsDeps::fromIm(im_, page) : ChatPinsDeps{};
    // Asked at each use and not fixed now, because whether the group is a channel is known only
    // after loading.
    pinDeps.forBothOffered = [this] {
        return personChat(s_.isGroup(), false, s_.peer().value_or(QString())) && extras_->liveOffered();
    };
    pins_ = new ChatPins(s_, std::move(pinDeps), this);
    pins_->closeSearch = [this] {
        if (search_->isOpen())
            search_->closeSearch();
    };

    // translate_ stays null without a session; later code tests it for that reason.
    if (im_) {
        im::Tr& tr = im::Tr::I();
        translate_ = new ChatTranslate(
            s_, tr, [im = im_](QString text, QString target) { return im->biz().translation().translateDraft(text, target); },
            s_.deps().timers, this);
        translate_->asChannel = [this](const openim::Message&) { return extras_->isChannel(); };
    }

    // Both are looked up by object name and may be null. Without the title box there are no title
    // parts, and without the chat area the results list becomes a child of the layout.
    titleBox_ = layout_.findChild<QWidget*>(QStringLiteral("chatTitleBar"));
    area_ = layout_.findChild<QWidget*>(QStringLiteral("chatArea"));
    buildTitle();
    buildSearch();
    buildBanners();
    joinHooks();

    // Adds to the layout's facts what only the extras know. refresh reads them back through
    // layout_.facts(), so the layout and these bars decide from the same values.
    layout_.moreFacts = [this](LayoutFacts& f) {
        f.channel = extras_->isChannel();
        f.searchOpen = search_->isOpen();
        f.roleLevel = extras_->role();
        f.member = !extras_->standing().outOfGroup;
        f.disabled = extras_->disabledReasonKey().has_value();
        if (const auto& info = extras_->standing().info)
            f.memberCount = info->memberCount.value_or(0);
        // The typing line and the bot label take the subtitle's place.
        const bool typing = !f.channel && im_ && im_->typing.of(s_.cid()).has_value();
        // An empty member count leaves the subtitle line free for the typing text or bot label.
        if (typing || f.botProfile)
            f.memberCount.reset();
    };
    // A change of standing can also alter the composer's disabled reason, so the wiring is
    // refreshed along with the bars.
    connect(extras_, &ChatExtras::changed, this, [this] {
        refresh();
        wiring_.refresh();
    });
    connect(search_, &ChatSearch::changed, this, &ChatExtrasHost::refresh);
    connect(search_, &ChatSearch::opened, this, [this] { s_.rebuild(); });
    connect(pins_, &ChatPins::changed, this, &ChatExtrasHost::refresh);
    connect(&s_, &ChatPageState::changed, this, &ChatExtrasHost::refresh);
    if (translate_) {
        connect(translate_, &ChatTranslate::changed, this, &ChatExtrasHost::refresh);
        // Each edit of the draft is passed on as it happens; draftSoon receives the composer's
        // full text.
        if (composer::Composer* composer = wiring_.composer())
            connect(composer->field(), &QTextEdit::textChanged, translate_,
                    [this, composer] { translate_->draftSoon(composer->text()); });
    }
    if (im_) {
        connect(&im_->typing, &im::TypingBoard::changed, this, &ChatExtrasHost::refresh);
        if (im_->storeRefs.pairs)
            connect(im_->storeRefs.pairs, &im::Pairs::changed, this, &ChatExtrasHost::refresh);
        if (im_->storeRefs.streaks)
            connect(im_->storeRefs.streaks, &im::Streaks::changed, this, &ChatExtrasHost::refresh);
    }
    // Screenshots a platform layer reports count as the Print Screen key does.
    im::ScreenshotWatch::taken().listen(this, [this](const im::ScreenshotWatch::Taken&) { extras_->onShot(); });
    // Installed on the application, so it sees the events of all widgets; eventFilter has to
    // narrow them down itself.
    qApp->installEventFilter(this);
    refresh();
}

// The layout, and with it the bars, goes before the wiring that owns this.
ChatExtrasHost::~ChatExtrasHost() = default;

// Adds to the title bar the layout has built. Its layout must be a column whose first item is a
// row; otherwise title_ stays null and refresh skips the title parts.
void ChatExtrasHost::buildTitle()
{
    if (!titleBox_)
        return;
    auto* column = qobject_cast<QVBoxLayout*>(titleBox_->layout());
    auto* row = column ? qobject_cast<QHBoxLayout*>(column->itemAt(0)->layout()) : nullptr;
    if (!row)
        return;
    title_ = new ChatTitleParts(titleBox_);
    together_ = title_->togetherLine();
    row->insertWidget(2, title_->nameTail());
    row->addWidget(title_);
    column->addWidget(title_->status());
    // Facts are gathered each time the menu is filled, so a switch or role that changed since the
    // last opening is respected.
    title_->fillMenu = [this](QMenu& menu) {
        MoreMenuFacts f;
        f.translationAvailable = translate_ && im::Tr::I().available;
        f.channel = extras_->isChannel();
        f.autoTranslating = translate_ && im::Tr::I().isAuto(s_.cid());
        f.burnOffered = extras_->burnOffered();
        f.channelAdmin = extras_->channelAdmin();
        for (const MoreMenuEntry& e : moreMenuEntries(f)) {
            QAction* a = menu.addAction(lineIcon(e.icon, tg(&menu).textPrimary, 20), t(e.textKey));
            a->setData(e.value);
            a->setObjectName(QStringLiteral("more-") + e.value);
            // The entry's value is copied into the handler and is what runMoreAction matches on.
            connect(a, &QAction::triggered, this, [this, value = e.value] { runMoreAction(value); });
        }
    };
    title_->openInfo = [this] { openInfo(); };
}

// Puts the search bar at the top of the column and its navigation into the bottom stack. The two
// lambdas give the results list its faces and texts, so it needs no knowledge of the page.
void ChatExtrasHost::buildSearch()
{
    searchBar_ = new ChatSearchBar(*search_, &layout_);
    searchBar_->hide();
    if (auto* column = qobject_cast<QVBoxLayout*>(layout_.layout()))
        column->insertWidget(0, searchBar_);
    nav_ = new ChatSearchNav(*search_, layout_.bottomBar());
    layout_.bottomBar()->addWidget(nav_);
    const auto faceOf = [this](const openim::Message& m) {
        SearchFace f;
        // A channel's posts are shown as the channel.
        f.asChannel = extras_->isChannel();
        if (f.asChannel) {
            f.id = s_.groupID().value_or(QString());
            f.name = extras_->groupName();
            f.face = extras_->groupFace();
            return f;
        }
        f.id = m.sendID.value_or(QString());
        f.name = m.senderNickname.value_or(QString());
        f.face = m.senderFaceUrl.value_or(QString());
        return f;
    };
    const auto textOf = [this](const openim::Message& m) {
        im::search::HitTexts texts;
        // Each text rule is handed in as a function; captions, summaries and edited texts then
        // read as they do elsewhere in the chat.
        texts.summaryOf = [](const openim::Message& msg, const QString& me) { return im::msg::summaryOf(msg, me); };
        texts.captionOf = [](const openim::Message& msg) { return im::msg::captionOf(msg); };
        texts.withEditedText = [](const openim::Message& msg, const QString& text) {
            return im::msg::withEditedText(msg, text);
        };
        // Used when the page has no map of edited texts; static, so a reference to it stays valid.
        static const QHash<QString, QString> none;
        return im::search::resultText(m, s_.myID(), s_.deps().edits ? *s_.deps().edits : none, texts);
    };
    results_ = new ChatSearchResults(*search_, faceOf, textOf, area_ ? area_ : &layout_);
    results_->hide();
    if (area_)
        area_->installEventFilter(this);
}

void ChatExtrasHost::buildBanners()
{
    pinBar_ = new message::PinBar(&layout_);
    pinBar_->setObjectName(QStringLiteral("chat-pin-bar"));
    pinBar_->hide();
    // Index 0 keeps the pins above the other banners, which are appended after them.
    layout_.banners()->insertWidget(0, pinBar_);
    connect(pinBar_, &message::PinBar::tapped, this, [this] { pins_->tapBar(); });
    connect(pinBar_, &message::PinBar::listRequested, this, [this] { pins_->openList(); });
    connect(pinBar_, &message::PinBar::closeRequested, this, [this] { pins_->closeBar(); });

    milestone_ = new QWidget(&layout_);
    milestone_->setObjectName(QStringLiteral("couple-milestone"));
    milestone_->setAttribute(Qt::WA_StyledBackground);
    // The ID selector limits the tint to the strip itself, not its label and button. Alpha 31 of
    // 255 is about 12 percent.
    milestone_->setStyleSheet(QStringLiteral("#couple-milestone { background: rgba(212,83,126,31); }"));
    auto* chipRow = new QHBoxLayout(milestone_);
    chipRow->setContentsMargins(12, 6, 6, 6);
    auto* heart = new QLabel(QStringLiteral("❤"), milestone_);
    heart->setStyleSheet(QStringLiteral("color: #D4537E;"));
    chipRow->addWidget(heart);
    auto* chipText = new QLabel(milestone_);
    chipText->setObjectName(QStringLiteral("milestoneText"));
    chipRow->addWidget(chipText, 1);
    auto* chipClose = new QToolButton(milestone_);
    chipClose->setObjectName(QStringLiteral("milestoneClose"));
    chipClose->setIcon(lineIcon(QStringLiteral("close"), tg(milestone_).textSecondary, 16));
    chipClose->setToolTip(t(QStringLiteral("common.close")));
    chipClose->setAccessibleName(t(QStringLiteral("common.close")));
    chipClose->setAutoRaise(true);
    chipRow->addWidget(chipClose);
    connect(chipClose, &QToolButton::clicked, this, [this] { extras_->closeMilestone(); });
    milestone_->hide();
    // The whole strip acts as a link, but the tap is handled in eventFilter, as a plain widget has
    // no clicked signal.
    milestone_->setCursor(Qt::PointingHandCursor);
    layout_.banners()->addWidget(milestone_);

    // The initial false is only a start value; refresh sets the real state before it shows the
    // bar.
    muteBar_ = new post::ChannelMuteBar(false, [this] { toggleMute(); }, layout_.bottomBar());
    muteBar_->setObjectName(QStringLiteral("chatChannelMuteBar"));
    layout_.bottomBar()->addWidget(muteBar_);

    if (translate_) {
        draftBar_ = new DraftBar(*translate_, im::Tr::I(), &layout_);
        draftBar_->hide();
        // Inserted at the bottom bar's own index, which places it directly above that bar.
        if (auto* column = qobject_cast<QVBoxLayout*>(layout_.layout()))
            column->insertWidget(column->indexOf(layout_.bottomBar()), draftBar_);
    }
}

// Each hook keeps the handler that was there before and calls it first, so handlers installed
// earlier go on working. The handlers capture this, so the hooks may run only while this object
// exists.
void ChatExtrasHost::joinHooks()
{
    ChatHooks& hooks = s_.hooks;
    hooks.opened = [this, before = hooks.opened](ChatPageState& state) {
        if (before)
            before(state);
        // Starts loading and does not wait; the pins and the milestone flag do not depend on its
        // result to begin.
        extras_->loadGroup();
        pins_->loadHide();
        pins_->refresh(true);
        extras_->loadMilestoneHide();
        if (translate_)
            im::Tr::I().load();
    };
    hooks.pinNotice = [this, before = hooks.pinNotice](ChatPageState& state) {
        if (before)
            before(state);
        pins_->refresh();
    };
    hooks.pinsTick = [this, before = hooks.pinsTick](ChatPageState& state) {
        if (before)
            before(state);
        pins_->refresh();
    };
    hooks.groupChanged = [this, before = hooks.groupChanged](ChatPageState& state) {
        if (before)
            before(state);
        // The pins are refreshed after the group has loaded, so they are judged by the new
        // standing. The pointer is a parameter, which lives in the coroutine's frame, unlike a
        // capture of the temporary lambda.
        [](QPointer<ChatExtrasHost> self) -> QCoro::Task<> {
            auto loading = self->extras_->loadGroup();
            co_await std::move(loading);
            if (self)
                self->pins_->refresh(true);
        }(QPointer<ChatExtrasHost>(this));
    };
    hooks.rowsChanged = [this, before = hooks.rowsChanged](ChatPageState& state) {
        if (before)
            before(state);
        // Newly arrived rows may contain messages that pins refer to.
        pins_->resolve();
    };
    hooks.closing = [this, before = hooks.closing](ChatPageState& state) {
        if (before)
            before(state);
        // Closes the search and releases the protected screen, which would otherwise stay held for
        // a chat that is no longer open.
        search_->closeSearch();
        im::SecureScreen::hold(this, false);
    };
}

void ChatExtrasHost::openInfo()
{
    nav::pages().chatInfo(page_, s_.cid());
}

void ChatExtrasHost::pin(const openim::Message& message)
{
    pins_->pin(message);
}

// Called while the composer's arguments are assembled; it sets just these two and leaves the rest.
void ChatExtrasHost::fillComposer(composer::ComposerArgs& args) const
{
    args.disabledReason = extras_->disabledReason();
    args.draftOpen = translate_ && translate_->draftOn();
}

void ChatExtrasHost::runMoreAction(const QString& value)
{
    // An unknown value, or one whose part is missing, does nothing.
    if (value == QLatin1String("search"))
        search_->openSearch();
    else if (value == QLatin1String("autoTranslate") && translate_)
        translate_->toggleAuto();
    else if (value == QLatin1String("burn"))
        pickBurn();
    else if (value == QLatin1String("scheduled") && wiring_.send())
        wiring_.send()->openScheduledMsgs();
    else if (value == QLatin1String("clear"))
        clearHistory();
}

void ChatExtrasHost::clearHistory()
{
    if (!im_ || !page_)
        return;
    // The coroutine carries on after its first wait without this task object, so dropping it does
    // not cancel the question.
    auto asking = askClear(QPointer<ChatExtrasHost>(this));
    Q_UNUSED(asking);
}

// The question is a dialog of the page: it goes with the page (sign-out, an
// account switch) and then clears nothing.
QCoro::Task<> ChatExtrasHost::askClear(QPointer<ChatExtrasHost> self)
{
    const bool group = self->s_.isGroup();
    auto* dialog = new ModalDialog(self->page_);
    dialog->setObjectName(QStringLiteral("chatClearDialog"));
    dialog->setMinimumWidth(360);
    dialog->body()->addWidget(dialogTitle(t(QStringLiteral("chat.clear")), dialog->card()));
    auto* body = new QLabel(t(group ? QStringLiteral("app.chat.chatPage.clearGroupBody")
                                    : QStringLiteral("app.chat.chatPage.clearChatBody")),
                            dialog->card());
    body->setWordWrap(true);
    dialog->body()->addWidget(body);
    // Stays null in groups or with the remote switch off; the confirm handler tests for that.
    QPointer<QCheckBox> both;
    if (!group && api::AppConfig::I().c().clearForBoth) {
        QString name = self->s_.conv().showName.value_or(QString());
        // The checkbox names the other person, so a nameless conversation needs a general word.
        if (name.isEmpty())
            name = t(QStringLiteral("im.serviceText.other"));
        both = new QCheckBox(t(QStringLiteral("chat.clearForBoth"), {{QStringLiteral("name"), name}}), dialog->card());
        both->setObjectName(QStringLiteral("clearForBoth"));
        dialog->body()->addWidget(both);
    }
    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dialog->card());
    auto* yes = dialogTextButton(t(QStringLiteral("chat.clearConfirm")), QStringLiteral("clearConfirm"), dialog->card());
    yes->setStyleSheet(QStringLiteral("color: %1;").arg(tg(self->page_).negative.name()));
    dialog->body()->addLayout(dialogButtonRow(cancel, yes));
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(false); });
    // The answer is a number: cancel gives false, read as 0, a plain clear gives 1, and clear for
    // both gives 2. The code after the wait treats anything below 1 as no.
    connect(yes, &QPushButton::clicked, dialog, [dialog, both] { dialog->closeWith(both && both->isChecked() ? 2 : 1); });
    auto running = dialog->run();
    const std::optional<QVariant> answer = co_await std::move(running);
    // The dialog may end because the page went away, so the host is tested before its members are
    // read.
    if (!self || !self->im_ || !answer || answer->toInt() < 1)
        co_return;
    hostClearChat(self, self->im_, &self->s_, self->s_.cid(), !group && answer->toInt() == 2);
}

// Offers the burn times for a chat with one person. It stops without a session, page or peer, so
// groups never get the menu.
void ChatExtrasHost::pickBurn()
{
    const std::optional<QString> peer = s_.peer();
    if (!im_ || !page_ || !peer || peer->isEmpty())
        return;
    const qint64 current = extras_->burnSecondsNow();
    // Shown without a nested loop, so the page may go while it is open.
    auto* sheet = new QMenu(page_);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName(QStringLiteral("burnSheet"));
    QAction* head = sheet->addAction(t(QStringLiteral("chat.burn.menu")) + QStringLiteral("\n") + t(QStringLiteral("chat.burn.hint")));
    // A heading that cannot be chosen; it also carries no data, which the handler below uses to
    // tell it from a choice.
    head->setEnabled(false);
    for (const qint64 seconds : kHostBurnChoices) {
        QAction* a = sheet->addAction(im::burnLabel(seconds));
        a->setObjectName(QStringLiteral("burn-") + QString::number(seconds));
        a->setCheckable(true);
        // A current time outside the list, such as 45, leaves all entries unchecked.
        a->setChecked(seconds == current);
        a->setData(seconds);
    }
    // Peer and current time are copied when the menu opens, so the choice applies to the person it
    // was opened for.
    connect(sheet, &QMenu::triggered, this, [this, current, peer = *peer](QAction* chosen) {
        if (!chosen->data().isValid())
            return;
        const qint64 seconds = chosen->data().toLongLong();
        // Choosing the time already set sends no request.
        if (seconds != current && im_)
            hostChangeBurn(QPointer<ChatExtrasHost>(this), im_, &s_, peer, seconds);
    });
    // Style is applied first, because the size hint used for placing the menu depends on it.
    sheet->ensurePolished();
    sheet->popup(placeInWindow(page_, sheet->sizeHint(), QCursor::pos()));
}

void ChatExtrasHost::toggleMute()
{
    if (!im_)
        return;
    const QString cid = s_.cid();
    // The page's own copy of the conversation is only the fallback; the session's list is newer
    // after a toggle and wins when it holds this chat.
    bool muted = s_.conv().recvMsgOpt.value_or(0) != 0;
    for (const openim::ConversationInfo& c : im_->conversations())
        if (c.conversationID.value_or(QString()) == cid)
            muted = c.recvMsgOpt.value_or(0) != 0;
    hostToggleMute(QPointer<ChatExtrasHost>(this), im_, &s_, cid, s_.groupID().value_or(QString()), muted);
}

// Tells whether this page may react to keys seen by the application-wide filter. Several chat
// pages can exist at once, and each has its own filter.
bool ChatExtrasHost::activePage() const
{
    // Open dialogs and menus handle their own Escape, so keys are left to them.
    if (!page_ || !page_->isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    const auto& pages = ChatExtras::shotPages();
    QPointer<ChatExtras> front;
    // Searches from the end for the last entry still alive, because the list may hold pointers
    // that have become null.
    for (auto it = pages.crbegin(); it != pages.crend() && !front; ++it)
        front = *it;
    if (front != extras_)
        return false;
    const Navigator* nav = Navigator::of(page_);
    // A page outside any navigator counts as being on top.
    return !nav || nav->topPage() == Navigator::pageOf(page_) || nav->topPage() == page_;
}

bool ChatExtrasHost::eventFilter(QObject* watched, QEvent* event)
{
    // Qt hands key presses to the window object as well as to widgets; testing for a widget leaves
    // the former out.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Print) {
            extras_->printScreenKey(key->key(), key->isAutoRepeat());
            // Not consumed, so the system or another widget can still use the key.
            return false;
        }
        // Escape closes the innermost layer first: the composer's (commands,
        // emoji panel, recording, edit, reply), then the search; the home
        // page closes the chat when neither had one open.
        const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
        // closeInnerLayer comes last in the condition because it acts: it may run only when the
        // key, the page and the composer all qualify. True from it consumes the key.
        if (key->key() == Qt::Key_Escape && plain && activePage() && wiring_.composer() &&
            wiring_.composer()->isVisible() &&
            wiring_.composer()->closeInnerLayer())
            return true;
        // The search decides whether the key means anything to it; a false answer lets the key
        // travel on.
        if ((key->key() == Qt::Key_F || key->key() == Qt::Key_Escape) && activePage() && search_->key(key))
            return true;
    }
    if (watched == area_ && event->type() == QEvent::Resize)
        placeResults();
    // A tap on the milestone strip or the title's together line opens the
    // pair's page (the application-wide filter sees both, once). Only pointers
    // are compared: the filter also sees events of the title while it is destroyed.
    const bool pairMark = watched == milestone_ || (together_ && watched == together_.data());
    // Needs a peer, so nothing happens in a group. The event itself is passed on afterwards.
    if (pairMark && event->type() == QEvent::MouseButtonRelease && s_.peer()) {
        auto pushing = push(page_, nav::pages().pairPage(*s_.peer(), false));
        Q_UNUSED(pushing);
    }
    return QObject::eventFilter(watched, event);
}

void ChatExtrasHost::placeResults()
{
    if (results_ && area_) {
        // The results cover the whole chat area. They are in no layout, so they must be resized by
        // hand and raised above the messages.
        results_->setGeometry(area_->rect());
        results_->raise();
    }
}

void ChatExtrasHost::refresh()
{
    // A hidden page is left alone; it may be called as often as signals arrive, since it sets
    // state and does not accumulate.
    if (!s_.shown())
        return;
    const bool searching = search_->isOpen();
    const LayoutFacts f = layout_.facts();

    // Title or search bar. A group's title follows its loaded name: a new
    // group's conversation may still carry its id, and groups get renamed.
    if (titleBox_) {
        titleBox_->setVisible(!searching);
        auto* heading = titleBox_->findChild<QLabel*>(QStringLiteral("chatName"));
        // An empty name is skipped so the heading is not blanked before the group has loaded, and
        // an equal one is not set again.
        if (const QString name = s_.isGroup() ? extras_->groupName() : QString();
            heading && !name.isEmpty() && heading->text() != name) {
            heading->setText(name);
            heading->setToolTip(name);
        }
    }
    searchBar_->setVisible(searching);
    searchBar_->sync();
    // The results stay hidden while the search is open but has no list to show.
    results_->setVisible(searching && search_->showResults());
    if (results_->isVisible())
        placeResults();

    // The bottom bar: the search navigation, the mute bar or the composer.
    QStackedWidget* bottom = layout_.bottomBar();
    switch (bottomBarFor(f)) {
    case BottomBar::searchNavigation:
        bottom->setCurrentWidget(nav_);
        break;
    case BottomBar::channelMuteBar: {
        // Starts from the page's copy and lets the session's list override it, as toggleMute does,
        // so the bar and the toggle agree.
        bool muted = s_.conv().recvMsgOpt.value_or(0) != 0;
        if (im_)
            for (const openim::ConversationInfo& c : im_->conversations())
                if (c.conversationID == s_.conv().conversationID)
                    muted = c.recvMsgOpt.value_or(0) != 0;
        muteBar_->setMuted(muted);
        bottom->setCurrentWidget(muteBar_);
        break;
    }
    case BottomBar::composer:
        // Returns to the composer only from the two bars shown here; any other widget in the stack
        // was put there by someone else and stays.
        if ((bottom->currentWidget() == nav_ || bottom->currentWidget() == muteBar_) && wiring_.composer())
            bottom->setCurrentWidget(wiring_.composer());
        break;
    default:
        break;
    }

    // Pins.
    const QList<im::Pin> shown = pins_->shownPins();
    // The pin bar gives way to the search and to message selection.
    const bool barOn = !searching && !s_.selecting && pins_->barOn();
    if (barOn) {
        // The index is kept within the list: with 3 pins the range is 0 to 2, so an index of 5
        // shows pin 2.
        const int i = std::clamp(pins_->barIndex(), 0, int(shown.size()) - 1);
        pinBar_->setPin(i, int(shown.size()), pins_->pinMsg(shown[i].clientMsgID), s_.myID(), !shown[i].forAll);
    }
    pinBar_->setVisible(barOn);

    // Burn content asks for a protected screen while the chat's timer is on.
    im::SecureScreen::hold(this, extras_->burnSecondsNow() > 0);

    // Couple milestone.
    const std::optional<QString> chip = searching || s_.selecting ? std::nullopt : extras_->milestoneText();
    // The chip is hidden by the same two modes as the pin bar, and when there is no milestone
    // today.
    milestone_->setVisible(chip.has_value());
    if (chip)
        milestone_->findChild<QLabel*>(QStringLiteral("milestoneText"))->setText(*chip);

    // Draft bar.
    if (draftBar_) {
        // Needs the user's draft switch, an available translation service and a closed search.
        draftBar_->setVisible(translate_->draftOn() && im::Tr::I().available && !searching);
        draftBar_->sync();
    }

    // Title parts.
    if (title_) {
        const QString peer = s_.peer().value_or(QString());
        // A group is identified by its group ID and a person by the peer's ID; both fall back to
        // the conversation ID. Name and face come from the group record for groups, and from the
        // conversation otherwise.
        title_->setIdentity(s_.isGroup() ? s_.groupID().value_or(s_.cid()) : (peer.isEmpty() ? s_.cid() : peer),
                            s_.isGroup() ? extras_->groupName() : s_.conv().showName.value_or(QString()),
                            s_.isGroup() ? extras_->groupFace() : s_.conv().faceURL.value_or(QString()));
        title_->setBadge(extras_->streakBadge(), extras_->withPartner());
        TitleStatusFacts st;
        st.channel = f.channel;
        // Channels never show who is typing.
        if (im_ && !f.channel)
            if (const auto typing = im_->typing.of(s_.cid()))
                st.typing = im_->typing.label(*typing);
        st.botProfile = f.botProfile;
        st.burnSeconds = extras_->burnSecondsNow();
        st.together = extras_->togetherLine();
        st.lastSeen = !s_.isGroup() && !peer.isEmpty() && PresenceText::shownFor(peer);
        TitleStatus status = titleStatusFor(st);
        status.subtitle.clear(); // the layout's subtitle line shows it
        title_->setStatus(status, peer);
        title_->setGroupCall(extras_->groupCallOffered());
    }

    // The group's running call, while group calls are offered and search is closed.
    const QString groupID = s_.isGroup() ? s_.groupID().value_or(QString()) : QString();
    // The banner is created when first needed and deleted once group calls are no longer offered,
    // for example after leaving the group. An open search only suppresses it, so it need not be
    // built again afterwards.
    if (extras_->groupCallOffered() && !groupID.isEmpty()) {
        if (!gcallBanner_) {
            gcallBanner_ = new calls::GcallBanner(groupID, extras_->groupName(), extras_->groupFace(), &layout_);
            layout_.banners()->addWidget(gcallBanner_);
        }
        // Repeated at each refresh because the group's name or picture may have loaded or changed
        // since the banner was made.
        gcallBanner_->setGroup(extras_->groupName(), extras_->groupFace());
        gcallBanner_->setSuppressed(searching);
    } else {
        delete gcallBanner_;
    }
}

} // namespace kesh::ui::chat

#include "moc_chat_extras_host.cpp"
