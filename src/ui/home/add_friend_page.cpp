/*
 * Builds the add-friend page and runs its searches: one field and one button lead to a single user
 * row, a single channel row or a not-found line. The constructor lays out all the widgets once,
 * and refresh() alone decides which of them show, reading user_, channel_, notFoundKey_ and the
 * count of running searches. search() is a coroutine that may overlap with itself, so it carries a
 * generation number and writes results only while that number is still the newest. The backend
 * calls come in through Services, which fromIm() binds to the live Im instance. Tapping a row
 * pushes a profile, a chat or a channel preview.
 */
#include "src/ui/home/add_friend_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/api/channels/channels_client.h"
#include "src/api/users/users_client.h"
#include "src/i18n/i18n.h"
#include "src/im/channels/channel_rules.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/util/account.h"
#include "src/util/share_link.h"

namespace kesh::ui::home {

namespace {

// The string is taken by value so that the coroutine frame owns it while the request is suspended;
// a reference could dangle once the caller moves on.
QCoro::Task<std::optional<api::PublicUser>> lookUpContact(QString q)
{
    // The task is kept in a named local, which lives in this frame until the awaited call has
    // finished. The two helpers below follow the same pattern.
    auto call = im::Im::I().biz().users().lookup(q);
    co_return co_await std::move(call);
}

QCoro::Task<std::optional<api::PublicUser>> resolveRef(QString ref)
{
    auto call = im::Im::I().biz().users().resolveUser(ref);
    co_return co_await std::move(call);
}

QCoro::Task<std::optional<api::ChannelCard>> channelNamed(QString name)
{
    auto call = im::Im::I().biz().channels().channelByName(name);
    co_return co_await std::move(call);
}

// A clickable result row.
class ResultRow : public QWidget {
public:
    // May stay empty, in which case a click on the row does nothing.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && onTap)
            onTap();
    }
};

} // namespace

AddFriendPage::Services AddFriendPage::Services::fromIm()
{
    // Of these four, search() tests only channelByName and me before calling them; lookup and
    // resolve have to be set.
    Services s;
    s.lookup = &lookUpContact;
    s.resolve = &resolveRef;
    s.channelByName = &channelNamed;
    // Asked at the moment of each call, not when the page is built, so it follows a change of the
    // signed-in user. With no user it yields an empty string.
    s.me = [] { return im::Im::I().userID().value_or(QString()); };
    return s;
}

AddFriendPage::AddFriendPage(Services services, QWidget* parent) : QWidget(parent), s_(std::move(services))
{
    setObjectName(QStringLiteral("addFriendPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new PageHeader(t(QStringLiteral("contacts.addFriend")), this));
    auto* col = new QVBoxLayout;
    col->setContentsMargins(16, 8, 16, 16);
    outer->addLayout(col, 1);

    auto* row = new QHBoxLayout;
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("addFriendQuery"));
    field_->setPlaceholderText(t(QStringLiteral("newChat.placeholder")));
    connect(field_, &QLineEdit::returnPressed, this, [this] { search(); });
    row->addWidget(field_, 1);
    go_ = new QPushButton(t(QStringLiteral("common.search")), this);
    go_->setObjectName(QStringLiteral("addFriendSearch"));
    go_->setProperty("kind", QStringLiteral("filled"));
    connect(go_, &QPushButton::clicked, this, [this] { search(); });
    row->addWidget(go_);
    col->addLayout(row);
    auto* helper = new QLabel(t(QStringLiteral("app.newChat.helper")), this);
    helper->setWordWrap(true);
    helper->setStyleSheet(QStringLiteral("color: %1;").arg(tg(nullptr).textMuted.name(QColor::HexArgb)));
    col->addWidget(helper);
    col->addSpacing(16);

    notFound_ = new QLabel(this);
    notFound_->setObjectName(QStringLiteral("addFriendNotFound"));
    col->addWidget(notFound_);

    // Created without a parent: adding it to col, which already sits inside this page's layout,
    // makes the page its parent and owner.
    auto* channelRow = new ResultRow;
    channelRow->setObjectName(QStringLiteral("addFriendChannel"));
    channelRow->setCursor(Qt::PointingHandCursor);
    // Reads channel_ at tap time, so the row needs no rewiring when a later search replaces the
    // result.
    channelRow->onTap = [this] {
        if (channel_)
            openChannelCard(this, *channel_);
    };
    auto* cl = new QHBoxLayout(channelRow);
    channelName_ = new QLabel(channelRow);
    cl->addWidget(channelName_, 1);
    channelRow_ = channelRow;
    col->addWidget(channelRow_);

    auto* userRow = new ResultRow;
    userRow->setObjectName(QStringLiteral("addFriendUser"));
    userRow->setCursor(Qt::PointingHandCursor);
    userRow->onTap = [this] {
        if (user_)
            push(this, nav::pages().userProfile(user_->userID));
    };
    auto* ul = new QVBoxLayout(userRow);
    userName_ = new QLabel(userRow);
    QFont nf = userName_->font();
    nf.setPixelSize(16);
    nf.setWeight(QFont::DemiBold);
    userName_->setFont(nf);
    userHandle_ = new QLabel(userRow);
    ul->addWidget(userName_);
    ul->addWidget(userHandle_);
    userRow_ = userRow;
    col->addWidget(userRow_);
    col->addSpacing(24);
    auto* scan = new QPushButton(t(QStringLiteral("newChat.scan")), this);
    scan->setProperty("kind", QStringLiteral("outlined"));
    connect(scan, &QPushButton::clicked, this, [this] { push(this, nav::pages().scan()); });
    col->addWidget(scan);
    auto* myQr = new QPushButton(t(QStringLiteral("newChat.myQr")), this);
    myQr->setProperty("kind", QStringLiteral("outlined"));
    connect(myQr, &QPushButton::clicked, this, [this] { push(this, nav::pages().myQr()); });
    col->addWidget(myQr);
    col->addStretch(1);
    // Puts the fresh page into its idle state: both result rows and the not-found line hidden, the
    // search button enabled.
    refresh();
}

// Stays empty until one search has completed without error, and again as soon as a result is held.
// The key is stored rather than the text, so the translation happens on each call.
QString AddFriendPage::notFoundText() const
{
    return searched_ && !user_ && !channel_ && !notFoundKey_.isEmpty() ? t(notFoundKey_) : QString();
}

void AddFriendPage::refresh()
{
    // Only the button is blocked while a search runs. Return in the field still starts another
    // one, which is why search() has to cope with overlapping runs.
    go_->setEnabled(!searching());
    notFound_->setText(notFoundText());
    notFound_->setVisible(!notFoundText().isEmpty());
    channelRow_->setVisible(channel_.has_value());
    if (channel_)
        channelName_->setText(channel_->name);
    userRow_->setVisible(user_.has_value());
    if (user_) {
        userName_->setText(user_->nickname);
        // A user without a user name gets an empty, hidden handle line instead of a lone "@".
        userHandle_->setText(user_->username.isEmpty() ? QString() : QStringLiteral("@") + user_->username);
        userHandle_->setVisible(!user_->username.isEmpty());
    }
}

// Overlap, traced: a first search takes generation 1, a second takes 2 and running_ is 2. When the
// first ends, 1 no longer equals 2, so its result is dropped and running_ falls to 1, leaving the
// button disabled. The second then stores its result and brings running_ to 0.
QCoro::Task<> AddFriendPage::search()
{
    // The page may be deleted during any co_await below. From the first one on, members are
    // reached only through self, after a check.
    QPointer<AddFriendPage> self(this);
    const QString query = field_->text().trimmed();
    // Leaves before the counters change, so running_ stays balanced and the results already on
    // display remain.
    if (query.isEmpty()) {
        toast(this, t(QStringLiteral("newChat.enterQuery")));
        co_return;
    }
    const quint64 gen = ++generation_;
    ++running_;
    refresh();
    // A copy in the coroutine frame. The channel lookup may start after the page has gone, because
    // self is not tested between the two awaits, and s_ would be gone by then.
    const Services s = s_;
    // Picks both the lookup to use and, further down, the wording shown when nothing is found.
    const bool contact = isEmail(query) || isPhone(query);
    try {
        std::optional<api::PublicUser> user;
        std::optional<api::ChannelCard> channel;
        if (contact) {
            auto finding = s.lookup(query);
            user = co_await std::move(finding);
        } else {
            const QString cleaned = channels::cleanUsername(query);
            auto finding = s.resolve(cleaned);
            user = co_await std::move(finding);
            // Channels are tried only when no user matched and the cleaned text has the form of a
            // channel name, so one search never yields both a user and a channel.
            if (!user && channels::channelUsernameRe().match(cleaned).hasMatch() && s.channelByName) {
                auto looking = s.channelByName(cleaned);
                channel = co_await std::move(looking);
            }
        }
        if (!self)
            co_return;
        // A search started meanwhile shows its own results instead.
        if (self->generation_ == gen) {
            self->channel_ = channel;
            // The user's own account is treated as no match. No channel was looked up in that case
            // either, so the page shows the not-found text.
            self->user_ = (user && s.me && user->userID == s.me()) ? std::nullopt : user;
            self->searched_ = true;
            self->notFoundKey_ = contact ? QStringLiteral("shareLink.notFound") : QStringLiteral("newChat.notFoundId");
        }
    } catch (const std::exception& e) {
        // A failure leaves the earlier results in place and only raises a toast; an outdated
        // search fails silently.
        if (self && self->generation_ == gen)
            toast(self, t(QStringLiteral("newChat.lookupFailed"), {{QStringLiteral("err"), errText(e)}}));
    }
    if (!self)
        co_return;
    // Done for outdated searches too, since each one raised the count when it started. Skipping it
    // would leave the button disabled for good.
    --self->running_;
    self->refresh();
}

void openChannelCard(QWidget* context, const api::ChannelCard& card)
{
    // Both conditions are needed: a subscribed channel whose card has no id falls through to the
    // preview by user name.
    if (card.subscribed && !card.id.isEmpty())
        openChat(context, ChatTarget{{}, card.id});
    else if (!card.username.isEmpty())
        push(context, nav::pages().channelPreview(card.username));
}

void installAddFriendPage()
{
    // Each call builds a new page with its own Services and no parent yet.
    nav::pages().addFriend.install([]() -> QWidget* { return new AddFriendPage(AddFriendPage::Services::fromIm()); });
}

} // namespace kesh::ui::home

#include "moc_add_friend_page.cpp"
