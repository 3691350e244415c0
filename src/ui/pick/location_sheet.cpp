/*
 * Asks the position service for the device's location, shows how that goes, and closes with either
 * a place or a live-share length. locate() walks through service, permission and position, then
 * stores a fix in position_ or a text key in message_; refresh() derives the mark, the status text
 * and the buttons from those two. send() and the duration buttons close the sheet with a
 * LocationPick, which showLocationSheet() unwraps for its caller. Because locate() can outlast the
 * sheet, it checks after each wait that the sheet still exists and is open.
 */
#include "src/ui/pick/location_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/live/live_texts.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"

namespace kesh::ui::pick {

using kesh::geo::GeoError;
using kesh::geo::GeoFix;
using kesh::geo::GeoPermission;
using kesh::geo::GeoReading;

namespace {

constexpr int kPositionLimitMs = 15000;
// Read with fromRgba(), so the top byte is the alpha and FF keeps the colour opaque.
constexpr QRgb kFoundColor = 0xFFE0453A;

// Writes the fewest digits that read back as the same number: 12.5 stays "12.5", without padding
// zeros.
QString shortest(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

QLabel* mutedText(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(12);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textMuted.name()));
    return l;
}

// The round location mark: red once the position is known.
class LocationMark : public QWidget {
public:
    explicit LocationMark(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("location-mark"));
        setFixedSize(64, 64);
    }
    void setFound(bool found)
    {
        found_ = found;
        // update() only queues a repaint, so several calls in a row lead to one paint.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = found_ ? QColor::fromRgba(kFoundColor) : tg(this).fillRaised;
        const QColor glyph = found_ ? QColor(Qt::white) : tg(this).textMuted;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(4, 4, 56, 56));
        // A map pin: a round head narrowing to a point, with a hole.
        QPainterPath pin;
        const QPointF c(32, 27);
        // The outline starts at the tip (32, 45), curves up the left side to (22, 27), runs
        // clockwise over the top of a circle of radius 10 to (42, 27), and curves back down to the
        // tip.
        pin.moveTo(32, 45);
        pin.cubicTo(25, 37, 22, 33, 22, 27);
        pin.arcTo(QRectF(22, 17, 20, 20), 180, -180);
        pin.cubicTo(42, 33, 39, 37, 32, 45);
        pin.addEllipse(c, 4, 4);
        // With the odd-even rule the inner circle counts as outside the shape, so the disc's
        // colour shows through it as the hole.
        pin.setFillRule(Qt::OddEvenFill);
        p.setBrush(glyph);
        p.drawPath(pin);
    }

private:
    bool found_ = false;
};

// Scrolls its content when the window is too low for it.
class SheetScroll : public QScrollArea {
public:
    explicit SheetScroll(QWidget* content, QWidget* parent) : QScrollArea(parent)
    {
        // The scroll area becomes the owner of the content, which is created without a parent.
        setWidget(content);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        // This has to follow setWidget(), which switches the content's background filling on.
        content->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    }
    QSize sizeHint() const override
    {
        QSize hint = widget()->sizeHint();
        // The height offered is the content's own, capped by the room in the host window: a 700
        // pixel window allows 560, and one of 280 still allows the floor of 160. Without a host
        // the cap is 640.
        int room = 640;
        if (const QWidget* host = window()->parentWidget())
            room = qMax(160, host->window()->height() - 140);
        return QSize(hint.width(), qMin(hint.height(), room));
    }
};

} // namespace

// Going through text rounds in decimal: 52.52000659 becomes 52.520007. Both conversions use the C
// locale, so the user's decimal separator plays no part. The sixth decimal is about 11 centimetres
// of latitude.
double roundCoordinate(double value) { return QString::number(value, 'f', 6).toDouble(); }

const QList<int>& liveDurations()
{
    // A static list, so the returned reference stays valid for callers.
    static const QList<int> minutes = {15, 60, 480, 0};
    return minutes;
}

LocationSheet::LocationSheet(QWidget* parent, bool allowLive, std::shared_ptr<kesh::geo::Geolocation> geo)
    : ModalDialog(parent, Kind::Sheet), geo_(std::move(geo))
{
    setObjectName(QStringLiteral("location-sheet"));
    setMinimumWidth(480);
    // Set however the dialog ends, since the object may still exist after closing while locate()
    // is waiting for an answer.
    connect(this, &QDialog::finished, this, [this] { closed_ = true; });
    body()->setContentsMargins(16, 10, 16, 14);

    auto* header = new QHBoxLayout;
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), card());
    cancel->setObjectName(QStringLiteral("location-cancel"));
    cancel->setProperty("kind", kTextButton);
    // Push buttons in a dialog are auto-default, so without this Enter in one of the text fields
    // could press Cancel or another button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    auto* title = new QLabel(t(QStringLiteral("components.locationSheet.title")), card());
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPixelSize(17);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    send_ = new QPushButton(t(QStringLiteral("common.send")), card());
    send_->setObjectName(QStringLiteral("location-send"));
    send_->setProperty("kind", kFilledButton);
    send_->setAutoDefault(false);
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    header->addWidget(cancel);
    header->addWidget(title, 1);
    header->addWidget(send_);
    body()->addLayout(header);

    auto* content = new QWidget;
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 6, 0, 0);
    v->setSpacing(10);
    auto* mark = new LocationMark(content);
    // Held as a plain QWidget because the mark's class is local to this unit; refresh() casts it
    // back, so nothing but a LocationMark may be stored here.
    mark_ = mark;
    v->addWidget(mark, 0, Qt::AlignHCenter);
    status_ = new QLabel(content);
    status_->setObjectName(QStringLiteral("location-status"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(status_);
    retry_ = new QPushButton(t(QStringLiteral("common.retry")), content);
    retry_->setObjectName(QStringLiteral("location-retry"));
    retry_->setProperty("kind", kOutlinedButton);
    retry_->setAutoDefault(false);
    // The returned task is dropped, but the coroutine runs on by itself. locate() hides this
    // button as it starts, so a second press cannot begin an overlapping search.
    connect(retry_, &QPushButton::clicked, this, [this] { locate(); });
    v->addWidget(retry_, 0, Qt::AlignHCenter);

    name_ = new QLineEdit(content);
    name_->setObjectName(QStringLiteral("location-name"));
    name_->setPlaceholderText(t(QStringLiteral("components.locationSheet.namePlaceholder")));
    name_->setMaxLength(40);
    v->addWidget(name_);
    address_ = new QLineEdit(content);
    address_->setObjectName(QStringLiteral("location-address"));
    address_->setPlaceholderText(t(QStringLiteral("components.locationSheet.addressPlaceholder")));
    address_->setMaxLength(80);
    v->addWidget(address_);
    v->addWidget(mutedText(t(QStringLiteral("components.locationSheet.foot")), content));

    if (allowLive) {
        auto* heading = new QLabel(t(QStringLiteral("live.start")), content);
        heading->setObjectName(QStringLiteral("location-live-heading"));
        QFont hf = heading->font();
        hf.setPixelSize(15);
        hf.setWeight(QFont::DemiBold);
        heading->setFont(hf);
        v->addSpacing(6);
        v->addWidget(heading);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (int minutes : liveDurations()) {
            auto* b = new QPushButton(kesh::im::durationText(minutes), content);
            b->setObjectName(QStringLiteral("live-duration-%1").arg(minutes));
            b->setProperty("kind", kOutlinedButton);
            b->setAutoDefault(false);
            // These buttons need no position: they work while the search is still running or after
            // it failed. An int in the pick marks a live share, a Place marks a single location.
            connect(b, &QPushButton::clicked, this,
                    [this, minutes] { closeWith(QVariant::fromValue(LocationPick{minutes})); });
            row->addWidget(b, 1);
        }
        v->addLayout(row);
        v->addWidget(mutedText(t(QStringLiteral("live.startFoot")), content));
    }
    v->addStretch(1);
    body()->addWidget(new SheetScroll(content, card()), 1);
    // Comes last because it uses the mark, the label and both buttons, which must exist by now.
    refresh();
}

void LocationSheet::showEvent(QShowEvent* e)
{
    ModalDialog::showEvent(e);
    // The height it needs, up to its window's (a plain fit stops at a part of the screen).
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host)
        return;
    const QRect g = host->geometry();
    const int h = qMin(sizeHint().height(), g.height());
    // bottom() is the last row inside the rectangle, hence the + 1. For a host from 100 to 799 and
    // a height of 400, the sheet starts at 400 and ends on row 799.
    setGeometry(x(), g.bottom() - h + 1, width(), h);
}

// Shows one of three states: a fix, a failure when message_ is set, or a search in progress when
// both are empty. Call it after every change to either member.
void LocationSheet::refresh()
{
    static_cast<LocationMark*>(mark_)->setFound(position_.has_value());
    send_->setEnabled(position_.has_value());
    retry_->setVisible(!position_ && !message_.isEmpty());
    if (position_) {
        // The coordinates are rounded as in send(), so the user sees the numbers that will be
        // sent.
        const TArgs args{{QStringLiteral("lat"), shortest(roundCoordinate(position_->latitude))},
                         {QStringLiteral("lng"), shortest(roundCoordinate(position_->longitude))},
                         {QStringLiteral("acc"), QString::number(qRound64(position_->accuracy))}};
        status_->setText(t(QStringLiteral("components.locationSheet.got")) + QLatin1Char('\n') +
                         t(QStringLiteral("components.locationSheet.accuracy"), args));
    } else if (!message_.isEmpty()) {
        status_->setText(t(message_));
    } else {
        status_->setText(t(QStringLiteral("components.locationSheet.locating")));
    }
}

QCoro::Task<> LocationSheet::locate()
{
    // Goes null if the sheet is destroyed during a wait. It must be tested before closed_, which
    // is itself a member of the sheet.
    QPointer<LocationSheet> self(this);
    message_.clear();
    refresh();
    // A local copy keeps the service alive for the whole run, even if the sheet and its own
    // reference go away.
    std::shared_ptr<kesh::geo::Geolocation> geo = geo_;
    // Results are gathered in locals and stored together at the end, so the sheet never shows a
    // half-finished outcome.
    std::optional<GeoFix> fix;
    QString message;
    try {
        // A missing service takes the same path as a service that throws, ending in the general
        // failure text.
        if (!geo)
            throw std::runtime_error("no position service");
        auto enabled = geo->serviceEnabled();
        const bool on = co_await std::move(enabled);
        if (!self || closed_)
            co_return;
        if (!on) {
            message = QStringLiteral("app.chat.locationSheet.serviceOff");
        } else {
            auto reading = geo->permission();
            GeoPermission permission = co_await std::move(reading);
            if (!self || closed_)
                co_return;
            // Only Denied leads to a request to the user. Any other answer short of Granted goes
            // straight to the no-permission message.
            if (permission == GeoPermission::Denied) {
                auto asking = geo->requestPermission();
                permission = co_await std::move(asking);
                if (!self || closed_)
                    co_return;
            }
            if (permission != GeoPermission::Granted) {
                message = QStringLiteral("components.locationSheet.noPermission");
            } else {
                auto locating = geo->currentPosition(kPositionLimitMs);
                const GeoReading got = co_await std::move(locating);
                if (!self || closed_)
                    co_return;
                fix = got.fix;
                // Two errors have their own text; every other reason for having no fix falls to
                // the general one.
                if (!fix)
                    message = got.error == GeoError::ServiceOff     ? QStringLiteral("app.chat.locationSheet.serviceOff")
                              : got.error == GeoError::AccessDenied ? QStringLiteral("components.locationSheet.noPermission")
                                                                    : QStringLiteral("components.locationSheet.failed");
            }
        }
    } catch (const std::exception&) {
        message = QStringLiteral("components.locationSheet.failed");
    }
    // Needed again here, because an exception skips the checks inside the try block.
    if (!self || closed_)
        co_return;
    // A failed run stores an empty fix, so exactly one of position_ and message_ is filled once a
    // search completes.
    position_ = fix;
    message_ = message;
    refresh();
}

void LocationSheet::send()
{
    // Guards the dereferences below, in addition to the button being disabled without a fix.
    if (!position_)
        return;
    kesh::im::msg::Place place;
    place.name = name_->text().trimmed();
    // A name of only spaces is empty after trimming and gets the default text too; the address may
    // stay empty.
    if (place.name.isEmpty())
        place.name = t(QStringLiteral("components.locationSheet.myPlace"));
    place.address = address_->text().trimmed();
    place.latitude = roundCoordinate(position_->latitude);
    place.longitude = roundCoordinate(position_->longitude);
    closeWith(QVariant::fromValue(LocationPick{place}));
}

QCoro::Task<std::optional<LocationPick>> showLocationSheet(QWidget* context, bool allowLive)
{
    if (!context)
        co_return std::nullopt;
    auto* sheet = new LocationSheet(context->window(), allowLive, kesh::geo::geolocation());
    // The search starts before the dialog is run, and its task is dropped because the result
    // reaches the user through refresh().
    sheet->locate();
    auto running = sheet->run();
    const std::optional<QVariant> value = co_await std::move(running);
    // Dismissing the sheet leaves no value, or one that holds no pick; both count as nothing
    // chosen.
    if (!value || !value->canConvert<LocationPick>())
        co_return std::nullopt;
    co_return value->value<LocationPick>();
}

} // namespace kesh::ui::pick

#include "moc_location_sheet.cpp"
