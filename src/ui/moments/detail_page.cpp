/*
 * Shows a single post by running a one-item PostList through the same model and delegate as a
 * feed. A post at hand is seeded first, then refresh() asks for the current one through fetch().
 * Changes of the list and of the store both end in update(), which picks one of four stacked faces
 * from gone_, the posts, the loading state and the error, in that order.
 */
#include "src/ui/moments/detail_page.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "src/api/biz_exception.h"
#include "src/api/moments/moments_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/moments/comment_bar.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/busy_ring.h"

namespace kesh::ui::moments {

using kesh::api::MomentPost;

namespace {

QLabel* centred(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textMuted.name()));
    return l;
}

} // namespace

MomentDetailPage::MomentDetailPage(QString id, std::optional<MomentPost> post, QWidget* parent)
    : QWidget(parent), id_(std::move(id))
{
    setObjectName(QStringLiteral("moment-detail"));
    kesh::im::Moments& store = momentsStore();
    // The page argument is ignored because there is only one page: fetch() returns a single post
    // and no next cursor.
    list_ = new kesh::im::PostList([this](std::optional<QString>) { return fetch(); }, {}, &store, this);
    host_ = new MomentsHost(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("momentDetail.title")), this));
    stack_ = new QStackedWidget(this);
    view_ = new QListView(stack_);
    view_->setObjectName(QStringLiteral("moment-detail-list"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setResizeMode(QListView::Adjust);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    model_ = new FeedModel(list_, {}, view_);
    model_->dropFooter();
    delegate_ = new FeedDelegate(view_, host_, FeedChrome{}, this);
    view_->setItemDelegate(delegate_);
    view_->setModel(model_);
    goneLabel_ = centred(t(QStringLiteral("momentDetail.gone")), stack_);
    auto* spinner = new BusyRing(stack_);
    spinner->setObjectName(QStringLiteral("detail-loading"));
    auto* failed = new QWidget(stack_);
    auto* fcol = new QVBoxLayout(failed);
    fcol->addStretch(1);
    errorLabel_ = centred(QString(), failed);
    fcol->addWidget(errorLabel_);
    retry_ = new QPushButton(t(QStringLiteral("common.retry")), failed);
    retry_->setObjectName(QStringLiteral("retry"));
    retry_->setFlat(true);
    fcol->addWidget(retry_, 0, Qt::AlignHCenter);
    fcol->addStretch(1);
    connect(retry_, &QPushButton::clicked, this, [this] { list_->refresh(); });
    // The order matters: update() reaches the spinner by its index, 2, since no member points to
    // it. Inserting a widget before it means changing that number.
    for (QWidget* w : std::initializer_list<QWidget*>{view_, goneLabel_, spinner, failed})
        stack_->addWidget(w);
    col->addWidget(stack_, 1);
    bar_ = new CommentBar(host_, this);
    col->addWidget(bar_);

    connect(list_, &kesh::im::PostList::changed, this, [this] { update(); });
    store.postChanges.listen(this, [this](const std::pair<QString, std::optional<MomentPost>>& e) {
        if (e.first != id_)
            return;
        // A change without a post means it was deleted; a later change that carries one clears the
        // flag again. The list is seeded only when empty, as when the page opened without a post.
        gone_ = !e.second;
        if (e.second && list_->posts().isEmpty())
            list_->seed({std::nullopt, {*e.second}});
        update();
    });
    store.peopleTick.listen(this, [this](qint64) { model_->touchPosts(); });
    const std::optional<MomentPost> atHand = post ? post : store.cached(id_);
    // Seeding comes before refresh(), so a known post is on screen while the request runs instead
    // of the spinner.
    if (atHand)
        list_->seed({std::nullopt, {*atHand}});
    list_->refresh();
    update();
}

QCoro::Task<kesh::im::PostPage> MomentDetailPage::fetch()
{
    // The page may be destroyed while the request is awaited, so the id is copied and the page is
    // reached afterwards only through the guarded pointer.
    QPointer<MomentDetailPage> self(this);
    const QString id = id_;
    try {
        auto loading = momentsEnv().biz().moments().moment(id);
        const MomentPost post = MomentPost::fromJson(co_await std::move(loading));
        co_return kesh::im::PostPage{std::nullopt, {post}};
    } catch (const kesh::api::BizException& e) {
        // Other failures travel on to the list as they are; only a 404 counts as deleted.
        if (e.status() != 404)
            throw;
    }
    // Gone: the page says so, and the list keeps what it showed.
    if (self)
        self->gone_ = true;
    // Thrown after gone_ is set, so an update() that follows the failure tests the flag first and
    // shows the gone label, not this text.
    throw std::runtime_error("gone");
}

QString MomentDetailPage::showing() const
{
    QWidget* current = stack_->currentWidget();
    if (current == view_)
        return QStringLiteral("post");
    if (current == goneLabel_)
        return QStringLiteral("gone");
    // The error face has no member of its own and is recognised as the parent of the retry button;
    // what remains is the spinner.
    return current == retry_->parentWidget() ? QStringLiteral("error") : QStringLiteral("loading");
}

// Hides QWidget::update(), so a plain update() inside this class chooses a face and does not ask
// for a repaint.
void MomentDetailPage::update()
{
    // Tested first because the list may still hold the deleted post. The comment target is cleared
    // so that the bar no longer aims at it.
    if (gone_) {
        stack_->setCurrentWidget(goneLabel_);
        host_->target.set(std::nullopt);
        return;
    }
    // A post in hand outranks an error, so a failed refresh does not replace it with the error
    // face.
    if (!list_->posts().isEmpty()) {
        stack_->setCurrentWidget(view_);
        return;
    }
    if (list_->loading() && !list_->error()) {
        stack_->setCurrentIndex(2);
        return;
    }
    if (list_->loading())
        return; // a retry keeps the error in view until its answer
    // Reached with an empty list that is not loading; the fallback text covers the case where no
    // error was recorded.
    errorLabel_->setText(list_->error().value_or(t(QStringLiteral("app.moments.inboxPage.readFailed"))));
    stack_->setCurrentWidget(retry_->parentWidget());
}

} // namespace kesh::ui::moments
