/*
 * Shows a QR code for signing in and polls the server until another device confirms it. create()
 * fetches a token and link and moves the panel from loading to pending; a single-shot timer then
 * drives poll(), which may move it to scanned, hand a confirmed result to done_, or end in
 * expired, where a click calls create() again. setState() stores the state and refresh() derives
 * the visible parts from it. Replies are matched against token_, so one for a replaced code is
 * dropped.
 */
#include "src/ui/auth/qr_login.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <qrencode.h>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qr-code"));
}

// Encodes when the text changes and keeps the modules, so painting needs no new encoding. A width_
// of 0 means there is nothing to draw, which holds for empty text and for text the encoder
// rejects.
void QrCodeView::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    width_ = 0;
    cells_.clear();
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.isEmpty()) {
        // Version 0 lets libqrencode choose the smallest symbol that fits at level M. The final 1
        // keeps upper and lower case apart, which a link needs.
        if (QRcode* qr = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)) {
            width_ = qr->width;
            cells_.resize(size_t(width_) * size_t(width_));
            // A module byte carries several flags, and its lowest bit tells dark from light. The
            // values are copied because the library's buffer is freed right after.
            for (size_t i = 0; i < cells_.size(); ++i)
                cells_[i] = qr->data[i] & 1;
            QRcode_free(qr);
        }
    }
    update();
}

void QrCodeView::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    if (width_ == 0)
        return;
    QPainter p(this);
    p.setOpacity(opacity_);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const qreal side = std::min(width(), height());
    // The square code is centred in the widget: at 240 by 200 the side is 200 and x0 is 20. With
    // 25 modules a cell is 8 wide; other counts may give fractions.
    const qreal cell = side / width_;
    const qreal x0 = (width() - side) / 2;
    const qreal y0 = (height() - side) / 2;
    // Neighbouring dark modules of a row are one rectangle, so no seams show.
    for (int y = 0; y < width_; ++y) {
        int x = 0;
        while (x < width_) {
            if (!dark(x, y)) {
                ++x;
                continue;
            }
            // Dark modules at x 2, 3 and 4 with a cell of 8 become one rectangle starting 16 from
            // x0 and 24 wide.
            const int start = x;
            while (x < width_ && dark(x, y))
                ++x;
            p.drawRect(QRectF(x0 + start * cell, y0 + y * cell, (x - start) * cell, cell));
        }
    }
}

QString qrScannedTip(const QString& nickname)
{
    return t(QStringLiteral("components.qrLogin.scanned"),
             {{QStringLiteral("name"), nickname.isEmpty() ? t(QStringLiteral("components.qrLogin.other")) : nickname}});
}

namespace {

// The white card's square: the code, and the ring while the first code loads.
class QrSquare : public QWidget {
public:
    QrSquare(QrLogin* panel, QWidget* parent) : QWidget(parent), panel_(panel) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // When a code is being renewed the old link is still set, so the dimmed code is shown and
        // the ring stays away.
        if (panel_->state() != QrLogin::State::loading || !panel_->link().isEmpty())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tg(this).accent, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree. This starts at twelve o'clock and runs 270
        // degrees clockwise to nine o'clock, leaving the upper left quarter open.
        p.drawArc(QRectF(width() / 2.0 - 16, height() / 2.0 - 16, 32, 32), 90 * 16, -270 * 16);
    }

private:
    QrLogin* panel_;
};

} // namespace

// refresh() uses code_, expired_ and tip_, so all three must exist before it runs; create()
// follows and requests the first code.
QrLogin::QrLogin(AuthDeps::QrDone done, QWidget* parent) : QWidget(parent), done_(std::move(done))
{
    setObjectName(QStringLiteral("qr-login"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("qr-card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#qr-card { background: white; border-radius: 16px; border: 1px solid %1; }")
                            .arg(tg(this).hairline.name()));
    auto* cardLay = new QVBoxLayout(card);
    cardLay->setContentsMargins(16, 16, 16, 16);
    auto* square = new QrSquare(this, card);
    square->setFixedSize(kSide, kSide);
    code_ = new QrCodeView(square);
    code_->setGeometry(0, 0, kSide, kSide);
    // Created after code_ in the same parent, so it lies above the code and its whole area takes
    // the click.
    expired_ = new QPushButton(square);
    expired_->setObjectName(QStringLiteral("qr-refresh"));
    expired_->setGeometry(0, 0, kSide, kSide);
    expired_->setFlat(true);
    expired_->setCursor(Qt::PointingHandCursor);
    expired_->setText(t(QStringLiteral("components.qrLogin.expired1")) + QLatin1Char('\n') +
                      t(QStringLiteral("components.qrLogin.expired2")));
    expired_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                           " font-size: %2px; font-weight: 600; }")
                                .arg(tg(this).accent.name())
                                .arg(type::kLarge));
    cardLay->addWidget(square);
    col->addWidget(card, 0, Qt::AlignHCenter);
    tip_ = new QLabel(this);
    tip_->setObjectName(QStringLiteral("qr-tip"));
    tip_->setWordWrap(true);
    col->addWidget(tip_);
    connect(expired_, &QPushButton::clicked, this, [this] { create(); });
    refresh();
    create();
}

bool QrLogin::onTop() const
{
    return Navigator::isOnTop(this);
}

void QrLogin::setState(State s)
{
    state_ = s;
    refresh();
}

// Works purely from state_, link_ and nickname_, so set those first. The code has full strength
// while pending and is dimmed to 0.15 in the other states.
void QrLogin::refresh()
{
    code_->setText(link_);
    code_->setOpacity(state_ == State::pending ? 1.0 : 0.15);
    expired_->setVisible(state_ == State::expired);
    const Tg& c = tg(this);
    if (state_ == State::scanned) {
        tip_->setAlignment(Qt::AlignCenter);
        tip_->setStyleSheet(type::css(type::kBody) + QStringLiteral(" color: %1;").arg(c.accent.name()));
        tip_->setText(qrScannedTip(nickname_));
    } else {
        tip_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        tip_->setStyleSheet(type::css(type::kBody) + QStringLiteral(" color: %1;").arg(c.textSecondary.name()));
        // One row per step: the space falls between steps, a step's own lines
        // stay together and wrap under its text, not under its number.
        const QString row = QStringLiteral("<tr><td style='padding: 0 6px 10px 0'>%1.</td>"
                                           "<td style='padding-bottom: 10px'>%2</td></tr>");
        QString rows;
        const QString steps[] = {t(QStringLiteral("components.qrLogin.step1")),
                                 t(QStringLiteral("components.qrLogin.step2")),
                                 t(QStringLiteral("components.qrLogin.step3"))};
        // The label reads this as rich text, so the translated steps are escaped. The first arg()
        // fills the number, 1 to 3, and the second fills the text.
        for (int i = 0; i < 3; ++i)
            rows += row.arg(i + 1).arg(steps[i].toHtmlEscaped());
        tip_->setText(QStringLiteral("<table cellspacing='0' cellpadding='0'>%1</table>").arg(rows));
    }
    update();
}

// Stops the timer so the old code is not polled while a new one is requested. A failure ends in
// expired, which offers the refresh button as the way to try again.
QCoro::Task<> QrLogin::create()
{
    if (timer_)
        timer_->stop();
    setState(State::loading);  // the old code stays, dimmed
    auto guard = ViewGuard(this);
    try {
        auto creating = authDeps().qrCreate();
        const api::QrCreated created = co_await std::move(creating);
        if (!guard)
            co_return;
        // Token and link change before the state does: setState() draws the new link, and a poll
        // still waiting on the old token no longer matches.
        token_ = created.token;
        link_ = created.url;
        setState(State::pending);
        schedule();
    } catch (const std::exception& e) {
        if (!guard)
            co_return;
        toast(this, errText(e));
        setState(State::expired);
    }
}

// One timer is reused. Being single-shot, it fires again only after a poll has finished and called
// this, so a slow reply does not pile up requests.
void QrLogin::schedule()
{
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setInterval(kPollMs);
        connect(timer_, &QTimer::timeout, this, [this] { poll(); });
    }
    timer_->start();
}

QCoro::Task<> QrLogin::poll()
{
    if (timer_)
        timer_->stop();
    // Loading and expired have no code to ask about, so polling ends here until create() schedules
    // it again.
    if (state_ != State::pending && state_ != State::scanned)
        co_return;
    // Covered by another page: no request, look again later.
    if (!onTop()) {
        schedule();
        co_return;
    }
    auto guard = ViewGuard(this);
    // A copy, because create() may replace token_ during the await. If A was asked about and the
    // panel now holds B, the answer for A is dropped below.
    const QString token = token_;
    std::optional<api::QrPoll> reply;
    try {
        auto polling = authDeps().qrPoll(token);
        reply = co_await std::move(polling);
    } catch (const std::exception&) {
        // A failed poll is tried again at the next tick.
    }
    // No new tick is scheduled here: the panel is gone, or create() has taken over and schedules
    // its own polling.
    if (!guard || token != token_ || state_ == State::loading)
        co_return;
    if (reply && reply->confirmed()) {
        api::AuthResult result;
        result.userID = reply->userID;
        result.imToken = reply->imToken;
        result.chatToken = reply->chatToken;
        // The local copy lives in this coroutine's frame, so the callable and its captures outlast
        // the panel if finishing the sign-in deletes it.
        AuthDeps::QrDone done = done_;
        auto finishing = done(result, reply->nickname);
        co_await std::move(finishing);
        // If the panel is still there afterwards, it stops polling and offers a new code.
        if (guard)
            setState(State::expired);
        co_return;
    }
    if (reply && reply->status == QLatin1String("expired")) {
        setState(State::expired);
        co_return;
    }
    if (reply && reply->status == QLatin1String("scanned")) {
        // Set before the state, since refresh() puts the name into the tip. Polling goes on,
        // because the scan still has to be confirmed.
        nickname_ = reply->nickname;
        setState(State::scanned);
    }
    // Also reached after a failed request or an unchanged status, so a brief network loss does not
    // end the sign-in.
    schedule();
}

} // namespace kesh::ui

#include "moc_qr_login.cpp"
