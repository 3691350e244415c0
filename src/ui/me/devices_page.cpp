/*
 * Lists the devices signed in to the account and lets the user sign out one of them or all the
 * others. load() asks for the list, keeps it in devices_ and calls rebuild(), which shows the
 * spinner while loading_ is set and otherwise lays the rows anew. A click on a row runs signOut()
 * or signOutOthers(): both ask first, send the request and then load() again, so the rows come
 * from a fresh answer. The requests go through deps_, and the page's coroutines test a QPointer
 * after waiting, since the page may be gone.
 */
#include "src/ui/me/devices_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/session/session_store.h"
#include "src/theme/tg.h"
#include "src/ui/me/account_rows.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"
#include "src/theme/type_scale.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui {
namespace {

// This client's platform as the device list names it.
const QString kOwnPlatform = QStringLiteral("Linux");

// Drawn on a transparent square of 48 by 48, centred on x = 24. The screen ends at y = 9 + 23 =
// 32, where the stand begins; the other shape spans y = 5 to 43, so its short line at 37 lies just
// inside the lower edge.
QIcon deviceIcon(bool computer, const QColor& color)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 3.5);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (computer) {
        p.drawRoundedRect(QRectF(7, 9, 34, 23), 3, 3); // screen
        p.drawLine(QPointF(18, 39), QPointF(30, 39));  // foot
        p.drawLine(QPointF(24, 32), QPointF(24, 39));
    } else {
        p.drawRoundedRect(QRectF(14, 5, 20, 38), 4, 4);
        p.drawLine(QPointF(21, 37), QPointF(27, 37));
    }
    return QIcon(pixmap);
}

QIcon signOutIcon(const QColor& color)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(22, 8), QPointF(9, 8), QPointF(9, 40), QPointF(22, 40)}));
    p.drawLine(QPointF(18, 24), QPointF(40, 24));
    p.drawPolyline(QPolygonF({QPointF(32, 16), QPointF(40, 24), QPointF(32, 32)}));
    return QIcon(pixmap);
}

// A device row: no chevron; its right end (and with redTitle its title) in the danger colour.
MeRow* deviceRow(MeRow* row, bool redTitle)
{
    const QString red = QStringLiteral("color: %1;").arg(tg(row).negative.name());
    row->valueLabel()->setStyleSheet(red);
    // setStyleSheet() replaces the label's whole sheet, so the title's type style is given again
    // together with the colour.
    if (redTitle)
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("title")))
            label->setStyleSheet(type::css(type::kBody) + QLatin1Char(' ') + red);
    if (auto* chevron = row->findChild<QLabel*>(QStringLiteral("chevron")))
        chevron->hide();
    return row;
}

// The parameter is taken by value, so the coroutine keeps its own copy across the wait. An error
// is not caught here but reaches load() through the task.
QCoro::Task<QList<api::DeviceInfo>> bizDevices(QString current)
{
    auto asking = im::Im::I().biz().account().devices(std::move(current));
    co_return co_await std::move(asking);
}

QCoro::Task<> bizLogout(QString deviceID, QString current)
{
    auto asking = im::Im::I().biz().account().logoutDevice(std::move(deviceID), std::move(current));
    co_await std::move(asking);
}

QCoro::Task<> bizLogoutOthers(QString current)
{
    auto asking = im::Im::I().biz().account().logoutOtherDevices(std::move(current));
    co_await std::move(asking);
}

QString ownDeviceID()
{
    SessionStore* store = im::Im::I().store();
    return store ? store->deviceID() : QString();
}

} // namespace

QString deviceLastLoginText(const std::optional<QDateTime>& lastLogin, const QDateTime& now)
{
    // A missing or invalid time gives an empty text, which the caller then places in the row's
    // last-login line.
    if (!lastLogin || !lastLogin->isValid())
        return {};
    const QDateTime local = lastLogin->toLocalTime();
    // Calendar days, so that yesterday evening never reads as today.
    const qint64 days = local.date().daysTo(now.toLocalTime().date());
    // A login at 23:50 seen at 00:10 gives 1 and reads as a day ago, though 20 minutes have
    // passed. A time ahead of the clock by a day or more gives a negative count and is shown as
    // today with its hour.
    if (days <= 0)
        return t(QStringLiteral("devices.today"), {{"time", local.toString(QStringLiteral("HH:mm"))}});
    // 1 to 6 days are counted; from 7 on the date is written without leading zeros, so the fifth
    // of March ends in 3/5.
    if (days < 7)
        return t(QStringLiteral("devices.daysAgo"), {{"n", days}});
    const QDate d = local.date();
    return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month()).arg(d.day());
}

DevicesPage::DevicesPage(QWidget* parent) : DevicesPage(Deps(), parent) {}

DevicesPage::DevicesPage(Deps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("devices"));
    // Empty functions are replaced before the constructor calls load() at its end, so the rest of
    // the class calls deps_ without tests.
    if (!deps_.devices)
        deps_.devices = &bizDevices;
    if (!deps_.logout)
        deps_.logout = &bizLogout;
    if (!deps_.logoutOthers)
        deps_.logoutOthers = &bizLogoutOthers;
    if (!deps_.deviceID)
        deps_.deviceID = &ownDeviceID;
    if (!deps_.now)
        deps_.now = [] { return QDateTime::currentDateTime(); };

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new PageHeader(t(QStringLiteral("devices.title")), this);
    // The desktop form of pulling the list down: a reload button and F5.
    auto* reload = new BarButton(QString(), [this] {
        auto loading = load();
        Q_UNUSED(loading);
    }, this);
    reload->setIcon(lineIcon(QStringLiteral("refresh"), tg(this).textPrimary, 20));
    reload->setIconSize(QSize(20, 20));
    reload->setAccessibleName(t(QStringLiteral("common.retry")));
    reload->setObjectName(QStringLiteral("devices-reload"));
    reload->setToolTip(t(QStringLiteral("common.retry")));
    bar->addAction(reload);
    col->addWidget(bar);

    auto* progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    spinner_ = new QWidget(this);
    auto* centre = new QVBoxLayout(spinner_);
    centre->addWidget(progress, 0, Qt::AlignCenter);
    // spinner_ and scroll_ share the column with the same stretch. rebuild() shows one and hides
    // the other, and a hidden widget takes no room in the layout, so the visible one fills the
    // space.
    col->addWidget(spinner_, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll_);
    rows_ = new QVBoxLayout(content_);
    rows_->setContentsMargins(0, 0, 0, 16);
    rows_->setSpacing(0);
    scroll_->setWidget(content_);
    // The rows stand on the page's own colour in both themes (setWidget turned filling on).
    scroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    col->addWidget(scroll_, 1);

    rebuild();
    auto loading = load();
    Q_UNUSED(loading);
}

QCoro::Task<> DevicesPage::load()
{
    QPointer<DevicesPage> self(this);
    loading_ = true;
    // Brings up the spinner before the request starts; the old rows stay untouched, hidden with
    // scroll_, until the second rebuild().
    rebuild();
    auto asking = deps_.devices(deps_.deviceID());
    // A failed request leaves devices_ as it was, so the rows shown before come back along with
    // the toast. Success and failure meet below, where loading_ is cleared.
    try {
        QList<api::DeviceInfo> list = co_await std::move(asking);
        if (self)
            devices_ = std::move(list);
    } catch (const std::exception& e) {
        if (self)
            toast(this, t(QStringLiteral("devices.loadFailed"), {{"err", errText(e)}}));
    }
    if (!self)
        co_return;
    loading_ = false;
    rebuild();
}

void DevicesPage::rebuild()
{
    spinner_->setVisible(loading_);
    scroll_->setVisible(!loading_);
    if (loading_)
        return;
    QWidget* content = content_;
    // The widgets remain children of content until deleteLater() takes effect, so they are hidden
    // at once to keep them from showing among the new rows. The stretch at the end has no widget,
    // and just its item is deleted.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Tg& c = tg(this);
    rows_->addWidget(new SectionHeader(t(QStringLiteral("devices.thisDevice")), content));
    // Built from kOwnPlatform and not from devices_, so this row is there even when the list is
    // empty or failed to load. It has no action, hence the plain arrow cursor.
    auto* own = new MeRow(deviceIcon(true, c.accent), devicePlatformName(kOwnPlatform), {}, content);
    own->setObjectName(QStringLiteral("device-this"));
    own->setSubtitle(t(QStringLiteral("devices.current")));
    own->setCursor(Qt::ArrowCursor);
    deviceRow(own, false);
    rows_->addWidget(own);

    // The entry marked as current is left out, as the row above stands for it. With no entries
    // left, the sign-out-all row and the heading after it are left out too.
    QList<api::DeviceInfo> others;
    for (const api::DeviceInfo& d : devices_)
        if (!d.current)
            others.append(d);
    if (!others.isEmpty()) {
        auto* all = new MeRow(signOutIcon(c.negative), t(QStringLiteral("devices.kickAllRow")), [this] {
            auto running = signOutOthers();
            Q_UNUSED(running);
        }, content);
        all->setObjectName(QStringLiteral("device-kick-all"));
        rows_->addWidget(deviceRow(all, true));
        rows_->addWidget(new SectionHeader(t(QStringLiteral("devices.others")), content));
    }
    // Read once, so that the rows count their days from the same moment, even around midnight.
    const QDateTime now = deps_.now();
    for (const api::DeviceInfo& d : others) {
        // The action holds a copy of d, so it stays valid when a later load() replaces devices_.
        auto* row = new MeRow(deviceIcon(deviceIsComputer(d.platform), c.accent),
                              devicePlatformName(d.platform), [this, d] {
                                  auto running = signOut(d);
                                  Q_UNUSED(running);
                              }, content);
        row->setObjectName(QStringLiteral("device-") + d.deviceID);
        row->setSubtitle(d.online ? t(QStringLiteral("devices.online"))
                                  : t(QStringLiteral("devices.lastLogin"), {{"when", deviceLastLoginText(d.lastLogin, now)}}));
        row->setValue(t(QStringLiteral("devices.kickBtn")));
        rows_->addWidget(deviceRow(row, false));
    }
    auto* foot = new QLabel(t(QStringLiteral("devices.foot")), content);
    foot->setObjectName(QStringLiteral("devices-foot"));
    foot->setWordWrap(true);
    foot->setContentsMargins(16, 12, 16, 0);
    foot->setStyleSheet(QStringLiteral("color: %1; %2").arg(c.textMuted.name(), type::css(type::kSmall)));
    rows_->addWidget(foot);
    rows_->addStretch(1);
}

// The device is a copy in the coroutine's own frame: the row it came from can be deleted by a
// reload while the dialog is open.
QCoro::Task<> DevicesPage::signOut(api::DeviceInfo device)
{
    QPointer<DevicesPage> self(this);
    const QString name = devicePlatformName(device.platform);
    ConfirmOptions options;
    options.body = t(QStringLiteral("devices.kickMsg"), {{"name", name}});
    options.ok = t(QStringLiteral("devices.kickBtn"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("devices.kickTitle")), options);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    auto sending = deps_.logout(device.deviceID, deps_.deviceID());
    try {
        co_await std::move(sending);
    } catch (const std::exception& e) {
        if (self)
            toast(this, t(QStringLiteral("devices.opFailed"), {{"err", errText(e)}}));
        // A failure ends here without a reload, and the list stays as shown.
        co_return;
    }
    if (!self)
        co_return;
    toast(this, t(QStringLiteral("devices.kicked")));
    auto reloading = load();
    // Nothing uses the page after this wait, so self is not tested again.
    co_await std::move(reloading);
}

QCoro::Task<> DevicesPage::signOutOthers()
{
    QPointer<DevicesPage> self(this);
    ConfirmOptions options;
    options.body = t(QStringLiteral("devices.kickAllMsg"));
    options.ok = t(QStringLiteral("devices.kickAllBtn"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("devices.kickAllTitle")), options);
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    // The rows on screen are not sent: the request carries just this device's ID.
    auto sending = deps_.logoutOthers(deps_.deviceID());
    try {
        co_await std::move(sending);
    } catch (const std::exception& e) {
        if (self)
            toast(this, t(QStringLiteral("devices.opFailed"), {{"err", errText(e)}}));
        co_return;
    }
    if (!self)
        co_return;
    toast(this, t(QStringLiteral("devices.othersKicked")));
    auto reloading = load();
    co_await std::move(reloading);
}

void DevicesPage::keyPressEvent(QKeyEvent* e)
{
    // Returning without the base class uses up F5. Other keys go to the base class, which leaves
    // them to the parent widgets.
    if (e->key() == Qt::Key_F5) {
        auto loading = load();
        Q_UNUSED(loading);
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace kesh::ui

#include "moc_devices_page.cpp"
