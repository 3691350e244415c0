#include "src/ui/square/square_tab.h"

#include "src/api/square/square_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/post_list.h"
#include "src/square/feed_events.h"
#include "src/square/imp_tracker.h"
#include "src/square/square_me.h"
#include "src/theme/tg.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/videos_pane.h"
#include "src/ui/widgets/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kesh::ui::square {

namespace {

const QStringList& squarePaneNames()
{
    static const QStringList names{QStringLiteral("friends"), QStringLiteral("discover"), QStringLiteral("videos")};
    return names;
}

void styleSquarePane(QPushButton* b, bool current, const Tg& c)
{
    QFont f = b->font();
    f.setPixelSize(current ? 26 : 17);
    f.setWeight(current ? QFont::Bold : QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, current ? -0.4 : 0);
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0 6px;color:%1}")
                         .arg((current ? c.textPrimary : c.textSecondary).name()));
}

} // namespace

Observable<QString>& squarePane()
{
    static auto* pane = new Observable<QString>(QStringLiteral("discover"));
    return *pane;
}

std::function<void(QWidget*)>& squarePublishHook()
{
    static std::function<void(QWidget*)> hook;
    return hook;
}

std::function<void(QWidget*)>& squareSearchHook()
{
    static std::function<void(QWidget*)> hook;
    return hook;
}

SquareTab::SquareTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("square-page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    off_ = new QLabel(t(QStringLiteral("square.off")), this);
    off_->setObjectName(QStringLiteral("square-off"));
    off_->setAlignment(Qt::AlignCenter);
    off_->hide();
    col->addWidget(off_, 1);
    kesh::square::squareMe().listen(this, [this](const auto&) { statusChanged(); });
    squarePane().listen(this, [this](const auto&) { paneChanged(); });
}

SquareTab::~SquareTab()
{
    // The falls reach the tracker and the videos pane its list; they go first.
    delete stack_;
}

bool SquareTab::squareOffShown() const { return !off_->isHidden(); }

void SquareTab::build()
{
    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("square-bar"));
    bar_->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    const QStringList labels{t(QStringLiteral("feed.pane.friends")), t(QStringLiteral("feed.pane.discover")),
                             t(QStringLiteral("feed.pane.videos"))};
    for (const QString& name : squarePaneNames()) {
        auto* b = new QPushButton(labels.at(paneButtons_.size()), bar_);
        b->setObjectName(QStringLiteral("square-pane-") + name);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [name] { squarePane().set(name); });
        row->addWidget(b, 0, Qt::AlignBottom);
        paneButtons_.append(b);
    }
    row->addStretch(1);
    const auto action = [&](const char* key, const char* objectName, const QString& icon,
                            std::function<void(QWidget*)>& hook) {
        auto* b = new QPushButton(bar_);
        b->setIcon(lineIcon(icon, tg(this).textPrimary, 22));
        b->setIconSize(QSize(22, 22));
        b->setObjectName(QLatin1String(objectName));
        b->setToolTip(t(QLatin1String(key)));
        b->setAccessibleName(b->toolTip());
        b->setFlat(true);
        b->setVisible(bool(hook));
        connect(b, &QPushButton::clicked, this, [this, &hook] {
            if (hook)
                hook(this);
        });
        row->addWidget(b);
    };
    action("feed.search.title", "square-search", QStringLiteral("search"), squareSearchHook());
    action("feed.publish.title", "square-publish", QStringLiteral("plus"), squarePublishHook());
    layout()->addWidget(bar_);

    stack_ = new QStackedWidget(this);
    auto biz = [] { return kesh::ui::moments::momentsEnv().biz(); };
    friendsList_ = kesh::ui::feed::notesList([biz](QString cursor) { return biz().square().notesFriends(std::move(cursor)); }, this);
    discoverList_ = kesh::ui::feed::notesList([biz](QString cursor) { return biz().square().notesDiscover(std::move(cursor)); }, this);
    tracker_ = std::make_unique<kesh::square::ImpTracker>(kesh::square::FeedEvents::I());
    friends_ = new kesh::ui::feed::NoteFall(friendsList_, nullptr, t(QStringLiteral("feed.friendsEmpty")), stack_);
    discover_ = new kesh::ui::feed::NoteFall(discoverList_, tracker_.get(), t(QStringLiteral("feed.discoverEmpty")), stack_);
    discover_->setObjectName(QStringLiteral("discover-fall"));
    videosList_ = kesh::ui::feed::notesList([biz](QString cursor) { return biz().square().notesVideos(std::move(cursor)); }, this);
    // The videos pane is made when first shown, so the idle preloader keeps
    // working until then.
    videosHolder_ = new QWidget(stack_);
    videosHolder_->setObjectName(QStringLiteral("square-videos"));
    new QVBoxLayout(videosHolder_);
    videosHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(friends_);
    stack_->addWidget(discover_);
    stack_->addWidget(videosHolder_);
    layout()->addWidget(stack_);
    paneChanged();
}

QPushButton* SquareTab::paneButton(const QString& name) const
{
    const qsizetype i = squarePaneNames().indexOf(name);
    return i >= 0 && i < paneButtons_.size() ? paneButtons_.at(i) : nullptr;
}

void SquareTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (active_)
        return;
    active_ = true;
    if (!stack_)
        build();
    came();
    statusChanged();
    paneChanged();
}

void SquareTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!active_ || isVisible())
        return;
    active_ = false;
    syncVideos();
    flushSoon();
    if (tracker_)
        tracker_->pause();
}

void SquareTab::came()
{
    kesh::square::refreshSquareMe([] { return kesh::ui::moments::momentsEnv().biz().square().squareMe(); });
    kesh::square::FeedEvents::I().loadSettings();
}

void SquareTab::statusChanged()
{
    const bool off = kesh::square::squareOff(kesh::square::squareMe().value());
    off_->setVisible(off);
    if (bar_)
        bar_->setVisible(!off);
    if (stack_)
        stack_->setVisible(!off);
}

void SquareTab::paneChanged()
{
    if (!stack_)
        return;
    flushSoon();
    const QString pane = squarePane().value();
    const qsizetype index = std::max<qsizetype>(0, squarePaneNames().indexOf(pane));
    stack_->setCurrentIndex(int(index));
    const Tg& c = tg(this);
    for (int i = 0; i < paneButtons_.size(); ++i)
        styleSquarePane(paneButtons_.at(i), i == index, c);
    if (active_ && pane == QLatin1String("discover"))
        tracker_->resume();
    else
        tracker_->pause();
    syncVideos();
}

void SquareTab::syncVideos()
{
    const bool shown = active_ && squarePane().value() == QLatin1String("videos");
    if (shown && !videos_) {
        videos_ = new VideosPane(videosList_, VideosPane::Seams(), videosHolder_);
        videosHolder_->layout()->addWidget(videos_);
    }
    if (videos_)
        videos_->setActive(shown);
}

void SquareTab::flushSoon()
{
    QTimer::singleShot(0, &kesh::square::FeedEvents::I(), [] { kesh::square::FeedEvents::I().flush(); });
}

} // namespace kesh::ui::square
