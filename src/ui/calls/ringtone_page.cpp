/*
 * Builds the ringtone picker and stores the choice made in it. The constructor lays out an empty
 * list and starts load(), which waits for the preferences and then adds the rows with the current
 * tone checked. A tap goes through choose(), which moves the check mark at once, then saves the
 * tone and previews it. The page can be destroyed during any of these waits, so the coroutines
 * hold it by QPointer and test that before touching it again.
 */
#include "src/ui/calls/ringtone_page.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/calls/call_service.h"
#include "src/calls/ringer.h"
#include "src/calls/ringtones.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::calls {

using kesh::calls::RingtonePrefs;

namespace {

QLabel* hint(QWidget* parent, const QString& name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setContentsMargins(20, 10, 20, 10);
    QFont f = l->font();
    f.setPixelSize(13);
    l->setFont(f);
    // HexArgb keeps the colour's alpha, which the default name() would drop.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textSecondary.name(QColor::HexArgb)));
    return l;
}

} // namespace

ToneRow::ToneRow(QString toneID, const QString& label, QWidget* parent) : QAbstractButton(parent), tone_(std::move(toneID))
{
    // Reads tone_ because toneID has been moved from. The row with the empty id is named
    // "tone-default".
    setObjectName(QStringLiteral("tone-") + (tone_.isEmpty() ? QStringLiteral("default") : tone_));
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize ToneRow::sizeHint() const { return {320, 48}; }

void ToneRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tg& pal = tg(this);
    if (underMouse())
        p.fillRect(rect(), pal.sunken);
    p.setPen(pal.hairline);
    p.drawLine(20, height() - 1, width(), height() - 1);
    QFont f = font();
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(pal.textPrimary);
    // The 52 pixels kept free on the right hold the check mark, which spans from 37 to 23 pixels
    // before the edge.
    p.drawText(rect().adjusted(20, 0, -52, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (isChecked()) {
        QPen pen(pal.accent, 2.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF c(width() - 30, height() / 2.0);
        QPainterPath mark;
        mark.moveTo(c + QPointF(-7, 0));
        mark.lineTo(c + QPointF(-2, 5));
        mark.lineTo(c + QPointF(7, -5));
        p.drawPath(mark);
    }
}

RingtonePage::RingtonePage(std::optional<QString> userID, QWidget* parent)
    : RingtonePage(std::move(userID), kesh::calls::CallService::I(), kesh::calls::Ringer::I(), parent)
{
}

// The service and the ringer are kept by reference and must outlive the page; the destructor still
// uses the ringer.
RingtonePage::RingtonePage(std::optional<QString> userID, kesh::calls::CallService& service,
                           kesh::calls::Ringer& ringer, QWidget* parent)
    : QWidget(parent), userID_(std::move(userID)), service_(service), ringer_(ringer)
{
    setObjectName(QStringLiteral("ringtonePage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("call.ringtone.title")), this, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    // The stretch stays last, since load() inserts before it, and so keeps the rows at the top
    // when they don't fill the page.
    list_->addStretch(1);
    scroll->setWidget(content);
    col->addWidget(scroll, 1);
    // Comes last because a QCoro task starts running at the call: with preferences at hand, load()
    // may use list_ before the constructor returns.
    load();
}

RingtonePage::~RingtonePage()
{
    // The call itself starts the stop. The task is not awaited, as a destructor cannot wait.
    QCoro::Task<> stopping = ringer_.stop();
}

QCoro::Task<> RingtonePage::load()
{
    QPointer<RingtonePage> self(this);
    RingtonePrefs* prefs = co_await service_.prefs();
    if (!self)
        co_return;
    // An empty friend tone checks the first row, whose id is empty. A value that matches no row
    // leaves all unchecked, and selected() then returns nothing.
    const QString current = userID_ ? prefs->friendTone(*userID_) : prefs->global();
    auto* content = list_->parentWidget();
    // The running insert position. With a friend and three tones, the hint takes 0, the rows 1 to
    // 4 and the preview hint 5, ahead of the stretch.
    int at = 0;
    if (userID_) {
        list_->insertWidget(at++, hint(content, QStringLiteral("ringtoneFriendHint"), t(QStringLiteral("call.ringtone.friendHint"))));
        rows_ << new ToneRow(QString(), kesh::calls::toneLabel(QString()), content);
    }
    for (const QString& id : kesh::calls::toneIDs())
        rows_ << new ToneRow(id, kesh::calls::toneLabel(id), content);
    for (ToneRow* row : rows_) {
        row->setChecked(row->toneID() == current);
        list_->insertWidget(at++, row);
        connect(row, &QAbstractButton::clicked, this, [this, row] { choose(row->toneID()); });
    }
    list_->insertWidget(at, hint(content, QStringLiteral("ringtonePreviewHint"), t(QStringLiteral("call.ringtone.preview"))));
}

std::optional<QString> RingtonePage::selected() const
{
    for (const ToneRow* row : rows_)
        if (row->isChecked())
            return row->toneID();
    return std::nullopt;
}

void RingtonePage::choose(const QString& tone)
{
    // The rows share no button group, so this loop keeps a single one checked. It also checks a
    // chosen row again after a second tap, since a checkable button toggles itself off before it
    // emits clicked.
    for (ToneRow* row : rows_)
        row->setChecked(row->toneID() == tone);
    // The lambda captures nothing, because its closure is gone after this statement while the
    // coroutine may still be waiting; arguments are copied into the coroutine's frame. The choice
    // is saved before the preview starts, so a failing preview does not lose it.
    [](QPointer<RingtonePage> self, std::optional<QString> user, QString id) -> QCoro::Task<> {
        RingtonePrefs* prefs = co_await self->service_.prefs();
        if (!self)
            co_return;
        if (user)
            prefs->setFriend(*user, id);
        else
            prefs->setGlobal(id);
        // The empty id has no tone to play, so choosing it just ends a running preview.
        if (id.isEmpty())
            co_await self->ringer_.stop();
        else
            co_await self->ringer_.play(id, false);
    }(QPointer<RingtonePage>(this), userID_, tone);
}

} // namespace kesh::ui::calls
