/*
 * Shows the square's friends, discover and videos panes in a stack under a shared bar. The panes
 * are built on the first show, and the videos pane itself on its first activation. A pane button
 * just sets the process-wide squarePane value; its listener runs paneChanged, which switches the
 * stack, starts the fade and the tint, and updates the tracker and the videos pane. The tint
 * reports a factor from 0 to 1 that applyVideoLook turns into colours. Show and hide events keep
 * active_, which decides whether the tracker and the videos pane may run.
 */
#include "src/ui/square/square_tab.h"

#include "src/api/square/square_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/post_list.h"
#include "src/square/feed_events.h"
#include "src/square/imp_tracker.h"
#include "src/square/square_me.h"
#include "src/stories/story_store.h"
#include "src/theme/tg.h"
#include "src/theme/video_tint.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/square_story_row.h"
#include "src/ui/square/videos_pane.h"
#include "src/ui/widgets/line_icons.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace kesh::ui::square {

namespace {

// The order is shared by the labels and buttons of the bar and by the stack's indexes: "discover"
// is 1 in each. A new name needs its label and its stack page at the same position.
const QStringList& squarePaneNames()
{
    static const QStringList names{QStringLiteral("friends"), QStringLiteral("discover"), QStringLiteral("videos")};
    return names;
}

const QColor kSquareVideoBackdrop(0x11, 0x0D, 0x0C);

// The colour goes into the sheet as #AARRGGBB, so the translucent white of the unselected names
// over the video keeps its alpha.
void styleSquarePane(QPushButton* b, bool current, const QColor& color)
{
    QFont f = b->font();
    f.setPixelSize(current ? 26 : 17);
    f.setWeight(current ? QFont::Bold : QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, current ? -0.4 : 0);
    b->setFont(f);
    // Size and weight in the sheet too: the shared button style would override the font's.
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:0 6px;color:%1;"
                                    "font-size:%2px;font-weight:%3}")
                         .arg(color.name(QColor::HexArgb))
                         .arg(current ? 26 : 17)
                         .arg(current ? 700 : 600));
}

// The shade over the top of the videos pane: the backdrop at 32 % fading to
// nothing, drawn at the video look's strength; it takes no clicks.
class SquareTopShade : public QWidget {
public:
    explicit SquareTopShade(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("square-top-shade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setStrength(double v)
    {
        strength_ = v;
        // At strength 0 the shade is hidden, so it is not painted over the other panes.
        setVisible(v > 0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Multiplies with the gradient's own alpha: at strength 0.5 the top edge has 0.32 * 0.5 =
        // 16 %.
        p.setOpacity(strength_);
        QLinearGradient g(0, 0, 0, height());
        QColor top = kSquareVideoBackdrop;
        top.setAlphaF(0.32);
        // The same colour at alpha 0, so just the opacity changes down the gradient and not the
        // hue.
        QColor clear = kSquareVideoBackdrop;
        clear.setAlphaF(0);
        g.setColorAt(0, top);
        g.setColorAt(1, clear);
        p.fillRect(rect(), g);
    }

private:
    double strength_ = 0;
};

} // namespace

// The value is never deleted, so a tab destroyed late in shutdown still finds it.
Observable<QString>& squarePane()
{
    static auto* pane = new Observable<QString>(QStringLiteral("discover"));
    return *pane;
}

// Hands out the static hook itself for callers to assign. The bar's buttons keep a reference to
// it, which stays valid because the hook lives as long as the process.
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

// Makes just the notice for a square that is off, and the listeners. These can fire before the
// panes exist, so statusChanged checks tint_ and paneChanged checks stack_.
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
    delete fade_;
    // Left to Qt, the stack would be deleted in the QWidget destructor, after tracker_ had already
    // gone with the other members. The fade goes before it because its slots use the stack.
    delete stack_;
}

// Asks isHidden, not isVisible, so the answer is right even while the tab itself is not on screen.
bool SquareTab::squareOffShown() const { return !off_->isHidden(); }

void SquareTab::build()
{
    // The frame holds the panes, the shade and the bar above them; the bar
    // lies over the videos pane, which runs under it.
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("square-frame"));
    frame_->setAutoFillBackground(true);
    // The stack, the shade and the bar overlap, so no layout manages them; placeFrame sets their
    // geometry on each resize seen through this filter.
    frame_->installEventFilter(this);
    bar_ = new QWidget(frame_);
    bar_->setObjectName(QStringLiteral("square-bar"));
    bar_->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    const QStringList labels{t(QStringLiteral("feed.pane.friends")), t(QStringLiteral("feed.pane.discover")),
                             t(QStringLiteral("feed.pane.videos"))};
    for (const QString& name : squarePaneNames()) {
        // The number of buttons made so far serves as the label's index: 0, 1, then 2.
        auto* b = new QPushButton(labels.at(paneButtons_.size()), bar_);
        b->setObjectName(QStringLiteral("square-pane-") + name);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [name] { squarePane().set(name); });
        row->addWidget(b, 0, Qt::AlignBottom);
        paneButtons_.append(b);
    }
    row->addStretch(1);
    // Adds an icon button for a hook. Whether it shows is settled here, while the click reads the
    // hook again through the reference and so follows a later assignment.
    const auto action = [&](const char* key, const char* objectName, const QString& icon,
                            std::function<void(QWidget*)>& hook) {
        auto* b = new QPushButton(bar_);
        b->setIcon(lineIcon(icon, tg(this).textPrimary, 22));
        // Remembers the icon's name so that applyVideoLook can draw it again in another colour;
        // the pane buttons lack this property and are skipped there.
        b->setProperty("squareIcon", icon);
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

    stack_ = new QStackedWidget(frame_);
    // The client is looked up for each request, so the lists do not hold on to the one from build
    // time.
    auto biz = [] { return kesh::ui::moments::momentsEnv().biz(); };
    friendsList_ = kesh::ui::feed::notesList([biz](QString cursor) { return biz().square().notesFriends(std::move(cursor)); }, this);
    discoverList_ = kesh::ui::feed::notesList([biz](QString cursor) { return biz().square().notesDiscover(std::move(cursor)); }, this);
    // Made before the discover fall, which is the one that gets it; the friends fall is given
    // none.
    tracker_ = std::make_unique<kesh::square::ImpTracker>(kesh::square::FeedEvents::I());
    // The friends pane: the story rings over the friends' notes; pulling
    // down reloads the notes, the story store and the public people together.
    auto* friendsPane = new QWidget(stack_);
    friendsPane->setObjectName(QStringLiteral("square-friends"));
    auto* friendsCol = new QVBoxLayout(friendsPane);
    friendsCol->setContentsMargins(0, 0, 0, 0);
    friendsCol->setSpacing(0);
    storyRow_ = new SquareStoryRow(friendsPane);
    friendsCol->addWidget(storyRow_);
    friends_ = new kesh::ui::feed::NoteFall(friendsList_, nullptr, t(QStringLiteral("feed.friendsEmpty")), friendsPane);
    friendsCol->addWidget(friends_, 1);
    // The three start at once (the captures are read before the first wait).
    friends_->onRefresh = [list = friendsList_, row = storyRow_]() -> QCoro::Task<> {
        QCoro::Task<> notes = list->refresh();
        QCoro::Task<> stories = kesh::stories::storyStore().load();
        QCoro::Task<> people = row->loadPublic();
        // The waits follow one another, but the tasks already run side by side, so the pull ends
        // with the slowest.
        co_await std::move(notes);
        co_await std::move(stories);
        co_await std::move(people);
    };
    // The first load of the stories and the public people. The dropped tasks keep running, and
    // loadPublic guards against the row being gone.
    kesh::stories::storyStore().load();
    storyRow_->loadPublic();
    discover_ = new kesh::ui::feed::NoteFall(discoverList_, tracker_.get(), t(QStringLiteral("feed.discoverEmpty")), stack_);
    discover_->setObjectName(QStringLiteral("discover-fall"));
    videosList_ = kesh::ui::feed::notesList([biz](QString cursor) { return biz().square().notesVideos(std::move(cursor)); }, this);
    // The videos pane is made when first shown, so the idle preloader keeps
    // working until then.
    videosHolder_ = new QWidget(stack_);
    videosHolder_->setObjectName(QStringLiteral("square-videos"));
    new QVBoxLayout(videosHolder_);
    videosHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    // Added in the order of squarePaneNames, because paneChanged uses a name's position there as
    // the stack index.
    stack_->addWidget(friendsPane);
    stack_->addWidget(discover_);
    stack_->addWidget(videosHolder_);
    shade_ = new SquareTopShade(frame_);
    // The shade was created after the stack and covers it; raising the bar puts it over both, so
    // its names stay clear of the shade.
    bar_->raise();
    bar_->setAttribute(Qt::WA_StyledBackground);
    // Recorded before paneChanged runs below, so opening straight into the videos pane counts as
    // no change and starts without a fade.
    lastPane_ = squarePane().value();
    const bool videos = lastPane_ == QLatin1String("videos");
    tint_ = new VideoTint(videos, [this](QWidget*, double v) { applyVideoLook(v); }, frame_, this);
    layout()->addWidget(tint_);
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.4);
    fade_->setEndValue(1.0);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The effect is absent once a fade has ended or when motion is reduced; the cast then
        // gives null and the value is ignored.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(stack_->graphicsEffect()))
            effect->setOpacity(v.toDouble());
    });
    // The effect goes when the fade ends: video frames paint without it.
    connect(fade_, &QVariantAnimation::finished, this, [this] { stack_->setGraphicsEffect(nullptr); });
    // Comes last because it touches the stack, the shade, the tint, the fade and the tracker,
    // which must exist by then.
    paneChanged();
}

bool SquareTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame_ && event->type() == QEvent::Resize)
        placeFrame();
    return QWidget::eventFilter(watched, event);
}

// In a 400 x 800 frame the stack gets 748 px from y 52, but for the videos pane the full 800 from
// 0, with the bar over it. The shade reaches 44 px below the bar: 96 px.
void SquareTab::placeFrame()
{
    const int w = frame_->width(), h = frame_->height();
    const int top = squarePane().value() == QLatin1String("videos") ? 0 : bar_->height();
    stack_->setGeometry(0, top, w, std::max(0, h - top));
    shade_->setGeometry(0, 0, w, bar_->height() + 44);
    bar_->setGeometry(0, 0, w, bar_->height());
}

double SquareTab::videoLook() const { return tint_ ? tint_->factor() : 0; }

// Sets the look for one step between the normal theme (v = 0) and the video look (v = 1). It runs
// for each change of the tint and after each change of pane, so it sets colours from scratch and
// does not build on the previous step.
void SquareTab::applyVideoLook(double v)
{
    const Tg& c = tg(this);
    QPalette pal = frame_->palette();
    pal.setColor(QPalette::Window, mixColor(c.paper, kSquareVideoBackdrop, v));
    frame_->setPalette(pal);
    QColor barBackground = c.paper;
    // The bar's background fades out as the video look comes in, leaving the pane beneath visible
    // at v = 1.
    barBackground.setAlphaF(1 - v);
    bar_->setStyleSheet(QStringLiteral("#square-bar{background:%1}").arg(barBackground.name(QColor::HexArgb)));
    QColor others = Qt::white;
    others.setAlphaF(0.7);
    const QColor currentColor = mixColor(c.textPrimary, Qt::white, v);
    // An unknown pane name gives -1, and then no button is styled as current.
    const qsizetype index = squarePaneNames().indexOf(squarePane().value());
    for (int i = 0; i < paneButtons_.size(); ++i)
        styleSquarePane(paneButtons_.at(i), i == index, i == index ? currentColor : mixColor(c.textSecondary, others, v));
    // Covers the pane names as well as the search and publish buttons, which are all children of
    // the bar.
    for (QPushButton* b : bar_->findChildren<QPushButton*>()) {
        const QString icon = b->property("squareIcon").toString();
        if (!icon.isEmpty())
            b->setIcon(lineIcon(icon, currentColor, 22));
        // Over the video the names and icons carry a soft shadow.
        if (v <= 0) {
            // Qt deletes the old effect here, so outside the video look the buttons paint without
            // one.
            b->setGraphicsEffect(nullptr);
            continue;
        }
        // The shadow is reused through the steps of a tint, with just its colour changing.
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(b->graphicsEffect());
        if (!shadow) {
            shadow = new QGraphicsDropShadowEffect(b);
            shadow->setBlurRadius(6);
            shadow->setOffset(0, 0);
            b->setGraphicsEffect(shadow);
        }
        // Black at up to 54 %: v = 0.5 gives an alpha of 69, v = 1 gives 138.
        shadow->setColor(QColor(0, 0, 0, int(std::lround(255 * 0.54 * v))));
    }
    static_cast<SquareTopShade*>(shade_)->setStrength(v);
}

// Null for an unknown name, and for any name before the bar is built.
QPushButton* SquareTab::paneButton(const QString& name) const
{
    const qsizetype i = squarePaneNames().indexOf(name);
    return i >= 0 && i < paneButtons_.size() ? paneButtons_.at(i) : nullptr;
}

// A show event can come again without a real arrival, for example when a minimised window is
// restored; active_ lets the first through. It is set before paneChanged, which reads it to start
// the tracker or the videos pane.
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
    // When a window is minimised Qt sends a hide event while isVisible stays true, and that does
    // not count as leaving the tab.
    if (!active_ || isVisible())
        return;
    active_ = false;
    // Must follow the change of active_, from which it works out that the videos pane has to stop.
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

// Shows either the notice or the panes. The notice can be set before build; showEvent calls this
// again once the panes exist.
void SquareTab::statusChanged()
{
    const bool off = kesh::square::squareOff(kesh::square::squareMe().value());
    off_->setVisible(off);
    if (tint_)
        tint_->setVisible(!off);
}

void SquareTab::paneChanged()
{
    if (!stack_)
        return;
    flushSoon();
    const QString pane = squarePane().value();
    // An unknown name gives -1 and falls back to 0, the friends pane.
    const qsizetype index = std::max<qsizetype>(0, squarePaneNames().indexOf(pane));
    stack_->setCurrentIndex(int(index));
    // Into or out of the videos pane: the look tints over the fade time and
    // the panes fade in from 40 %.
    const bool videos = pane == QLatin1String("videos");
    // Just crossing into or out of the videos pane tints and fades; between friends and discover
    // the stack switches at once.
    if (videos != (lastPane_ == QLatin1String("videos"))) {
        tint_->setOn(videos);
        const int ms = videoFadeMs(reduceMotion());
        // Stopping does not emit finished, so an effect left from a running fade stays until one
        // of the branches below replaces or removes it.
        fade_->stop();
        if (ms > 0) {
            auto* effect = new QGraphicsOpacityEffect(stack_);
            // Matches the fade's start value, so the new pane does not flash at full strength
            // before the first step.
            effect->setOpacity(0.4);
            stack_->setGraphicsEffect(effect);
            fade_->setDuration(ms);
            fade_->start();
        } else {
            stack_->setGraphicsEffect(nullptr);
        }
    }
    lastPane_ = pane;
    // The stack's top edge depends on the pane, so it is placed again without waiting for a
    // resize.
    placeFrame();
    // Needed even when the tint does not move, since the highlighted button depends on the pane:
    // going from friends to discover leaves the factor at 0.
    applyVideoLook(tint_->factor());
    // Impressions count just while discover is the pane and the tab is active.
    if (active_ && pane == QLatin1String("discover"))
        tracker_->resume();
    else
        tracker_->pause();
    syncVideos();
}

// Makes the videos pane the first time it is really shown and keeps it afterwards, switching it on
// and off. It needs videosHolder_ and videosList_ from build, which runs before any call gets
// here.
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
    // A zero timer waits for the event loop's next turn, so events recorded while the current
    // change is still being handled go out in the same flush.
    QTimer::singleShot(0, &kesh::square::FeedEvents::I(), [] { kesh::square::FeedEvents::I().flush(); });
}

} // namespace kesh::ui::square
