/*
 * Likes, new comments and comment removals are put into the store before the request goes out, and
 * the request's outcome then confirms or reverses them. Edits start from latestOf, read again
 * after a wait, so that changes stored in the meantime survive. Deleting a whole post waits for
 * the server instead. The functions at the end hand media and profiles over to their viewers.
 */
#include "src/ui/moments/post_actions.h"

#include <QDateTime>
#include <QPointer>

#include <chrono>

#include "src/api/moments/moments_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/media/media_url.h"
#include "src/ui/moments/moment_gallery_page.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/viewer/media_pages.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::moments {

using kesh::api::MomentComment;
using kesh::api::MomentMedia;
using kesh::api::MomentPost;

namespace {

void announce(const MomentPost& post)
{
    momentsStore().changed(post.id, post);
}

void tell(const QPointer<QWidget>& context, const QString& text)
{
    // The widget can be destroyed while a request is pending; the QPointer then reads as null and
    // the message is dropped, as it is for a hidden page.
    if (context && context->isVisible())
        toast(context, text);
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QCoro::Task<bool> askDelete(QWidget* context, const QString& titleKey)
{
    // titleKey may refer to a temporary of the caller that is gone after the first suspension, so
    // it has to be used up before the co_await.
    ConfirmOptions options;
    options.ok = t(QStringLiteral("common.delete"));
    options.danger = true;
    auto asking = confirm(context, t(titleKey), options);
    co_return co_await std::move(asking);
}

} // namespace

MomentPost latestOf(const MomentPost& post)
{
    return momentsStore().cached(post.id).value_or(post);
}

bool isPending(const MomentComment& comment)
{
    return comment.id.startsWith(QLatin1String("tmp-"));
}

QCoro::Task<> toggleLike(QWidget* context, MomentPost post)
{
    const QString me = myID();
    if (me.isEmpty())
        co_return;
    QPointer<QWidget> view(context);
    // The direction comes from the stored copy, since the post passed in may be older: if the
    // store already shows my like, on is false and this tap removes it.
    const bool on = !latestOf(post).likedBy(me);
    announce(kesh::api::withLike(latestOf(post), me, on));
    try {
        auto asking = momentsEnv().biz().moments().likeMoment(post.id, on);
        const MomentPost server = MomentPost::fromJson(co_await std::move(asking));
        momentsStore().changed(server.id, server);
    } catch (...) {
        // Reverses my own like alone; putting back a saved copy of the whole post would wipe out
        // what was stored during the wait.
        announce(kesh::api::withLike(latestOf(post), me, !on));
        tell(view, errText(std::current_exception()));
    }
}

QCoro::Task<bool> sendComment(QWidget* context, CommentTarget target, QString text)
{
    const QString me = myID();
    if (me.isEmpty())
        co_return false;
    QPointer<QWidget> view(context);
    MomentComment pending;
    // isPending recognises this ID by its prefix, and the code below uses it to find the same
    // comment again for removal.
    pending.id = QStringLiteral("tmp-%1").arg(nowMicros());
    pending.user = me;
    pending.text = text;
    pending.replyTo = target.comment ? target.comment->user : QString();
    pending.at = QDateTime::currentDateTimeUtc();
    const MomentPost post = target.post;
    announce(kesh::api::withComment(latestOf(post), pending));
    try {
        auto asking = momentsEnv().biz().moments().commentMoment(post.id, text, pending.replyTo);
        const MomentComment server = MomentComment::fromJson(co_await std::move(asking));
        // Taking out the pending copy and adding the server's in a single announcement keeps the
        // lists from showing the comment twice or, for a moment, not at all.
        announce(kesh::api::withComment(kesh::api::withoutComment(latestOf(post), pending.id), server));
        co_return true;
    } catch (...) {
        announce(kesh::api::withoutComment(latestOf(post), pending.id));
        tell(view, t(QStringLiteral("components.momentList.commentFailed"),
                     {{QStringLiteral("err"), errText(std::current_exception())}}));
        co_return false;
    }
}

QCoro::Task<> deleteComment(QWidget* context, MomentPost post, MomentComment comment)
{
    QPointer<QWidget> view(context);
    auto asking = askDelete(context, QStringLiteral("components.momentPost.deleteComment"));
    if (!co_await std::move(asking))
        co_return;
    announce(kesh::api::withoutComment(latestOf(post), comment.id));
    try {
        auto deleting = momentsEnv().biz().moments().deleteMomentComment(post.id, comment.id);
        co_await std::move(deleting);
    } catch (...) {
        announce(kesh::api::withComment(latestOf(post), comment));
        tell(view, errText(std::current_exception()));
    }
}

QCoro::Task<> deletePost(QWidget* context, MomentPost post)
{
    QPointer<QWidget> view(context);
    auto asking = askDelete(context, QStringLiteral("components.momentPost.deletePost"));
    if (!co_await std::move(asking))
        co_return;
    try {
        auto deleting = momentsEnv().biz().moments().deleteMoment(post.id);
        co_await std::move(deleting);
        // Announced once the server has agreed, so a refusal leaves nothing to restore.
        momentsStore().changed(post.id, std::nullopt);
    } catch (...) {
        tell(view, errText(std::current_exception()));
    }
}

void openMedia(QWidget* context, const QList<MomentMedia>& media, int index)
{
    if (index < 0 || index >= media.size())
        return;
    const MomentMedia& item = media[index];
    if (item.isVideo()) {
        if (const std::optional<QString> url = kesh::media::safeMediaUrl(item.url))
            viewer::openVideo(context, *url);
        return;
    }
    QStringList pictures;
    int start = 0;
    for (int i = 0; i < media.size(); ++i) {
        // Videos are left out of the gallery, so the index is counted anew: for picture, video,
        // picture and index 2, the list holds two addresses and start is 1.
        if (media[i].isVideo())
            continue;
        if (i == index)
            start = int(pictures.size());
        pictures << media[i].url;
    }
    openMomentGallery(context, pictures, start);
}

void openProfile(QWidget* context, const QString& userID)
{
    // The opener is optional; while none is set, the call does nothing.
    if (const auto& open = momentsEnv().openProfile)
        open(context, userID);
}

} // namespace kesh::ui::moments
