/*
 * Shows one live share on a map and keeps it current. The constructor, a timer and op() call
 * load(), which stores the answer in detail_; rebuild() then derives the panel's state and the
 * markers from detail_, the share store and the reporter's last fix. The user's own position comes
 * from the reporter, the other person's from the loaded detail. Once the share is found to be
 * over, ended_ is set for good and polling stops. The page can be deleted while load() or op() is
 * suspended, so both check a QPointer after waiting before they touch it again.
 */
#include "src/ui/viewer/live_map_page.h"

#include "src/api/live/live_client.h"
#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_texts.h"
#include "src/theme/tg.h"
#include "src/ui/viewer/live_widgets.h"
#include "src/ui/map/map_view.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kesh::ui::viewer {

namespace {

using kesh::map::GeoPoint;

// A coroutine with its own parameters, not a coroutine lambda: the id is kept in the coroutine's
// frame, while a lambda's captures would live only as long as the lambda object. biz is not owned
// and must outlive the call.
QCoro::Task<kesh::api::LiveShareDetail> fetchShare(kesh::api::BizApi* biz, QString shareID)
{
    auto asking = biz->live().liveShare(shareID);
    co_return co_await std::move(asking);
}

QCoro::Task<> runOp(kesh::api::BizApi* biz, QString shareID, QString op)
{
    auto running = biz->live().liveOp(shareID, op);
    co_await std::move(running);
}

QImage greyed(const QImage& source)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            // Weighted brightness, with 0.5 added to round: pure red gives 0.2126 * 255 + 0.5 =
            // 54.7, stored as 54. The weights apply to plain colour values, hence the conversion
            // to a format that is not premultiplied. Alpha is kept, so transparent pixels stay
            // transparent.
            const int l = qBound(0, int(0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c) + 0.5), 255);
            row[x] = qRgba(l, l, l, qAlpha(c));
        }
    }
    return out;
}

} // namespace

LiveMapDeps LiveMapDeps::fromIm()
{
    LiveMapDeps d;
    auto& im = kesh::im::Im::I();
    kesh::api::BizApi* biz = &im.biz();
    // The token is read at each call, so a session that starts or changes later is picked up.
    d.map.bearer = [&im] { return im.session() ? im.session()->imToken : QString(); };
    d.liveShare = [biz](QString id) { return fetchShare(biz, std::move(id)); };
    d.liveOp = [biz](QString id, QString op) { return runOp(biz, std::move(id), std::move(op)); };
    try {
        d.shares = &im.live();
        d.reporter = &im.liveReporter();
    } catch (const std::exception&) {
        // Not signed in: no store and no reporter.
    }
    // The loaded profile is preferred. Without a usable id in it the bare user id is taken, and
    // name and face stay empty.
    if (const auto& self = im.selfInfo.value(); self && !self->userID.value_or(QString()).isEmpty()) {
        d.myID = *self->userID;
        d.myName = self->nickname.value_or(QString());
        d.myFace = self->faceURL.value_or(QString());
    } else if (im.userID.value()) {
        d.myID = *im.userID.value();
    }
    return d;
}

LiveMapPage::LiveMapPage(QString shareID, QString peerID, QString peerName, std::optional<QString> peerFace,
                         QWidget* parent)
    : LiveMapPage(std::move(shareID), std::move(peerID), std::move(peerName), std::move(peerFace),
                  LiveMapDeps::fromIm(), parent)
{
}

LiveMapPage::LiveMapPage(QString shareID, QString peerID, QString peerName, std::optional<QString> peerFace,
                         LiveMapDeps deps, QWidget* parent)
    : QWidget(parent), shareID_(std::move(shareID)), peerID_(std::move(peerID)), peerName_(std::move(peerName)),
      peerFace_(std::move(peerFace)), deps_(std::move(deps)), shares_(deps_.shares), reporter_(deps_.reporter)
{
    setObjectName(QStringLiteral("liveMapPage"));
    // Only gaps are filled, so a caller can pass its own clock or link opener.
    if (!deps_.now)
        deps_.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!deps_.openUrl)
        deps_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PageHeader(t(QStringLiteral("live.title")), this));
    map_ = new kesh::map::MapView(deps_.map, this);
    column->addWidget(map_, 1);
    panel_ = new LiveMapPanel({[this](const QString& word) { op(word); }, [this] { viewMe(); },
                               [this] { viewPeer(); }, [this] { viewBoth(); }, [this] { navigate(); }},
                              this);
    column->addWidget(panel_);

    // view(), viewBoth() and autoFit() do nothing until the map is ready, so the first fit is made
    // up for here.
    connect(map_, &kesh::map::MapView::ready, this, [this] {
        ready_ = true;
        autoFit();
    });
    // Pictures arrive later than the first rebuild(), which then had to do without them. The
    // signal's argument is not looked at: an arriving picture redraws both markers.
    connect(&AvatarPictures::I(), &AvatarPictures::ready, this, [this](const QString&) { rebuild(); });
    // Before the first answer the store's copy of the share is shown.
    if (shares_)
        connect(shares_, &kesh::im::LiveShares::changed, this, [this] {
            if (!detail_)
                rebuild();
        });

    if (reporter_) {
        // Paired with mapClosed() in the destructor.
        reporter_->mapOpened();
        reporter_->lastFix.listen(this, [this](const auto&) {
            rebuild();
            autoFit();
        });
    }
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { load(); });
    // Shows what the store and the reporter already know while the first request runs. The timer
    // first fires after a whole interval, so that request is made directly.
    rebuild();
    load();
    poll_.start();
}

LiveMapPage::~LiveMapPage()
{
    poll_.stop();
    // The reporter may be gone before the page; the QPointer is then null and there is nothing to
    // undo.
    if (reporter_) {
        reporter_->lastFix.disconnect(this);
        reporter_->mapClosed();
    }
}

std::optional<kesh::api::LiveShare> LiveMapPage::share() const
{
    // A loaded share wins over the store's copy. When the detail came without a share, the store
    // is still asked.
    if (detail_ && detail_->share)
        return detail_->share;
    if (shares_)
        return shares_->byId(shareID_);
    return std::nullopt;
}

std::optional<GeoPoint> LiveMapPage::mine() const
{
    if (!reporter_ || !reporter_->lastFix.value())
        return std::nullopt;
    const auto& fix = *reporter_->lastFix.value();
    return GeoPoint{fix.lat, fix.lng};
}

std::optional<GeoPoint> LiveMapPage::theirs() const
{
    if (!detail_ || !detail_->peer)
        return std::nullopt;
    return GeoPoint{detail_->peer->lat, detail_->peer->lng};
}

LivePanelState LiveMapPage::panelState() const
{
    LivePanelState s;
    s.ended = ended_;
    s.share = share();
    s.peer = detail_ ? detail_->peer : std::nullopt;
    s.mine = reporter_ ? reporter_->lastFix.value() : std::nullopt;
    s.myID = deps_.myID;
    s.peerName = peerName_;
    s.busy = busy_;
    s.now = deps_.now();
    return s;
}

// An answer replaces the whole detail. An answer with no share or an ended one, or a 404, marks
// the share as over; other failures leave the page as it was, and the next tick asks again while
// polling still runs.
QCoro::Task<> LiveMapPage::load()
{
    QPointer self(this);
    try {
        auto asking = deps_.liveShare(shareID_);
        kesh::api::LiveShareDetail detail = co_await std::move(asking);
        if (!self)
            co_return;
        self->detail_ = std::move(detail);
        if (!self->detail_->share || self->detail_->share->status == QLatin1String("ended"))
            self->ended_ = true;
        // Tests the flag and not this answer: ended_ is never cleared, so a later answer cannot
        // reopen a share already found to be over.
        if (self->ended_)
            self->poll_.stop();
        self->rebuild();
        self->autoFit();
        emit self->loaded();
    } catch (const kesh::api::BizException& e) {
        if (!self || e.status() != 404)
            co_return;
        self->ended_ = true;
        self->poll_.stop();
        self->rebuild();
        emit self->loaded();
    } catch (...) {
        // The next tick tries again.
    }
}

// Runs one operation at a time. busy_ is held until the reload after the call has finished, so the
// operation buttons stay disabled until the panel can show the outcome.
QCoro::Task<> LiveMapPage::op(QString word)
{
    if (busy_)
        co_return;
    QPointer self(this);
    if (word == QLatin1String("stop")) {
        ConfirmOptions ask;
        ask.body = t(QStringLiteral("live.map.stopConfirm"), {{QStringLiteral("name"), peerName_}});
        ask.danger = true;
        ask.ok = t(QStringLiteral("live.map.stop"));
        auto asking = confirm(this, t(QStringLiteral("live.map.stop")), ask);
        const bool yes = co_await std::move(asking);
        if (!yes || !self)
            co_return;
        // Another operation may have started while the dialog was open.
        if (self->busy_)
            co_return;
    }
    busy_ = true;
    rebuild();
    // Holds copies of the function, the id and the word, so that making the call does not need the
    // page's members.
    auto action = [liveOp = deps_.liveOp, id = shareID_, word] { return liveOp(id, word); };
    auto calling = liveCall(this, deps_.shares, action);
    co_await std::move(calling);
    if (!self)
        co_return;
    auto reloading = self->load();
    co_await std::move(reloading);
    if (!self)
        co_return;
    self->busy_ = false;
    self->rebuild();
}

void LiveMapPage::view(std::optional<GeoPoint> point)
{
    if (!point || !ready_)
        return;
    // A far-out camera is brought to 16, while a zoom of 14 or more is kept: 5 becomes 16, 15
    // stays 15.
    const double zoom = map_->camera().zoom < 14 ? 16 : map_->camera().zoom;
    map_->moveCamera(*point, zoom);
}

void LiveMapPage::viewMe()
{
    view(mine());
}

void LiveMapPage::viewPeer()
{
    view(theirs());
}

void LiveMapPage::viewBoth()
{
    if (!ready_)
        return;
    const auto a = mine(), b = theirs();
    // Two equal points span no area to fit, so they are shown like a single one.
    if (a && b && (a->lat != b->lat || a->lng != b->lng)) {
        map_->fitPoints(*a, *b, kFitMargin, kFitMaxZoom);
        return;
    }
    view(a ? a : b);
}

void LiveMapPage::autoFit()
{
    if (fitted_ || !ready_)
        return;
    const auto a = mine(), b = theirs();
    if (!a && !b)
        return;
    // The fit counts as done only once both positions are known. With one position the camera
    // follows it on each call until the other arrives; after that it no longer moves by itself and
    // the user's own panning is left alone.
    if (a && b)
        fitted_ = true;
    viewBoth();
}

void LiveMapPage::navigate()
{
    const auto p = theirs();
    if (!p)
        return;
    // The links are tried in turn, and the message appears only when neither could be opened.
    if (deps_.openUrl(QUrl(kesh::im::navigateLink(p->lat, p->lng))))
        return;
    if (deps_.openUrl(QUrl(kesh::im::osmLink(p->lat, p->lng))))
        return;
    toast(this, t(QStringLiteral("app.chat.richContent.noMapApp")));
}

QPixmap LiveMapPage::markerPicture(const QString& userID, const QString& name, const QImage& face, bool paused,
                                   QSize size, qreal dpr, Brightness brightness)
{
    // Everything below is laid out in logical pixels; only the buffer is scaled by dpr. A 56 by 56
    // marker at dpr 2 has 112 by 112 real pixels.
    QPixmap out(size * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr double kAvatar = 44, kRim = 3;
    // The height of the centre is fixed and not taken from size, so the avatar sits at the same
    // place in the taller paused picture, whose extra space below holds the tag.
    const QPointF centre(size.width() / 2.0, 28);
    const double ring = kAvatar / 2 + kRim;
    // Soft shadow: a few widening translucent rings.
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // The discs overlap, so the shadow is darkest next to the ring, where four lie on each
        // other, and fades to one at the rim.
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawEllipse(centre + QPointF(0, 1.5), ring + i, ring + i);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(centre, ring, ring);
    const QRectF box(centre.x() - kAvatar / 2, centre.y() - kAvatar / 2, kAvatar, kAvatar);
    if (paused) {
        // The avatar is painted into a layer of its own so that greying and fading leave the white
        // ring alone; at 0.7 opacity the white shows through.
        QImage layer(QSize(int(kAvatar * dpr), int(kAvatar * dpr)), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing);
            paintAvatar(lp, QRectF(0, 0, kAvatar, kAvatar), userID, name, face, brightness);
        }
        QImage grey = greyed(layer);
        grey.setDevicePixelRatio(dpr);
        p.setOpacity(0.7);
        p.drawImage(box.topLeft(), grey);
        p.setOpacity(1);
        QFont f;
        f.setPixelSize(11);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QString label = t(QStringLiteral("live.map.paused"));
        // The tag is as wide as its text plus 10 but never wider than the marker. In a 64 wide
        // marker a long label is cut to 58.
        const double w = std::min<double>(size.width(), QFontMetricsF(f).horizontalAdvance(label) + 10);
        const QRectF tag(size.width() / 2.0 - w / 2, 58, w, 17);
        p.setBrush(QColor(0, 0, 0, 150));
        p.drawRoundedRect(tag, 8.5, 8.5);
        p.setPen(Qt::white);
        p.drawText(tag, Qt::AlignCenter, QFontMetricsF(f).elidedText(label, Qt::ElideRight, w - 6));
    } else {
        paintAvatar(p, box, userID, name, face, brightness);
    }
    return out;
}

void LiveMapPage::rebuild()
{
    const LivePanelState s = panelState();
    panel_->showState(s);
    const qreal dpr = devicePixelRatioF();
    const Brightness brightness = brightnessOf(this);
    QList<kesh::map::MapMarker> markers;
    if (const auto p = theirs()) {
        const QPixmap face = peerFace_ ? AvatarPictures::I().picture(*peerFace_, int(44 * dpr)) : QPixmap();
        markers.append({QStringLiteral("peer"), *p,
                        markerPicture(peerID_, peerName_, face.toImage(), false, {56, 56}, dpr, brightness)});
    }
    if (const auto m = mine()) {
        // Only the user's own marker has a paused look; a pause by the other person appears in the
        // panel's status line. The height of 78 makes room for the tag, which spans 58 to 75.
        const bool paused = s.share && s.share->pausedMe;
        const QPixmap face = deps_.myFace.isEmpty() ? QPixmap() : AvatarPictures::I().picture(deps_.myFace, int(44 * dpr));
        markers.append({QStringLiteral("me"), *m,
                        markerPicture(deps_.myID, deps_.myName, face.toImage(), paused, {64, paused ? 78 : 56}, dpr,
                                      brightness)});
    }
    // The complete list is passed each time, so a person without a known position is simply not in
    // it.
    map_->setMarkers(markers);
}

} // namespace kesh::ui::viewer

#include "moc_live_map_page.cpp"
