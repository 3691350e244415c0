/*
 * A row that shows how far away a peer is while a live share with them is active, and an "off"
 * text otherwise. PairDistanceSource supplies the shares, the own position and a way to ask for a
 * share's detail. Changes to the first two call refresh, which starts a fetch when the active
 * share's id changes; the fetch stores the peer's position and calls refresh again.
 */
#include "src/ui/us/pair_distance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "src/api/live/live_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/live/live_reporter.h"
#include "src/im/live/live_shares.h"
#include "src/im/live/live_texts.h"
#include "src/theme/tg.h"

namespace kesh::ui::us {

PairDistanceSource PairDistanceSource::fromIm()
{
    PairDistanceSource s;
    try {
        im::Im& im = im::Im::I();
        s.shares = &im.live();
        s.fix = &im.liveReporter().lastFix;
    } catch (const std::exception&) {
        // The live stores are not installed: the row stays "off".
        return {};
    }
    // The id is a by-value parameter of the inner coroutine, so it lives in that frame for the
    // whole wait.
    s.detail = [](QString shareID) -> QCoro::Task<api::LiveShareDetail> {
        return [](QString id) -> QCoro::Task<api::LiveShareDetail> {
            auto asking = im::Im::I().biz().live().liveShare(id);
            co_return co_await std::move(asking);
        }(std::move(shareID));
    };
    return s;
}

PairDistance::PairDistance(QString userID, PairDistanceSource source, QWidget* parent)
    : QWidget(parent), userID_(std::move(userID)), src_(std::move(source))
{
    setObjectName(QStringLiteral("pairDistance"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(20, 12, 20, 12);
    line->addWidget(new QLabel(t(QStringLiteral("us.distance")), this), 1);
    value_ = new QLabel(this);
    value_->setObjectName(QStringLiteral("distanceValue"));
    value_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name(QColor::HexArgb)));
    line->addWidget(value_);
    if (src_.shares)
        connect(src_.shares, &im::LiveShares::changed, this, [this] { refresh(); });
    if (src_.fix)
        connect(src_.fix, &ObservableSignal::changed, this, [this] { refresh(); });
    refresh();
}

QString PairDistance::value() const
{
    return value_->text();
}

void PairDistance::refresh()
{
    const std::optional<api::LiveShare> share = src_.shares ? src_.shares->activeWith(userID_) : std::nullopt;
    const std::optional<QString> id = share ? std::optional<QString>(share->id) : std::nullopt;
    // known_ makes the first call count as a change even without a share. The old position is
    // dropped at once, so it can't be measured against a new share.
    if (!known_ || id != shareID_) {
        known_ = true;
        shareID_ = id;
        peer_.reset();
        if (id && src_.detail) {
            // The task is let go on purpose: a QCoro coroutine starts at once and runs on without
            // its Task.
            auto fetching = fetch(*id);
            Q_UNUSED(fetching);
        }
    }
    const std::optional<api::LiveFix> own = src_.fix ? src_.fix->value() : std::nullopt;
    QString text;
    if (share && peer_ && own)
        text = im::distanceText(im::distanceMeters(own->lat, own->lng, peer_->lat, peer_->lng));
    value_->setText(text.isEmpty() ? t(QStringLiteral("us.distanceOff")) : text);
}

QCoro::Task<> PairDistance::fetch(QString shareID)
{
    QPointer<PairDistance> self(this);
    try {
        auto asking = src_.detail(shareID);
        const api::LiveShareDetail detail = co_await std::move(asking);
        // The widget may be gone or the share replaced after the wait, so self is tested before
        // any member is read, and a late answer is dropped.
        if (!self || shareID_ != shareID)
            co_return;
        peer_ = detail.peer;
    } catch (const std::exception& e) {
        qWarning("pair distance: no share detail: %s", e.what());
        co_return;
    }
    refresh();
}

} // namespace kesh::ui::us
