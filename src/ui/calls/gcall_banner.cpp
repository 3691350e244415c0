/*
 * Shows a group's running call as a bar and joins it on a click. A timer and the service's events
 * for the group lead to load(), which asks the API and stores the answer in call_; redraw() then
 * decides from call_, the service's state and the suppressed flag whether the bar is visible.
 * Loading and joining run as coroutines that can outlast the widget, so they hold it through a
 * QPointer and check it after waiting.
 */
#include "src/ui/calls/gcall_banner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "src/gcalls/gcall_service.h"
#include "src/i18n/i18n.h"
#include "src/ui/calls/call_view_model.h"
#include "src/ui/widgets/call_icons.h"
#include "src/ui/widgets/toast.h"
#include "src/util/caught.h"

namespace kesh::ui::calls {

using kesh::gcalls::GcallPhase;
using kesh::gcalls::GcallService;

namespace {
const QColor kGcallSlate{0x5C, 0x67, 0x73};
constexpr int kGcallBannerHeight = 40;
} // namespace

GcallBanner::GcallBanner(QString groupID, QString name, QString face, QWidget* parent)
    : GcallBanner(std::move(groupID), std::move(name), std::move(face), GcallService::I(), parent)
{
}

GcallBanner::GcallBanner(QString groupID, QString name, QString face, GcallService& service, QWidget* parent)
    : QWidget(parent), service_(service), groupID_(std::move(groupID)), name_(std::move(name)), face_(std::move(face)),
      poll_(new QTimer(this))
{
    setObjectName(QStringLiteral("gcall-banner-") + groupID_);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&service_, &GcallService::changed, this, &GcallBanner::redraw);
    connect(&service_, &GcallService::groupEvent, this, [this](const QString& groupID) {
        if (groupID == groupID_)
            load();
    });
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, [this] {
        // The bar is hidden while this device is in the call, so the request is skipped.
        if (!mine())
            load();
    });
    poll_->start();
    // call_ is still empty, so this hides the bar explicitly; showing the parent will not reveal
    // it before an answer brings a call.
    redraw();
    load();
}

void GcallBanner::setGroup(const QString& name, const QString& face)
{
    // Nothing is repainted, because both values are read just when joining.
    name_ = name;
    face_ = face;
}

void GcallBanner::setSuppressed(bool suppressed)
{
    if (suppressed_ != suppressed) {
        suppressed_ = suppressed;
        redraw();
    }
}

QSize GcallBanner::sizeHint() const { return {320, kGcallBannerHeight}; }

bool GcallBanner::mine() const
{
    const GcallPhase phase = service_.phase();
    // A busy service counts as being in the call whatever its phase, provided the group matches.
    return (phase == GcallPhase::joining || phase == GcallPhase::active || service_.busy()) &&
           service_.groupID() == groupID_;
}

bool GcallBanner::heldElsewhere() const
{
    const std::optional<QString> me = service_.deps() && service_.deps()->me ? service_.deps()->me() : std::nullopt;
    if (!call_ || !me)
        return false;
    // Must come before the peer test: a call this device can rejoin may still list my account, and
    // the bar would then point to another device.
    if (service_.rejoin() && service_.callID() == call_->callID)
        return false;
    return call_->peer(*me) || service_.elsewhereCallID() == call_->callID;
}

QString GcallBanner::text() const
{
    if (!call_)
        return {};
    return heldElsewhere() ? t(QStringLiteral("gcall.otherDevice"))
                           : t(QStringLiteral("gcall.banner.text"), {{QStringLiteral("n"), QString::number(call_->people())}});
}

void GcallBanner::load()
{
    const kesh::gcalls::GcallDeps* deps = service_.deps();
    if (!deps || !deps->api)
        return;
    // Each request takes the next number, and an answer is dropped unless its number is still the
    // latest. With requests 1 and 2 under way, answer 1 is ignored whether it arrives first or
    // last, so it cannot overwrite newer facts.
    const int mine = ++loads_;
    // The values are parameters, not captures: a coroutine copies its parameters, while captures
    // would go away with the temporary lambda at the first wait. The shared pointer keeps the API
    // alive meanwhile.
    [](QPointer<GcallBanner> self, std::shared_ptr<kesh::gcalls::GcallApi> api, QString groupID, int load) -> QCoro::Task<> {
        try {
            const kesh::gcalls::GcallGroup group = co_await api->group(groupID);
            if (!self || self->loads_ != load)
                co_return;
            self->call_ = group.call;
            self->redraw();
        } catch (const std::exception&) {
            // call_ keeps its last value, so a failed request leaves the bar as it was until a
            // later load succeeds.
            logCaught(lcImCaught(), "the group's call");
        }
    }(QPointer<GcallBanner>(this), deps->api, groupID_, mine);
}

void GcallBanner::redraw()
{
    setVisible(call_.has_value() && !mine() && !suppressed_);
    setAccessibleName(text());
    update();
}

void GcallBanner::paintEvent(QPaintEvent*)
{
    if (!call_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor bar = heldElsewhere() ? kGcallSlate : kGreen;
    p.fillRect(rect(), bar);
    const int icon = 18;
    p.drawPixmap(QPointF(14, (height() - icon) / 2.0),
                 callIcon(call_->media == QLatin1String("video") ? QStringLiteral("camera") : QStringLiteral("handset"),
                          Qt::white, icon, devicePixelRatioF()));
    // The pill at the end.
    QFont pillFont = font();
    pillFont.setPixelSize(13);
    pillFont.setWeight(QFont::DemiBold);
    const QString join = t(QStringLiteral("gcall.banner.join"));
    const QFontMetrics pm(pillFont);
    // With a bar 400 wide and a label 30 wide and 16 high, the pill is 54 by 22 at x 332, y 9. The
    // text line below then runs from 40 to 324, which leaves 8 pixels before the pill.
    const QRectF pill(width() - 14 - pm.horizontalAdvance(join) - 24, (height() - pm.height() - 6) / 2.0,
                      pm.horizontalAdvance(join) + 24, pm.height() + 6);
    QPainterPath shape;
    shape.addRoundedRect(pill, 12, 12);
    p.fillPath(shape, Qt::white);
    p.setFont(pillFont);
    p.setPen(bar);
    p.drawText(pill, Qt::AlignCenter, join);
    // The text between, on one line.
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRectF line(14 + icon + 8, 0, pill.left() - 8 - (14 + icon + 8), height());
    p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(text(), Qt::ElideRight, int(line.width())));
}

void GcallBanner::mouseReleaseEvent(QMouseEvent* e)
{
    // Releasing outside the bar cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        join();
}

void GcallBanner::join()
{
    if (!call_)
        return;
    // The call is passed by value, so a load() that replaces call_ during the wait does not affect
    // this join. The join goes on if the banner is destroyed; just the toast and the reload on an
    // error need it.
    [](QPointer<GcallBanner> self, GcallService* service, kesh::gcalls::GcallView call, QString groupID, QString name,
       QString face) -> QCoro::Task<> {
        const std::optional<QString> error = co_await service->join(
            call.callID, groupID, call.media, face.isEmpty() ? std::nullopt : std::optional<QString>(face), name);
        if (!self || !error)
            co_return;
        toast(self, *error);
        self->load();
    }(QPointer<GcallBanner>(this), &service_, *call_, groupID_, name_, face_);
}

} // namespace kesh::ui::calls
