/*
 * Builds the three views of a group call over one GcallService: the ringing page, the in-call page
 * and the small floating box. Each has a refresh() that reads the service again and hands texts,
 * people and buttons to the child widgets, so callers run it after a change of the call. Presses
 * go back to the service as coroutines, and an error text from accept, camera or screen sharing
 * reaches the page's onError. Pictures come through the renderer lookup given to GcallScreen,
 * where null means that there is nothing to show yet. With the frame logging on, the in-call page
 * also compares painted frames with decoded ones.
 */
#include "src/ui/calls/gcall_pages.h"

#include <QElapsedTimer>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/rtc/peer_connection.h"
#include "src/ui/calls/call_button.h"
#include "src/ui/calls/call_parts.h"
#include "src/ui/calls/call_screen.h"
#include "src/ui/calls/gcall_tile.h"
#include "src/ui/calls/gcall_view_model.h"
#include "src/ui/calls/video_view.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/call_icons.h"

// The frames each tile paints per second, every few seconds
// (QT_LOGGING_RULES="kesh.gcalls.frames.debug=true").
Q_LOGGING_CATEGORY(lcGcallFrames, "kesh.gcalls.frames", QtWarningMsg)

namespace kesh::ui::calls {

using kesh::gcalls::GcallPhase;
using kesh::gcalls::GcallService;

namespace {

// Logs the frames the connection decoded per remote camera, and encoded of
// mine, over the last ms, beside the painted ones: where frames go missing.
QCoro::Task<> gcallLogDecoded(rtc::PeerConnectionPtr pc, QHash<QString, QString> userOfTrack,
                              std::shared_ptr<QHash<QString, qint64>> before, qint64 ms)
{
    // The arguments are taken by value because the caller drops the task at once: the coroutine
    // frame keeps the connection and the shared counts alive across the await, even when the page
    // is deleted meanwhile. A failed stats request ends the round without a log line.
    QList<QJsonObject> stats;
    try {
        stats = co_await pc->getStats();
    } catch (const std::exception&) {
        co_return;
    }
    // Counts are summed per key, so several streams of one user, or several encodings of mine,
    // make one number. Inbound tracks that userOfTrack doesn't know, such as shared screens, are
    // skipped; an outbound entry counts only if it has framesEncoded at all.
    QHash<QString, qint64> now;
    for (const QJsonObject& r : stats) {
        const QString type = r.value(QLatin1String("type")).toString();
        const QString uid = userOfTrack.value(r.value(QLatin1String("trackIdentifier")).toString());
        if (type == QLatin1String("inbound-rtp") && !uid.isEmpty())
            now[uid + QStringLiteral(" decoded")] += r.value(QLatin1String("framesDecoded")).toInteger();
        else if (type == QLatin1String("outbound-rtp") && r.contains(QLatin1String("framesEncoded")))
            now[QStringLiteral("me encoded")] += r.value(QLatin1String("framesEncoded")).toInteger();
    }
    // A rate needs an earlier count of the same key, and a count that went down, as after a
    // restarted stream, is left out instead of logged as negative. 150 more frames in 5000 ms give
    // 30.0 frames/s.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (ms > 0 && before->contains(it.key()) && it.value() >= before->value(it.key()))
            qCDebug(lcGcallFrames, "%s %.1f frames/s", qPrintable(it.key()),
                    double(it.value() - before->value(it.key())) * 1000 / double(ms));
    *before = now;
}

constexpr int kGcallBarHeight = 52;
constexpr int kGcallSideWidth = 200;
constexpr int kGcallGridMargin = 4;
constexpr int kGcallMiniRight = 12;
constexpr int kGcallMiniTop = 142;
const QColor kGcallAmber{0xE0, 0xA8, 0x00};

// Takes an alpha from 0 to 1 and cuts the fraction off: 0.7 becomes 178.
QColor whiteAt(double alpha) { return QColor(255, 255, 255, int(alpha * 255)); }

// No value and an empty text both mean that there is nothing to tell, and a page without onError
// drops the text.
void showError(const std::function<void(QString)>& onError, const std::optional<QString>& error)
{
    if (error && !error->isEmpty() && onError)
        onError(*error);
}

// Runs a service step that may answer with a text for the snack bar.
template <typename Page>
void runShowingError(Page* page, std::function<QCoro::Task<std::optional<QString>>()> step)
{
    // The lambda captures nothing and gets the page and the step as parameters, since those are
    // moved into the coroutine frame, while captures would die with the temporary lambda at the
    // first suspension. The QPointer turns null if the page is deleted while the step runs, and
    // the error is then dropped.
    [](QPointer<Page> self, std::function<QCoro::Task<std::optional<QString>>()> step) -> QCoro::Task<> {
        const std::optional<QString> error = co_await step();
        if (self)
            showError(self->onError, error);
    }(QPointer<Page>(page), std::move(step));
}

} // namespace

// ---- the incoming page ------------------------------------------------------

GcallIncoming::GcallIncoming(GcallService& service, QWidget* parent) : QWidget(parent), service_(service)
{
    // Only the column in top_ is run by a layout; top_ and buttons_ themselves are placed by
    // resizeEvent(). The stretch at the column's end keeps its contents together at the top.
    setObjectName(QStringLiteral("gcall-incoming"));
    top_ = new QWidget(this);
    auto* column = new QVBoxLayout(top_);
    column->setContentsMargins(24, 0, 24, 0);
    column->setSpacing(10);
    avatar_ = new Avatar(QString(), QString(), QString(), 96, top_);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    name_ = callLabel(top_, QStringLiteral("gcall-group"), 22, 600, Qt::white);
    name_->setWordWrap(true);
    column->addWidget(name_);
    invite_ = callLabel(top_, QStringLiteral("gcall-invite"), 14, 400, whiteAt(0.8));
    invite_->setWordWrap(true);
    column->addWidget(invite_);
    column->addSpacing(14);
    count_ = callLabel(top_, QStringLiteral("gcall-ring-count"), 13, 400, whiteAt(0.7));
    column->addWidget(count_);
    faces_ = new QWidget(top_);
    faces_->setObjectName(QStringLiteral("gcall-ring-faces"));
    auto* faceRow = new QHBoxLayout(faces_);
    faceRow->setContentsMargins(0, 0, 0, 0);
    faceRow->setSpacing(8);
    column->addWidget(faces_, 0, Qt::AlignHCenter);
    column->addStretch();
    buttons_ = new CallButtons(this);
}

void GcallIncoming::refresh()
{
    const QString groupID = service_.groupID();
    avatar_->setIdentity(groupID, service_.groupName(), service_.groupFace().value_or(QString()));
    const QString name = service_.groupName().isEmpty() ? groupID : service_.groupName();
    // The label wraps, so the name may take the width of two lines before it is cut. The 48 are
    // the column's side margins: a page 360 wide allows 2 * 312 = 624 pixels.
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, qMax(100, 2 * (width() - 48))));
    invite_->setText(gcallHeadline(service_));
    const int count = service_.ringCount();
    count_->setVisible(count > 0);
    faces_->setVisible(count > 0);
    count_->setText(t(QStringLiteral("gcall.incoming.count"), {{QStringLiteral("n"), QString::number(count)}}));
    // Five faces at most, while the count above them still tells the full number.
    const QStringList people = service_.ringPeople().mid(0, 5);
    QStringList shown;
    for (const QString& uid : people) {
        const auto [face, who] = service_.whoIs(uid);
        shown << uid + QLatin1Char('\n') + who + QLatin1Char('\n') + face.value_or(QString());
    }
    // Each face is remembered as its uid, name and picture joined by line breaks. Avatars are
    // rebuilt only if this list differs, in order too, so a refresh for another reason leaves the
    // widgets alone.
    if (shown != shownFaces_) {
        shownFaces_ = shown;
        // Deleting an avatar also takes it out of the row's layout, so the new ones start from an
        // empty row.
        for (Avatar* a : faces_->findChildren<Avatar*>(Qt::FindDirectChildrenOnly))
            delete a;
        for (const QString& uid : people) {
            const auto [face, who] = service_.whoIs(uid);
            auto* a = new Avatar(uid, who.isEmpty() ? uid : who, face.value_or(QString()), 36, faces_);
            a->setToolTip(who.isEmpty() ? uid : who);
            faces_->layout()->addWidget(a);
        }
    }
    // The handler stays with the buttons after this call returns, hence the guarded pointer
    // instead of a bare this.
    QPointer<GcallIncoming> self(this);
    buttons_->show(gcallIncomingButtons(service_), [self](CallAction action) {
        if (!self)
            return;
        // Declining reports nothing, so its task is simply let go. Accepting may answer with an
        // error text; its step holds the service and not the page, so it doesn't depend on the
        // page living on.
        if (action == CallAction::decline) {
            QCoro::Task<> declining = self->service_.decline();
        } else if (action == CallAction::accept) {
            GcallService* service = &self->service_;
            runShowingError(self.data(), std::function<QCoro::Task<std::optional<QString>>()>(
                                             [service] { return service->accept(); }));
        }
    });
    // Other buttons may need another height, so the page is arranged again without a real resize.
    // The handler never reads its event, which is why null will do.
    resizeEvent(nullptr);
}

void GcallIncoming::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kScreenColor);
}

void GcallIncoming::resizeEvent(QResizeEvent*)
{
    // The column starts at 12 % of the height and ends where the buttons begin. With a height of
    // 800 and buttons of 100, top is 96, bottom 652 and the column gets 556; a window too low for
    // both gives it 0 instead of a negative height.
    const int top = int(height() * 0.12);
    const int buttonsHeight = buttons_->heightForWidth(width());
    const int bottom = height() - buttonsHeight - 48;
    top_->setGeometry(0, top, width(), qMax(0, bottom - top));
    buttons_->setGeometry(0, bottom, width(), buttonsHeight);
}

// ---- the in-call page -------------------------------------------------------

GcallScreen::GcallScreen(GcallService& service, GcallRendererOf rendererOf, QWidget* parent)
    : QWidget(parent), service_(service), rendererOf_(std::move(rendererOf))
{
    setObjectName(QStringLiteral("gcall-screen"));
    minimize_ = minimizeButton(this, QStringLiteral("gcall-min"), t(QStringLiteral("gcall.action.minimize")),
                               [this] { service_.setMinimized(true); });
    title_ = callLabel(this, QStringLiteral("gcall-title"), 16, 600, Qt::white);
    status_ = callLabel(this, QStringLiteral("gcall-status"), 12, 400, whiteAt(0.75));
    // The application's fonts have figures of equal width.
    badge_ = callLabel(this, QStringLiteral("gcall-reconnecting"), 12, 500, kChipText);
    badge_->setText(t(QStringLiteral("gcall.reconnecting")));
    badge_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px;")
                              .arg(kChipText.name(), kChipColor.name()));
    badge_->adjustSize();
    badge_->hide();
    stage_ = new VideoView(this);
    stage_->setObjectName(QStringLiteral("gcall-stage"));
    stage_->setFit(VideoView::Fit::contain);
    stage_->hide();
    // A child of the stage, so it hides and moves along with it and its position counts from the
    // stage's corner.
    stageLabel_ = callLabel(stage_, QStringLiteral("gcall-stage-label"), 12, 400, Qt::white, true);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("gcall-grid"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // place() sets the size of the grid itself, so the scroll area must not stretch it.
    scroll_->setWidgetResizable(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("gcall-tiles"));
    scroll_->setWidget(grid_);
    controls_ = new CallButtons(this);
    // Queued, so the label is moved from the event loop and not in the middle of the stage's own
    // work.
    connect(stage_, &VideoView::pictureMoved, this, [this] { placeStageLabel(); }, Qt::QueuedConnection);
    // Asked once, when the page is made: switching the category on later starts no timer for this
    // page.
    if (lcGcallFrames().isDebugEnabled()) {
        auto* every = new QTimer(this);
        connect(every, &QTimer::timeout, this, [this] { logFrameRates(); });
        every->start(5000);
    }
}

// isVisible() also takes the ancestors into account, so this is false while the page itself is
// hidden, even with a screen set on the stage.
bool GcallScreen::showsStage() const { return stage_->isVisible(); }

void GcallScreen::refresh(qint64 nowMs)
{
    // The order matters: the badge, the tiles, the stage and the controls must be up to date
    // before place() runs last, as it reads their visibility, number and height.
    const bool ended = service_.phase() == GcallPhase::ended;
    minimize_->setVisible(!ended);
    const QString group = service_.groupName().isEmpty() ? service_.groupID() : service_.groupName();
    title_->setText(title_->fontMetrics().elidedText(group, Qt::ElideRight, qMax(60, width() - 2 * 48)));
    tick(nowMs);
    badge_->setVisible(service_.reconnecting());
    syncTiles();
    QPointer<GcallScreen> self(this);
    controls_->show(gcallControls(service_), [self](CallAction action) {
        if (!self)
            return;
        GcallService* service = &self->service_;
        // Mute and hangup have no text to show, so their tasks are let go. Camera and screen may
        // fail with a message and go through runShowingError().
        switch (action) {
        case CallAction::mute: {
            QCoro::Task<> muting = service->toggleMute();
            break;
        }
        case CallAction::camera:
            runShowingError(self.data(), std::function<QCoro::Task<std::optional<QString>>()>(
                                             [service] { return service->toggleCamera(); }));
            break;
        case CallAction::screen:
            runShowingError(self.data(), std::function<QCoro::Task<std::optional<QString>>()>(
                                             [service] { return service->toggleScreen(); }));
            break;
        case CallAction::hangup: {
            QCoro::Task<> leaving = service->leave();
            break;
        }
        default: break;
        }
    });
    place();
}

// Changes the status text alone, so a running clock can call it often without touching tiles or
// geometry.
void GcallScreen::tick(qint64 nowMs) { status_->setText(gcallStatus(service_, nowMs)); }

void GcallScreen::syncTiles()
{
    // Tiles of people who left go first, then each person present gets a tile or keeps the old
    // one. Keeping it saves the avatar and the video view from being rebuilt at every refresh.
    const QStringList people = gcallPeople(service_);
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        if (!people.contains(it.key())) {
            delete it.value();
            // erase() returns the next entry, so the iterator moves on only in the other branch.
            it = tiles_.erase(it);
        } else {
            ++it;
        }
    }
    const QString me = service_.me().value_or(QString());
    const QSet<QString> speakers = service_.speakers();
    for (const QString& uid : people) {
        GcallTile* tile = tiles_.value(uid);
        if (!tile) {
            tile = new GcallTile(uid, grid_);
            tiles_.insert(uid, tile);
            // A child added to a parent that is already on screen stays hidden until it is shown.
            tile->show();
        }
        const bool mine = uid == me;
        const auto [face, who] = service_.whoIs(uid);
        tile->setPerson(mine ? t(QStringLiteral("gcall.me")) : who, face.value_or(QString()));
        // There may be no view yet, or no such peer in it. Such a person counts as having the
        // camera off, but isn't marked as muted.
        const kesh::gcalls::GcallPeer* peer = service_.view() ? service_.view()->peer(uid) : nullptr;
        // My own state comes from the service, that of others from their peer entry. With the
        // camera off the lookup is skipped, so the tile falls back to the avatar even if a
        // renderer still exists. Keys look like "u1/video", mine "me/video", and only my own
        // picture is mirrored.
        const bool camera = mine ? service_.cameraOn() : (peer && peer->cam);
        rtc::VideoRenderer* video = camera ? rendererOf_(mine ? QStringLiteral("me/video") : uid + QStringLiteral("/video"))
                                           : nullptr;
        tile->setVideo(video, mine);
        tile->setSpeaking(speakers.contains(uid));
        tile->setMuted(mine ? service_.muted() : (peer && !peer->mic));
    }
    // From here on every entry of order_ has a tile in tiles_; place() relies on this and uses the
    // tiles without a null check.
    order_ = people;
    // The stage: a shared screen whose renderer shows it.
    const kesh::gcalls::GcallPeer* sharer = service_.view() ? service_.view()->sharer() : nullptr;
    rtc::VideoRenderer* screen = nullptr;
    if (sharer)
        screen = rendererOf_(sharer->uid == me ? QStringLiteral("me/screen") : sharer->uid + QStringLiteral("/screen"));
    // A null renderer clears and hides the stage, both when nobody shares and while the shared
    // screen has no renderer to show it yet.
    stage_->setRenderer(screen);
    stage_->setVisible(screen != nullptr);
    // A renderer is looked up only for a sharer, so sharer can't be null in here.
    if (screen) {
        const QString who = sharer->uid == me ? t(QStringLiteral("gcall.me")) : service_.whoIs(sharer->uid).second;
        stageLabel_->setText(t(QStringLiteral("gcall.sharing"), {{QStringLiteral("name"), who}}));
        stageLabel_->adjustSize();
        placeStageLabel();
    }
}

// The sharer's name sits inside the picture's top left corner, not on the
// bars beside a picture of another shape.
void GcallScreen::placeStageLabel()
{
    // Without a picture the label falls back to the stage's own corner. A picture that begins at
    // (0, 75) puts it at (10, 83).
    const QRect picture = stage_->picture().intersected(stage_->rect());
    stageLabel_->move((picture.isEmpty() ? stage_->rect() : picture).topLeft() + QPoint(10, 8));
}

void GcallScreen::logFrameRates()
{
    // One clock serves all pages, while framesAt_ and the counts belong to this one. The first
    // round of a page finds no earlier counts and so only records them.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    const qint64 ms = now - framesAt_;
    framesAt_ = now;
    QHash<QString, qint64> shownNow;
    const auto report = [&](const QString& what, const VideoView* view) {
        const qint64 shown = view->framesShown();
        // -1 stands for a view without an earlier count, which keeps it apart from one that has
        // shown 0 frames.
        const qint64 before = framesBefore_.value(what, -1);
        if (ms > 0 && before >= 0 && shown >= before)
            qCDebug(lcGcallFrames, "%s %.1f frames/s", qPrintable(what), double(shown - before) * 1000 / double(ms));
        shownNow.insert(what, shown);
    };
    for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it)
        if (it.value()->showsVideo() && it.value()->videoView())
            report(it.key(), it.value()->videoView());
    if (stage_->isVisible())
        report(QStringLiteral("stage"), stage_);
    // Replaced as a whole, not merged: a view that sat out a round has no old count, and starts
    // anew instead of spreading its frames over the wrong time.
    framesBefore_ = shownNow;
    // Only camera streams are entered, so the decoded rates leave out shared screens. The user is
    // the part of the key before the slash: "u1/video" gives "u1".
    QHash<QString, QString> userOfTrack;
    for (auto it = service_.remoteStreams().cbegin(); it != service_.remoteStreams().cend(); ++it)
        if (it.key().endsWith(QLatin1String("/video")))
            for (const rtc::TrackPtr& track : it.value()->getTracks())
                userOfTrack.insert(track->id(), it.key().section(QLatin1Char('/'), 0, 0));
    if (rtc::PeerConnectionPtr pc = service_.peerConnection())
        QCoro::Task<> logging = gcallLogDecoded(pc, userOfTrack, decodedBefore_, ms);
}

void GcallScreen::place()
{
    minimize_->setGeometry(0, (kGcallBarHeight - 48) / 2, 48, 48);
    const int titleWidth = qMax(0, width() - 2 * 48);
    title_->setGeometry(48, 8, titleWidth, 20);
    status_->setGeometry(48, 28, titleWidth, 16);
    int top = kGcallBarHeight;
    // The badge takes its own strip below the title bar and pushes the grid down by its height and
    // 6 more.
    if (badge_->isVisible()) {
        badge_->move((width() - badge_->width()) / 2, top);
        top += badge_->height() + 6;
    }
    // Without controls their height is 0 and the gap of 24 below them goes too, so the grid
    // reaches down to the page's edge.
    const int controlsHeight = controls_->heightForWidth(width());
    const int bottom = height() - controlsHeight - (controlsHeight > 0 ? 24 : 0);
    controls_->setGeometry(0, bottom, width(), controlsHeight);
    const QRect area = QRect(0, top, width(), qMax(0, bottom - top)).adjusted(kGcallGridMargin, kGcallGridMargin,
                                                                               -kGcallGridMargin, -kGcallGridMargin);
    const bool stage = stage_->isVisible();
    const GcallLayout layout = gcallLayout(int(order_.size()), stage);
    if (layout.stage) {
        // The column of people is 200 wide, or half of the area if that is less: an area of 300
        // leaves 150 for each. On a page 1000 wide the area runs from x 4 to 995, the stage takes
        // 792 and the column starts at 796, right beside it; the + 1 is there because right() is
        // the last pixel inside.
        const int side = qMin(kGcallSideWidth, area.width() / 2);
        stage_->setGeometry(area.x(), area.y(), area.width() - side, area.height());
        scroll_->setGeometry(area.right() - side + 1, area.y(), side, area.height());
        const int tileHeight = side * 3 / 4;
        // Tiles are 4:3, so 150 high at a width of 200. Five of them need 750; if the area is
        // lower, the grid gives up the width of the scroll bar, which would otherwise cover the
        // tiles' right edge.
        grid_->resize(side - (int(order_.size()) * tileHeight > area.height() ? scroll_->verticalScrollBar()->sizeHint().width() : 0),
                      int(order_.size()) * tileHeight);
        for (int i = 0; i < order_.size(); ++i) {
            GcallTile* tile = tiles_.value(order_[i]);
            tile->setCompact(true);
            tile->setGeometry(0, i * tileHeight, grid_->width(), tileHeight);
        }
        return;
    }
    scroll_->setGeometry(area);
    const int bar = layout.scroll ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
    // The layout must give at least one column, and one row when it doesn't scroll, even for
    // nobody, since both are divisors here. The remainder stays free: 992 over 3 columns makes
    // tiles of 330 and leaves 2 pixels.
    const int tileWidth = qMax(1, (area.width() - bar) / layout.columns);
    // A scrolling grid has square tiles and grows downwards; otherwise the rows share the height
    // of the area.
    const int tileHeight = layout.scroll ? tileWidth : qMax(1, area.height() / layout.rows);
    grid_->resize(tileWidth * layout.columns, tileHeight * layout.rows);
    for (int i = 0; i < order_.size(); ++i) {
        GcallTile* tile = tiles_.value(order_[i]);
        tile->setCompact(layout.columns > 2);
        // Filled row by row: with 3 columns, index 4 lands in column 1 of row 1.
        tile->setGeometry((i % layout.columns) * tileWidth, (i / layout.columns) * tileHeight, tileWidth, tileHeight);
    }
}

void GcallScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kScreenColor);
}

void GcallScreen::resizeEvent(QResizeEvent*) { place(); }

// ---- the mini view ----------------------------------------------------------

GcallMini::GcallMini(GcallService& service, QWidget* parent)
    : FloatingBox(kGcallMiniTop, kGcallMiniRight, parent), service_(service)
{
    setObjectName(QStringLiteral("gcall-mini"));
    setFixedSize(84, 64);
    // Only the service's flag is changed here; the box doesn't hide itself.
    onTap = [this] { service_.setMinimized(false); };
    setAccessibleName(t(QStringLiteral("gcall.action.open")));
    line_ = callLabel(this, QStringLiteral("gcall-mini-line"), 12, 500, Qt::white);
    line_->setGeometry(4, 38, 76, 18);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
}

QString GcallMini::line() const { return line_->text(); }

void GcallMini::refresh(qint64 nowMs)
{
    QString text;
    // Reconnecting is asked first because it can hold during an active call too, and then replaces
    // the running time.
    if (service_.reconnecting())
        text = t(QStringLiteral("gcall.reconnecting"));
    else if (service_.phase() == GcallPhase::active)
        text = gcallElapsed(service_, nowMs);
    else
        text = t(QStringLiteral("gcall.connecting"));
    // The object name follows the state, so a lookup of this label by name has to expect either of
    // the two.
    line_->setObjectName(service_.reconnecting() ? QStringLiteral("gcall-mini-reconnecting")
                                                 : QStringLiteral("gcall-mini-line"));
    // Scaled down to fit the box.
    QFont f = line_->font();
    // Starts from 12 each time, so a short text gets its full size back after a long one. It stops
    // at 8, and a text still wider than the label's 76 pixels is cut off.
    f.setPixelSize(12);
    while (f.pixelSize() > 8 && QFontMetrics(f).horizontalAdvance(text) > line_->width())
        f.setPixelSize(f.pixelSize() - 1);
    line_->setFont(f);
    line_->setText(text);
    // The box's colour and icon depend on the service as well, and paintEvent() reads them only
    // when the box is painted again.
    update();
}

void GcallMini::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(shape, service_.reconnecting() ? kGcallAmber : kGreen);
    const QPixmap icon = callIcon(service_.reconnecting() ? QStringLiteral("syncProblem") : QStringLiteral("group"),
                                  Qt::white, 24, devicePixelRatioF());
    // The icon is 24 logical pixels wide and so sits at x 30 of 84; it ends at y 34, just above
    // the text line at 38.
    p.drawPixmap(QPointF((width() - 24) / 2.0, 10), icon);
}

} // namespace kesh::ui::calls
