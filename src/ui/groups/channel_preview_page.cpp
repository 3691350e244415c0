/*
 * Shows a public channel found by its username and lets the user subscribe. Loading fetches the
 * card, then the posts, stores the outcome in the members and rebuilds the body from them as a
 * retry button, a "not found" line or the channel itself. The action button sits outside that body
 * and survives each rebuild; its label follows card_ and busy_. A click opens the chat of a
 * subscribed channel directly, and otherwise subscribes and waits for the membership first.
 */
#include "src/ui/groups/channel_preview_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "openim/client/message_records.h"
#include "src/api/channels/channels_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/channel_post_card.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/message/media_items.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

QLabel* previewLine(const QString& name, const QString& text, const QColor& color, int px, bool bold, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    // The colour is written with its alpha, so a translucent theme colour stays translucent.
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; %3")
                         .arg(color.name(QColor::HexArgb))
                         .arg(px)
                         .arg(bold ? QStringLiteral("font-weight: 600;") : QString()));
    return l;
}

// A tap on a post's picture or video opens it in the viewer.
void openPreviewPostMedia(QWidget* context, const openim::Message& post)
{
    // A post without media gives an empty list, and the tap then does nothing.
    const QList<message::MediaItem> items = message::mediaItems({post}, QString());
    if (items.isEmpty())
        return;
    const message::MediaItem& item = items.first();
    if (item.isVideo) {
        // The local path counts only when there is no url at all; a url that is set but empty ends
        // in the return below.
        const QString source = item.url.value_or(item.localPath.value_or(QString()));
        if (source.isEmpty())
            return;
        [[maybe_unused]] auto playing = viewer::openVideo(context, source);
        return;
    }
    [[maybe_unused]] auto showing = viewer::openImage(context, item.url, item.localPath);
}

} // namespace

ChannelPreviewDeps ChannelPreviewDeps::fromIm(im::Im* im)
{
    ChannelPreviewDeps d;
    d.byName = [im](QString name) { return im->biz().channels().channelByName(std::move(name)); };
    d.posts = [im](QString name) { return im->biz().channels().channelPreview(std::move(name)); };
    // Wrapped in a coroutine so that whatever the call yields is dropped and the hook has the
    // plain task type that ChannelPreviewDeps asks for.
    d.subscribe = [im](QString id) -> QCoro::Task<> {
        auto subscribing = im->biz().channels().subscribeChannel(std::move(id));
        co_await std::move(subscribing);
    };
    d.open = ChannelOpen::fromIm(im);
    return d;
}

ChannelPreviewPage::ChannelPreviewPage(QString username, ChannelPreviewDeps deps, QWidget* parent)
    : QWidget(parent), username_(std::move(username)), deps_(std::move(deps))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("channelPreviewPage"), t(QStringLiteral("channels.channel")));
    body_ = loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("action"));
    action_->setProperty("kind", kFilledButton);
    action_->setFixedHeight(48);
    action_->setCursor(Qt::PointingHandCursor);
    action_->hide();
    connect(action_, &QPushButton::clicked, this, [this] {
        // The button stays enabled while a subscription runs, so this test is what stops a second
        // click from sending another. It also guarantees subscribe() a card to read.
        if (busy_ || !card_)
            return;
        if (card_->subscribed) {
            // The user is already a member here, so there is no membership to wait for.
            auto opening = deps_.open.openChat(this, card_->id);
            Q_UNUSED(opening);
            return;
        }
        auto subscribing = subscribe();
        Q_UNUSED(subscribing);
    });
    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    bottom->addWidget(action_);
    col->addLayout(bottom);
    // Started last because the task runs at once, up to its first real wait. Should both fetches
    // finish without waiting, rebuild() runs inside this constructor and needs body_ and action_
    // to exist.
    auto loading = load();
    Q_UNUSED(loading);
}

// Sorts the results into three outcomes. An exception from byName means failure and offers a
// retry, no card means that the name is unknown, and an exception from posts still shows the card,
// only without posts.
QCoro::Task<> ChannelPreviewPage::load()
{
    QPointer<ChannelPreviewPage> self(this);
    loaded_ = false;
    failed_ = false;
    std::optional<api::ChannelCard> card;
    QList<QJsonObject> posts;
    bool failed = false;
    try {
        auto finding = deps_.byName(username_);
        card = co_await std::move(finding);
    } catch (const std::exception&) {
        failed = true;
    }
    if (card) {
        try {
            auto fetching = deps_.posts(username_);
            posts = co_await std::move(fetching);
        } catch (const std::exception&) {
            posts.clear(); // the card without posts
        }
    }
    if (!self)
        co_return;
    // A failed load leaves the earlier card_ and posts_ untouched. An unknown name counts as
    // success and clears both.
    if (!failed) {
        card_ = std::move(card);
        // Turns the server's order round for posts(), which promises the newest first: a, b, c
        // becomes c, b, a.
        std::reverse(posts.begin(), posts.end());
        posts_ = std::move(posts);
    }
    failed_ = failed;
    loaded_ = true;
    rebuild();
}

// Builds one of three bodies from the members and puts it in place of the current one.
void ChannelPreviewPage::rebuild()
{
    const Tg& c = tg(this);
    QWidget* next = nullptr;
    // Tested before card_, since a card from an earlier load may still be there after a failure.
    if (failed_) {
        auto* retry = new QPushButton(t(QStringLiteral("common.retry")), this);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setProperty("kind", kTextButton);
        connect(retry, &QPushButton::clicked, this, [this] {
            auto loading = load();
            Q_UNUSED(loading);
        });
        next = retry;
    } else if (!card_) {
        next = previewLine(QStringLiteral("notFound"), t(QStringLiteral("channels.notFound")), c.textSecondary, 15, false, this);
    } else {
        QVBoxLayout* rows = nullptr;
        auto* area = rowsArea(QStringLiteral("channelPreviewBody"), this, &rows);
        QWidget* content = area->widget();
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(8);
        auto* avatar = new Avatar(card_->id, card_->name, card_->faceURL, 88, content);
        avatar->setObjectName(QStringLiteral("channelAvatar"));
        rows->addWidget(avatar, 0, Qt::AlignHCenter);
        rows->addWidget(previewLine(QStringLiteral("channelName"), card_->name, c.textPrimary, 21, true, content));
        if (!card_->username.isEmpty())
            rows->addWidget(previewLine(QStringLiteral("username"), QStringLiteral("@") + card_->username, c.accent, 15, false, content));
        rows->addWidget(previewLine(QStringLiteral("subscribers"),
                                    t(QStringLiteral("channels.subscribers"), {{QStringLiteral("n"), QString::number(card_->members)}}),
                                    c.textSecondary, 14, false, content));
        if (!card_->intro.isEmpty())
            rows->addWidget(previewLine(QStringLiteral("intro"), card_->intro, c.textPrimary, 15, false, content));
        if (!posts_.isEmpty()) {
            auto* header = new SectionHeader(t(QStringLiteral("channels.recentPosts")), content);
            header->setObjectName(QStringLiteral("recentPosts"));
            rows->addWidget(header);
            for (const QJsonObject& json : posts_) {
                const openim::Message post = openim::Message::fromJson(json);
                // The handler takes its own copy of the post because the loop variable is gone by
                // the time of a tap. No user is passed, so the summary is worded without knowing
                // who is signed in.
                rows->addWidget(new ChannelPostCard(post, [this, post] { openPreviewPostMedia(this, post); }, std::nullopt,
                                                    content));
            }
        }
        rows->addStretch(1);
        next = area;
    }
    swapBody(this, body_, next);
    // Without a card there is nothing to subscribe to or open, so the button appears only together
    // with the channel.
    action_->setVisible(!failed_ && card_);
    // Passes the same value back in to refresh the label, which also depends on the card that has
    // just changed.
    setBusy(busy_);
}

// Keeps the flag and the label together. While busy the label is an ellipsis; otherwise it names
// what a click will do, judged by card_.
void ChannelPreviewPage::setBusy(bool busy)
{
    busy_ = busy;
    if (busy)
        action_->setText(QStringLiteral("…"));
    else
        action_->setText(card_ && card_->subscribed ? t(QStringLiteral("channels.open"))
                                                    : t(QStringLiteral("channels.subscribe")));
}

// Needs card_ to be set, which the click handler checks. The id and the opening steps are copied
// before the first wait, so the rest can run without reading the page's members.
QCoro::Task<> ChannelPreviewPage::subscribe()
{
    QPointer<ChannelPreviewPage> self(this);
    const QString id = card_->id;
    const ChannelOpen open = deps_.open;
    setBusy(true);
    try {
        auto subscribing = deps_.subscribe(id);
        co_await std::move(subscribing);
    } catch (const std::exception& e) {
        // The error is shown only on a page that still exists and is on screen.
        if (self && Navigator::isStillShown(self)) {
            toast(self, t(QStringLiteral("channels.subscribeFailed"), {{QStringLiteral("err"), errText(e)}}));
            setBusy(false);
        }
        co_return;
    }
    // Reached only when the server accepted the subscription. If the page is gone by now, a null
    // context goes in: the waits still run, but no chat opens.
    auto opening = open.joinedThenOpen(self.data(), id);
    co_await std::move(opening);
    if (self)
        setBusy(false);
}

} // namespace kesh::ui::groups
