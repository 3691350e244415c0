/*
 * Shows one user's profile and carries out what can be done with that user. The constructor draws
 * a spinner and starts load(), which fills the fields through the ProfileSource; rebuild() then
 * throws the whole body away and draws a new one from those fields. Friend, remark and block
 * changes go through act(), which loads again after success. Coroutines that touch the page after
 * a wait check a QPointer first, since the page can be closed meanwhile. The installer at the end
 * registers the contact pages and fills the pair hooks that the rows here call.
 */
#include "src/ui/contacts/user_profile_page.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/burn/burn_messages.h"
#include "src/im/msg/conversation_id.h"
#include "src/im/pairs/pair_kinds.h"
#include "src/im/pairs/pairs_store.h"
#include "src/theme/tg.h"
#include "src/ui/contacts/ask_nudge.h"
#include "src/ui/contacts/bot_pages.h"
#include "src/ui/contacts/bot_settings_page.h"
#include "src/ui/contacts/bot_square_page.h"
#include "src/ui/contacts/people_lists.h"
#include "src/ui/contacts/profile_hooks.h"
#include "src/ui/contacts/profile_rows.h"
#include "src/ui/contacts/public_pairs_line.h"
#include "src/ui/nav/pages.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/us/couple_heart.h"
#include "src/ui/us/pair_flows.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/presence_text.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/uid_text.h"
#include "src/util/caught.h"

namespace kesh::ui::contacts {

namespace {

// The alpha byte comes first: FF is opaque, followed by red D4, green 53 and blue 7E.
constexpr QRgb kPairPink = 0xFFD4537E;

QString textOf(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The "kind" property can be overwritten by the caller before the button is shown, as addActions()
// does to turn the add-friend button into an outlined one.
QPushButton* filledButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("kind", QStringLiteral("filled"));
    b->setMinimumHeight(40);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A pair action whose flow is not built yet says so.
void notBuiltYet(QWidget* context)
{
    toast(context, t(QStringLiteral("app.homePage.pageSoon")));
}

} // namespace

UserProfilePage::UserProfilePage(QString userID, ProfileSource source, QWidget* parent)
    : QWidget(parent), userID_(std::move(userID)), s_(std::move(source))
{
    setObjectName(QStringLiteral("page-userProfile"));
    setProperty("pageName", QStringLiteral("userProfile"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("chat.profile")), this));
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("profileScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's own background shows through, light or dark.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Both the scroll area and its viewport must leave their background unpainted, or they would
    // cover the paper drawn in paintEvent().
    scroll_->viewport()->setAutoFillBackground(false);
    col->addWidget(scroll_, 1);
    // Drawn once before anything is asked, so the page has its spinner while load() waits.
    rebuild();
    if (s_.pairs) {
        // A change in the pairs redraws from the fields already held and asks the server for
        // nothing. The page is the context object, so the connection ends with it.
        connect(s_.pairs, &im::Pairs::changed, this, [this] { rebuild(); });
        // The own profile shows neither the heart nor the pair section, so it has no need to load
        // the pairs.
        if (!isMe()) {
            auto reloading = s_.pairs->load();
            Q_UNUSED(reloading);
        }
    }
    // The task is not kept: the coroutine goes on without it and stops by itself once the page is
    // gone.
    auto loading = load();
    Q_UNUSED(loading);
}

void UserProfilePage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), tg(this).paper);
}

// An empty account id, as after signing out, matches nobody, so the page then counts as someone
// else's.
bool UserProfilePage::isMe() const
{
    const QString me = s_.me ? s_.me() : QString();
    return !me.isEmpty() && me == userID_;
}

// load() fills friendInfo_ for friends alone, so anyone else has an empty remark.
QString UserProfilePage::remark() const
{
    return friendInfo_ ? textOf(friendInfo_->remark) : QString();
}

QString UserProfilePage::nickname() const
{
    return info_ ? textOf(info_->nickname) : QString();
}

// The remark wins over the nickname: with the remark "Mum" on the nickname "sunny88" the heading
// reads "Mum", and without the remark it reads "sunny88". Both may be empty before the user record
// has arrived.
QString UserProfilePage::name() const
{
    const QString r = remark();
    return r.isEmpty() ? nickname() : r;
}

// Gates the waiting and invite rows of pairSection(). An existing pair or an incoming invite is
// shown before this is asked, so those stay visible even when it says no.
bool UserProfilePage::pairEligible() const
{
    return friend_ && !blocked_ && im::burnOffered(true, bot_.has_value(), false, userID_);
}

// Asks for everything the page shows, one lookup after another, and redraws once at the end. It
// runs on opening and again after each successful act(), so the fields may already hold older
// answers; a failed lookup must not wipe the ones that later rows depend on.
QCoro::Task<> UserProfilePage::load()
{
    QPointer<UserProfilePage> self(this);
    const QString id = userID_;
    const QStringList ids{id};
    // Lookups made before the client is ready may fail, so this wait comes first, and its own
    // failure is no reason to give up.
    if (s_.untilReady) {
        try {
            auto waiting = s_.untilReady();
            co_await std::move(waiting);
        } catch (...) {
            // The lookups below fail on their own and keep what is known.
        }
        if (!self)
            co_return;
    }
    const bool me = isMe();
    // The ruling is started here but awaited at the end, so it runs alongside the other lookups
    // and adds little waiting. The start needs its own try block, because the source can throw
    // before it returns a task.
    std::optional<QCoro::Task<api::DmRule>> ruling;
    if (!me) {
        try {
            ruling.emplace(s_.dmRule(id));
        } catch (...) {
            logCaught(lcUiCaught(), "asking whether the profile is hidden");
        }
    }
    // A failure of the user record jumps to the end of this block and skips all that follows in
    // it. The username and number have inner blocks of their own, so that losing either does not
    // stop the friend and block lookups.
    try {
        auto users = s_.usersInfo(ids);
        const QList<openim::UserInfo> found = co_await std::move(users);
        if (!self)
            co_return;
        // An empty answer clears the record, unlike an error, which keeps the former one.
        info_ = found.isEmpty() ? std::nullopt : std::optional(found.first());
        try {
            auto naming = s_.usernames(ids);
            const QHash<QString, QString> names = co_await std::move(naming);
            if (!self)
                co_return;
            username_ = names.value(id);
        } catch (...) {
            if (!self)
                co_return;
            username_.clear();
        }
        try {
            auto numbering = s_.uids(ids);
            const QHash<QString, qint64> numbers = co_await std::move(numbering);
            if (!self)
                co_return;
            // Zero stands for no number; addHead() leaves the line out unless the number is above
            // zero.
            uid_ = numbers.value(id, 0);
        } catch (...) {
            if (!self)
                co_return;
            uid_ = 0;
        }
        if (!me) {
            auto botting = s_.botProfile(id);
            const std::optional<api::BotProfile> bot = co_await std::move(botting);
            if (!self)
                co_return;
            bot_ = bot;
            auto checking = s_.checkFriend(ids);
            const QList<openim::FriendshipInfo> friendship = co_await std::move(checking);
            if (!self)
                co_return;
            // A result of 1 means friend. An empty list or a missing result counts as not a
            // friend.
            const bool isFriendNow = !friendship.isEmpty() && friendship.first().result.value_or(0) == 1;
            std::optional<openim::FriendInfo> info;
            // The friend record is read just for friends; for others it stays empty and so clears
            // an older remark below.
            if (isFriendNow) {
                auto reading = s_.friendsInfo(ids);
                const QList<openim::FriendInfo> friends = co_await std::move(reading);
                if (!self)
                    co_return;
                if (!friends.isEmpty())
                    info = friends.first();
            }
            auto listing = s_.blacklist();
            const QList<openim::BlacklistInfo> blocks = co_await std::move(listing);
            if (!self)
                co_return;
            bool isBlocked = false;
            for (const openim::BlacklistInfo& b : blocks)
                isBlocked = isBlocked || textOf(b.userID) == id;
            // Friendship, remark and block state are set together after the last of their lookups.
            // If one of them fails, all three keep their former values and the rows do not mix old
            // and new answers.
            friend_ = isFriendNow;
            friendInfo_ = info;
            blocked_ = isBlocked;
        }
    } catch (...) {
        // What was filled stays.
    }
    if (!self)
        co_return;
    // Stays false for the own profile and when the ruling fails, and replaces the former value in
    // either case.
    bool hides = false;
    if (ruling) {
        try {
            // The answer goes into a local first, and the error branch touches no member, so one
            // check after the block covers both ways out.
            const api::DmRule rule = co_await std::move(*ruling);
            hides = rule.hidden;
        } catch (...) {
            logCaught(lcUiCaught(), "reading whether the profile is hidden");
        }
        if (!self)
            co_return;
    }
    hidden_ = hides;
    // Set even when lookups failed, so the spinner gives way to whatever is known.
    loaded_ = true;
    rebuild();
}

// Replaces the whole scrolled body instead of updating rows, so each row has to take its state
// from the fields. Widget pointers into the old body are dead soon after this call; code that
// waits while holding one needs a QPointer.
void UserProfilePage::rebuild()
{
    if (body_) {
        // setWidget() deletes the widget it replaces at once, so the old body is taken out first
        // and deleted later. A click on one of its rows can be what led here, as with the nudge
        // row, and that button must survive until its handler returns.
        scroll_->takeWidget();
        body_->hide();
        body_->deleteLater();
    }
    // Made inside the page, so that its rows take the page's light or dark colours.
    auto* body = new QWidget(scroll_->viewport());
    body->setObjectName(QStringLiteral("profileBody"));
    body_ = body;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 16, 0, 24);
    col->setSpacing(0);
    if (!loaded_) {
        auto* spinner = new QProgressBar(body);
        spinner->setObjectName(QStringLiteral("profileLoading"));
        // An equal minimum and maximum makes the bar show a busy animation instead of a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumWidth(120);
        col->addWidget(spinner, 0, Qt::AlignHCenter);
    } else {
        addHead(col, body);
        addActions(col, body);
    }
    // The body is stretched to the height of the view, and this takes up the spare room so that
    // short content stays at the top.
    col->addStretch(1);
    scroll_->setWidget(body);
    body->setAutoFillBackground(false);  // setWidget turned it on: the page's paper shows through
}

// Draws who the user is: avatar, name, ids, presence, bot text and public pairs. The own profile
// gets its moments block here as well, because addActions() leaves at once for it.
void UserProfilePage::addHead(QVBoxLayout* col, QWidget* body)
{
    const Tg& pal = tg(this);
    const bool me = isMe();
    auto* avatar = new Avatar(userID_, nickname(), info_ ? textOf(info_->faceURL) : QString(), 88, body);
    avatar->setObjectName(QStringLiteral("profileAvatar"));
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    col->addSpacing(12);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addStretch(1);
    auto* nameLabel = new QLabel(name(), body);
    nameLabel->setObjectName(QStringLiteral("profileName"));
    QFont nf = nameLabel->font();
    nf.setPixelSize(22);
    nf.setWeight(QFont::DemiBold);
    nameLabel->setFont(nf);
    nameRow->addWidget(nameLabel);
    // The couple mark depends on the signed-in account's own pairs, not on the public ones the
    // user shows.
    if (!me && s_.pairs && s_.pairs->isCouple(userID_)) {
        auto* heart = new CoupleHeart(20, body);
        heart->setObjectName(QStringLiteral("profileHeart"));
        nameRow->addWidget(heart);
    }
    nameRow->addStretch(1);
    col->addLayout(nameRow);

    // Captures the locals of this call by reference, so it must not be kept beyond it.
    const auto centred = [&](const QString& name, const QString& text, const QColor& color) {
        auto* l = new QLabel(text, body);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
        col->addSpacing(4);
        col->addWidget(l);
        return l;
    };
    if (!username_.isEmpty())
        centred(QStringLiteral("profileUsername"), QStringLiteral("@") + username_, pal.accent);
    if (uid_ > 0) {
        auto* tap = new TapArea(body);
        tap->setObjectName(QStringLiteral("profileUid"));
        auto* row = new QHBoxLayout(tap);
        row->setContentsMargins(0, 4, 0, 0);
        row->addStretch(1);
        // An unset check counts as an ordinary number.
        row->addWidget(new UidText(uid_, s_.prettyUid && s_.prettyUid(userID_), tap));
        row->addStretch(1);
        // Copied, so that a tap puts the number on show on the clipboard even if load() has
        // changed the field meanwhile.
        const qint64 number = uid_;
        tap->onTap = [this, number] {
            QApplication::clipboard()->setText(QString::number(number));
            toast(this, t(QStringLiteral("userProfile.uidCopied")));
        };
        col->addWidget(tap);
    }
    // With a remark the heading no longer shows the nickname, so it gets a line of its own;
    // without one the line would repeat the heading.
    if (!remark().isEmpty())
        centred(QStringLiteral("profileNickname"),
                t(QStringLiteral("app.contacts.userProfilePage.nickname"), {{QStringLiteral("name"), nickname()}}),
                pal.textSecondary);
    // Bots have their own label below instead of a presence, and the own profile has none.
    if (!bot_ && !me && detailsVisible() && PresenceText::shownFor(userID_)) {
        auto* presence = new PresenceText(userID_, body, std::nullopt, Qt::AlignCenter);
        presence->setObjectName(QStringLiteral("profilePresence"));
        col->addSpacing(4);
        col->addWidget(presence);
    }
    if (bot_) {
        centred(QStringLiteral("profileBotLabel"), t(QStringLiteral("bot.label")), pal.accent);
        // Text made up of blanks alone is trimmed to nothing and gets no line.
        const QString about = bot_->about.trimmed();
        if (!about.isEmpty())
            centred(QStringLiteral("profileBotAbout"), about, pal.textSecondary);
    }
    col->addSpacing(16);
    // The own public pairs are shown whatever detailsVisible() says; for others it decides,
    // together with the block state. The line gets a copy of the source and starts its own
    // request, so each rebuild fetches the pairs again.
    if (!blocked_ && (me || detailsVisible()) && s_.publicPairs) {
        // A tapped peer opens as a further profile page with the same source, so a source handed
        // in from outside is kept along the chain.
        auto* line = new PublicPairsLine(userID_, s_, [this](const QString& peer) {
            auto pushing = push(this, new UserProfilePage(peer, s_));
            Q_UNUSED(pushing);
        }, body);
        line->setObjectName(QStringLiteral("public-pairs-") + userID_);
        col->addWidget(line);
    }
    if (me && profileHooks().profileMoments)
        col->addWidget(profileHooks().profileMoments(userID_, false, body));
}

// Adds the rows for acting on another user, in the order they appear. A block removes most of them
// and disables the message button, while unblocking and reporting stay within reach. The
// configuration is read on each call, so a changed switch shows at the next rebuild.
void UserProfilePage::addActions(QVBoxLayout* col, QWidget* body)
{
    if (isMe())
        return;
    const Tg& pal = tg(this);
    const api::PublicConfig config = s_.config ? s_.config() : api::PublicConfig{};
    // Connects with the page as context and hands the row back, so that a caller can go on to
    // change it.
    const auto addRow = [&](ProfileRow* row, auto onClick) {
        connect(row, &QPushButton::clicked, this, onClick);
        col->addWidget(row);
        return row;
    };

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 12);
    buttons->setSpacing(12);
    auto* message = filledButton(QStringLiteral("profileMessage"), t(QStringLiteral("userProfile.message")), body);
    message->setEnabled(!blocked_);
    connect(message, &QPushButton::clicked, this, [this] {
        auto opening = openChat(this, ChatTarget{userID_, QString()});
        Q_UNUSED(opening);
    });
    buttons->addWidget(message, 1);
    if (mayAddFriend()) {
        auto* add = filledButton(QStringLiteral("profileAddFriend"), t(QStringLiteral("userProfile.addFriend")), body);
        add->setProperty("kind", QStringLiteral("outlined"));
        connect(add, &QPushButton::clicked, this, [this] {
            auto adding = addFriend();
            Q_UNUSED(adding);
        });
        buttons->addWidget(add, 1);
    }
    col->addLayout(buttons);

    // The page for adding a bot to a chat is opened by username, so a bot without one gets no
    // button.
    if (bot_ && !bot_->username.isEmpty() && !blocked_) {
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(20, 0, 20, 12);
        auto* addTo = filledButton(QStringLiteral("profileAddToChat"), t(QStringLiteral("bots.addToChat")), body);
        const QString username = bot_->username;
        connect(addTo, &QPushButton::clicked, this, [this, username] {
            auto pushing = push(this, nav::pages().botAddToChat(username, QString()));
            Q_UNUSED(pushing);
        });
        wrap->addWidget(addTo);
        col->addLayout(wrap);
    }
    // Passes the friend state on as asFriend; the call in addHead() passes false for the own
    // profile.
    if (!blocked_ && detailsVisible() && profileHooks().profileMoments)
        col->addWidget(profileHooks().profileMoments(userID_, friend_, body));
    if (!blocked_) {
        addRow(new ProfileRow(QStringLiteral("profileShared"), t(QStringLiteral("chatSearch.shared")), {}, {}, body), [this] {
            const QString me = s_.me ? s_.me() : QString();
            // The conversation id is worked out from both user ids at the time of the click, so it
            // uses the account signed in then.
            const QString cid = im::msg::singleConversationId(me, userID_);
            auto pushing = push(this, nav::pages().sharedMedia(cid, userID_, QString()));
            Q_UNUSED(pushing);
        });
    }
    // Calls are for friends who are neither bots nor blocked, and the configuration must allow
    // them. An unset start or tonePage drops its own rows without affecting the other.
    const bool callRows = !blocked_ && friend_ && !bot_ && config.calls;
    if (callRows && s_.calls.start) {
        const std::pair<QString, QString> kinds[] = {{QStringLiteral("voice"), t(QStringLiteral("call.voice"))},
                                                     {QStringLiteral("video"), t(QStringLiteral("call.video"))}};
        for (const auto& [kind, title] : kinds) {
            // The kind serves as the value given to call() and as the end of the object name, as
            // in "profile-voice".
            addRow(new ProfileRow(QStringLiteral("profile-") + kind, title, {}, {}, body), [this, kind] {
                auto calling = call(kind);
                Q_UNUSED(calling);
            });
        }
    }
    if (callRows && s_.calls.tonePage) {
        auto* row = addRow(new ProfileRow(QStringLiteral("profile-ringtone"), t(QStringLiteral("call.ringtone.title")),
                                          {}, {}, body),
                           [this] {
                               auto choosing = chooseRingtone();
                               Q_UNUSED(choosing);
                           });
        // The row goes up without a subtitle and gets one when the label arrives, so drawing does
        // not wait for the call preferences.
        auto labelling = showRingtone(row);
        Q_UNUSED(labelling);
    }
    if (!blocked_)
        if (QWidget* pairs = pairSection(body))
            col->addWidget(pairs);
    if (config.nudge) {
        auto* row = addRow(new ProfileRow(QStringLiteral("profileNudge"), t(QStringLiteral("userProfile.nudgeBtn")),
                                          t(QStringLiteral("userProfile.nudgeFoot")), pal.accent, body),
                           [this] {
                               auto nudging = nudge();
                               Q_UNUSED(nudging);
                           });
        // nudge() redraws while it is at work, so the fresh row has to be disabled from the field;
        // disabling the old row would be lost with the old body.
        row->setEnabled(!nudging_);
    }
    if (friend_)
        addRow(new ProfileRow(QStringLiteral("profileRemark"), t(QStringLiteral("app.contacts.userProfilePage.setRemark")),
                              {}, {}, body),
               [this] {
                   auto asking = setRemark();
                   Q_UNUSED(asking);
               });
    // Both forms share one object name and one handler; toggleBlock() looks at blocked_ when
    // clicked to tell which way to go.
    addRow(blocked_ ? new ProfileRow(QStringLiteral("profileBlock"), t(QStringLiteral("app.contacts.userProfilePage.unblock")),
                                     {}, {}, body)
                    : new ProfileRow(QStringLiteral("profileBlock"), t(QStringLiteral("userProfile.block")),
                                     t(QStringLiteral("app.contacts.userProfilePage.blockHint")), {}, body),
           [this] {
               auto toggling = toggleBlock();
               Q_UNUSED(toggling);
           });
    if (friend_)
        addRow(new ProfileRow(QStringLiteral("profileDeleteFriend"), t(QStringLiteral("userProfile.deleteFriend")), {},
                              pal.negative, body),
               [this] {
                   auto deleting = deleteFriend();
                   Q_UNUSED(deleting);
               });
    addRow(new ProfileRow(QStringLiteral("profileReport"), t(QStringLiteral("userProfile.report")), {}, pal.negative, body),
           [this] {
               auto reporting = report();
               Q_UNUSED(reporting);
           });
}

// Returns the first row that fits: an existing pair, an invite from the user, an invite to the
// user, and last the offer to invite. The order keeps an offer from showing while a pair or invite
// stands. Null means no section, either without pair data or when the user is not eligible. The
// widget belongs to the given parent, and pairs changes reach it through rebuild().
QWidget* UserProfilePage::pairSection(QWidget* parent)
{
    if (!s_.pairs)
        return nullptr;
    const api::PairsStatus& status = s_.pairs->status();
    // The click handlers below capture this copy and not the status reference, since they run long
    // after this call.
    const QString id = userID_;
    const QColor pink = QColor::fromRgba(kPairPink);
    if (const std::optional<api::Pair> pair = status.of(id)) {
        QString title = im::pairEmoji(pair->kind) + QLatin1Char(' ') + im::pairKindName(pair->kind) +
                        QStringLiteral(" · ") + im::daysText(*pair, QDateTime::currentDateTime());
        // A pending text, if the pair has one, becomes the subtitle; otherwise the subtitle stays
        // hidden.
        auto* row = new ProfileRow(QStringLiteral("pair-row"), title, im::pendingText(*pair).value_or(QString()), {}, parent);
        connect(row, &QPushButton::clicked, this, [this, id] {
            // A page set through the hook comes first; otherwise the registry makes one.
            QWidget* page = profileHooks().pairPage ? profileHooks().pairPage(id)
                                                    : nav::pages().pairPage(id, false);
            auto pushing = push(this, page);
            Q_UNUSED(pushing);
        });
        return row;
    }
    if (const std::optional<api::PairInvite> invite = status.incomingFrom(id)) {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("pair-answer"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(20, 8, 20, 8);
        auto* title = new QLabel(im::pairEmoji(invite->kind) + QLatin1Char(' ') +
                                     t(QStringLiteral("pairs.incoming"), {{QStringLiteral("name"), name()},
                                                                           {QStringLiteral("kind"), im::pairKindName(invite->kind)}}),
                                 box);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setWordWrap(true);
        row->addWidget(title, 1);
        // Makes the accept button first and decline second; the same value sets text, name and
        // look and is what the hook receives.
        for (const bool accept : {true, false}) {
            auto* b = new QPushButton(t(accept ? QStringLiteral("pairs.accept") : QStringLiteral("pairs.decline")), box);
            b->setObjectName(accept ? QStringLiteral("pairAccept") : QStringLiteral("pairDecline"));
            b->setProperty("kind", accept ? QStringLiteral("filled") : QStringLiteral("outlined"));
            connect(b, &QPushButton::clicked, this, [this, id, accept] {
                if (profileHooks().answerPairInvite)
                    profileHooks().answerPairInvite(this, id, accept);
                else
                    notBuiltYet(this);
            });
            row->addWidget(b);
        }
        return box;
    }
    // From here on the rows are about inviting, so a user who may not be paired with gets none of
    // them.
    if (!pairEligible())
        return nullptr;
    if (const std::optional<api::PairInvite> invite = status.outgoingTo(id)) {
        auto* box = new QWidget(parent);
        box->setObjectName(QStringLiteral("pair-waiting"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(20, 8, 20, 8);
        auto* title = new QLabel(im::pairEmoji(invite->kind) + QLatin1Char(' ') + t(QStringLiteral("pairs.outgoing")), box);
        title->setObjectName(QStringLiteral("rowTitle"));
        row->addWidget(title, 1);
        auto* cancel = new QPushButton(t(QStringLiteral("pairs.cancel")), box);
        cancel->setObjectName(QStringLiteral("pairCancel"));
        cancel->setFlat(true);
        connect(cancel, &QPushButton::clicked, this, [this, id] {
            if (profileHooks().cancelPairInvite)
                profileHooks().cancelPairInvite(this, id);
            else
                notBuiltYet(this);
        });
        row->addWidget(cancel);
        return box;
    }
    auto* row = new ProfileRow(QStringLiteral("pair-invite"), QStringLiteral("♡ ") + t(QStringLiteral("pairs.invite")), {},
                               pink, parent);
    connect(row, &QPushButton::clicked, this, [this, id] {
        // The name is read at the click and not when the row was made, so it is the current remark
        // or nickname.
        if (profileHooks().invitePair)
            profileHooks().invitePair(this, id, name());
        else
            notBuiltYet(this);
    });
    return row;
}

// Common course of the actions that change something on the server: run the action, show its error
// or the success text, then load again so that the rows follow the server's state. The action is
// held by the coroutine and stays alive through the wait. An empty success text shows no toast.
QCoro::Task<> UserProfilePage::act(std::function<QCoro::Task<>()> action, QString success)
{
    QPointer<UserProfilePage> self(this);
    try {
        auto acting = action();
        co_await std::move(acting);
    } catch (const std::exception& e) {
        // A failure ends here without loading again, so the page stays as it was before the
        // action.
        if (self)
            toast(self, errText(e));
        co_return;
    }
    // If the page was closed during the wait, the action has still run; just its message and the
    // reload fall away.
    if (!self)
        co_return;
    if (!success.isEmpty())
        toast(this, success);
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> UserProfilePage::addFriend()
{
    QPointer<UserProfilePage> self(this);
    PromptOptions options;
    options.hint = t(QStringLiteral("app.contacts.userProfilePage.verifyHint"));
    auto asking = prompt(this, t(QStringLiteral("contacts.addFriend")), 100, options);
    const std::optional<QString> message = co_await std::move(asking);
    // No value means that the prompt gave no answer and nothing is sent. An empty message is an
    // answer and does go out.
    if (!self || !message)
        co_return;
    // The closure given to act() holds copies of the function and its arguments, so it does not
    // reach into the page while it runs.
    auto call = s_.addFriend;
    const QString id = userID_;
    const QString text = *message;
    auto acting = act([call, id, text] { return call(id, text); }, t(QStringLiteral("userProfile.requestSent")));
    co_await std::move(acting);
}

QCoro::Task<> UserProfilePage::setRemark()
{
    QPointer<UserProfilePage> self(this);
    PromptOptions options;
    // The prompt opens with the present remark to edit, not with name(), which could be the
    // nickname. Emptying the text is sent too, and once the reload brings back an empty remark the
    // heading falls back to the nickname.
    options.initial = remark();
    auto asking = prompt(this, t(QStringLiteral("app.contacts.userProfilePage.remark")), 32, options);
    const std::optional<QString> entered = co_await std::move(asking);
    if (!self || !entered)
        co_return;
    auto call = s_.setRemark;
    const QString id = userID_;
    const QString text = *entered;
    auto acting = act([call, id, text] { return call(id, text); }, t(QStringLiteral("common.saved")));
    co_await std::move(acting);
}

// Unblocking runs at once, while blocking asks first. Either way blocked_ is not changed here: the
// reload in act() reads the blacklist again and sets it.
QCoro::Task<> UserProfilePage::toggleBlock()
{
    QPointer<UserProfilePage> self(this);
    const QString id = userID_;
    if (blocked_) {
        auto call = s_.unblock;
        auto acting = act([call, id] { return call(id); }, t(QStringLiteral("app.contacts.userProfilePage.unblocked")));
        co_await std::move(acting);
        co_return;
    }
    ConfirmOptions options;
    options.body = t(QStringLiteral("app.contacts.userProfilePage.blockBody"));
    options.ok = t(QStringLiteral("app.contacts.userProfilePage.blockOk"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("app.contacts.userProfilePage.blockTitle")), options);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto call = s_.block;
    auto acting = act([call, id] { return call(id); }, t(QStringLiteral("app.contacts.userProfilePage.blocked")));
    co_await std::move(acting);
}

QCoro::Task<> UserProfilePage::deleteFriend()
{
    QPointer<UserProfilePage> self(this);
    ConfirmOptions options;
    options.body = t(QStringLiteral("app.contacts.userProfilePage.deleteBody"));
    options.ok = t(QStringLiteral("common.delete"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("app.contacts.userProfilePage.deleteTitle")), options);
    // Closing the page while the question is open counts as no, even if the answer was yes.
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto call = s_.deleteFriend;
    const QString id = userID_;
    auto acting = act([call, id] { return call(id); }, t(QStringLiteral("userProfile.deleted")));
    co_await std::move(acting);
}

QCoro::Task<> UserProfilePage::nudge()
{
    // Keeps a second nudge from starting while the first one is still being asked or sent.
    if (nudging_)
        co_return;
    QPointer<UserProfilePage> self(this);
    // Set before the redraw, which reads it to draw the row disabled; the second redraw below
    // enables the row again.
    nudging_ = true;
    rebuild();
    auto asking = askNudge(this, userID_, name(), s_.nudge);
    co_await std::move(asking);
    if (!self)
        co_return;
    nudging_ = false;
    rebuild();
}

QCoro::Task<> UserProfilePage::call(QString kind)
{
    QPointer<UserProfilePage> self(this);
    // A call that could not start reports it as a returned text, which is shown as it is; no text
    // means there is nothing to tell.
    const std::optional<QString> error = co_await s_.calls.start(userID_, std::move(kind));
    if (self && error)
        toast(this, *error);
}

// The row is watched and not the page, because a rebuild during the wait replaces the row while
// the page lives on. The label for a replaced row is dropped, and the new row has asked for its
// own.
QCoro::Task<> UserProfilePage::showRingtone(QPointer<ProfileRow> row)
{
    if (!s_.calls.toneLabel)
        co_return;
    const QString label = co_await s_.calls.toneLabel(userID_);
    if (row)
        row->setSubtitle(label);
}

QCoro::Task<> UserProfilePage::chooseRingtone()
{
    QPointer<UserProfilePage> self(this);
    // Waits for the pushed page, then redraws. The redraw makes a new ringtone row, which asks for
    // the label again and so picks up a changed tone.
    co_await push(this, s_.calls.tonePage(userID_));
    if (self)
        rebuild();
}

QCoro::Task<> UserProfilePage::report()
{
    // The report names the user by id and adds the nickname when known. The remark that name()
    // would prefer is left out of it.
    QJsonObject payload{{QStringLiteral("type"), QStringLiteral("user")}, {QStringLiteral("targetID"), userID_}};
    if (!nickname().isEmpty())
        payload.insert(QStringLiteral("summary"), nickname());
    // The sheet gets its own copy of the function, so sending does not depend on this page still
    // being open.
    auto submit = s_.report;
    auto showing = message::showReportSheet(this, payload, [submit](QJsonObject body) { return submit(std::move(body)); });
    co_await std::move(showing);
}

// Fills the page registry and the shared pair hooks. It has to run before a profile's pair rows
// are clicked, since they look the hooks up at each click and otherwise say that the flow is not
// there yet. Running it again sets the same hooks anew.
void installContactsPages()
{
    nav::Pages& pages = nav::pages();
    pages.userProfile.install([](QString id) -> QWidget* {
        // An empty id gives no page, so whoever asks the registry must be ready for null; the bot
        // settings and add-to-chat entries below do the same.
        return id.isEmpty() ? nullptr : new UserProfilePage(id);
    });
    // The pair flows of the profile's pair rows.
    ProfileHooks& hooks = profileHooks();
    // The pair actions are made afresh for each click, so they belong to the account signed in at
    // that time. The dropped task runs on by itself.
    hooks.invitePair = [](QWidget* context, const QString& userID, const QString& name) {
        auto inviting = us::invitePair(context, us::PairActions::fromIm(), userID, name);
        Q_UNUSED(inviting);
    };
    hooks.cancelPairInvite = [](QWidget* context, const QString& userID) {
        auto cancelling = us::cancelPairInvite(context, us::PairActions::fromIm(), userID);
        Q_UNUSED(cancelling);
    };
    hooks.answerPairInvite = [](QWidget* context, const QString& userID, bool accept) {
        us::answerPairInviteFrom(context, userID, accept);
    };
    pages.friendRequests.install([]() -> QWidget* { return new FriendRequestsPage; });
    pages.blacklist.install([]() -> QWidget* { return new BlacklistPage; });
    pages.myBots.install([]() -> QWidget* { return new MyBotsPage; });
    pages.botCreate.install([]() -> QWidget* { return new BotCreatePage; });
    pages.botSquare.install([]() -> QWidget* { return new BotSquarePage; });
    pages.botSettings.install([](QString id) -> QWidget* { return id.isEmpty() ? nullptr : new BotSettingsPage(id); });
    pages.botAddToChat.install([](QString username, QString start) -> QWidget* {
        return username.isEmpty() ? nullptr : new BotAddToChatPage(username, start);
    });
}

} // namespace kesh::ui::contacts
