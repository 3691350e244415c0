/*
 * Lets a signed-in user approve or refuse another device's QR sign-in. The constructor draws a
 * waiting state and starts report(), whose answer lands in either scanned_ or error_; rebuild()
 * then swaps the part below the icon to match. From the question, confirm() and cancel() act on
 * the same token_, and both end by leaving the page unless confirming fails. Each coroutine holds
 * a ViewGuard, since the page can vanish during an await.
 */
#include "src/ui/auth/qr_confirm_page.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/auth/auth_deps.h"
#include "src/ui/auth/auth_elements.h"
#include "src/ui/auth/device_platform.h"
#include "src/ui/auth/replace_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui {

namespace {

// A desktop computer outline in the accent colour.
class DesktopMark : public QWidget {
public:
    explicit DesktopMark(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

protected:
    // The shapes are placed for the fixed 72 by 72 size. The screen spans x from 6 to 66, so the
    // 5-wide pen, reaching 2.5 beyond the outline, is not clipped at the edges.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tg(this).accent, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawRoundedRect(QRectF(6, 10, 60, 40), 5, 5);
        p.drawLine(QPointF(36, 50), QPointF(36, 60));
        p.drawLine(QPointF(22, 62), QPointF(50, 62));
    }
};

QLabel* bigLine(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(type::font(l->font(), type::kHeadline, QFont::DemiBold));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

QLabel* mutedLine(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textSecondary.name()));
    return l;
}

} // namespace

// The order matters: rebuild() inserts at index 3, so the three items above it must already be in
// the column, and the stretch is added afterwards to stay below the state widget.
QrConfirmPage::QrConfirmPage(QString token, std::function<QWidget*()> devicesPage, QWidget* parent)
    : QWidget(parent), token_(std::move(token)), devicesPage_(std::move(devicesPage))
{
    setObjectName(QStringLiteral("qr-confirm-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(t(QStringLiteral("qrConfirm.title")), this);
    outer->addWidget(scaffold);
    column_ = scaffold->body();
    column_->addSpacing(24);
    column_->addWidget(new DesktopMark(this), 0, Qt::AlignHCenter);
    column_->addSpacing(16);
    rebuild();
    column_->addStretch(1);
    // Comes last because a QCoro task starts running at once, and report() may call rebuild(),
    // which needs the finished column. Dropping the returned task does not stop it.
    report();
}

// Runs once per page. Success fills scanned_, failure fills error_, and a single rebuild() shows
// whichever was set.
QCoro::Task<> QrConfirmPage::report()
{
    auto guard = ViewGuard(this);
    try {
        auto scanning = authDeps().qrScan(token_);
        const api::QrScanned answer = co_await std::move(scanning);
        if (!guard)
            co_return;
        scanned_ = answer;
    } catch (const std::exception& e) {
        if (!guard)
            co_return;
        error_ = errText(e);
    }
    rebuild();
}

// Builds a fresh state widget instead of editing the old one. An error wins over everything else,
// then a missing answer shows the reading line, and otherwise the question appears.
void QrConfirmPage::rebuild()
{
    QWidget* old = state_;
    state_ = new QWidget(this);
    auto* col = new QVBoxLayout(state_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // Both buttons are children of the old state widget, which is about to be deleted. Clearing
    // them keeps setBusy() from using dangling pointers in states that have no such buttons.
    confirmButton_ = nullptr;
    cancelButton_ = nullptr;
    if (!error_.isEmpty()) {
        col->addWidget(bigLine(t(QStringLiteral("qrConfirm.cannot")), state_));
        col->addWidget(mutedLine(error_, QStringLiteral("qr-error"), state_));
        col->addSpacing(12);
        auto* back = new PrimaryButton(t(QStringLiteral("common.back")), [this] {
            if (auto* nav = Navigator::of(this))
                nav->pop();
        }, state_);
        back->setObjectName(QStringLiteral("back-button"));
        col->addWidget(back);
    } else if (!scanned_) {
        col->addWidget(mutedLine(t(QStringLiteral("qrConfirm.reading")), QStringLiteral("qr-reading"), state_));
    } else {
        // The asking device's kind by the name the devices page gives it.
        const QString platform = devicePlatformName(scanned_->platform);
        auto* ask = bigLine(t(QStringLiteral("qrConfirm.ask"), {{QStringLiteral("platform"), platform}}), state_);
        ask->setObjectName(QStringLiteral("qr-ask"));
        col->addWidget(ask);
        col->addWidget(
            mutedLine(t(QStringLiteral("qrConfirm.from"), {{QStringLiteral("ip"), scanned_->ip}}), QStringLiteral("qr-from"), state_));
        auto* warn = new QLabel(t(QStringLiteral("qrConfirm.warn")), state_);
        warn->setObjectName(QStringLiteral("qr-warn"));
        warn->setWordWrap(true);
        const QColor tint = tg(this).negative;  // at a tenth of its strength
        // The alpha here runs to 255, so 26 gives 26 / 255, about 0.10. The text uses the same
        // colour at full strength.
        warn->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 26); color: %4; border-radius: 10px;"
                                           " padding: 12px;")
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue())
                                .arg(tg(this).negative.name()));
        col->addWidget(warn);
        col->addSpacing(12);
        confirmButton_ = new PrimaryButton(t(QStringLiteral("qrConfirm.confirm")), [this] { confirm(); }, state_);
        confirmButton_->setObjectName(QStringLiteral("confirm"));
        col->addWidget(confirmButton_);
        auto* cancelButton = authTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancel"), state_);
        connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
        cancelButton_ = cancelButton;
        col->addWidget(cancelButton, 0, Qt::AlignHCenter);
    }
    // Right after the icon: the column holds spacing, icon, spacing, then this.
    column_->insertWidget(3, state_);
    // Null on the first call. Deletion waits for the event loop, so the old state is hidden at
    // once; otherwise both would show in the column until then.
    if (old) {
        old->hide();
        old->deleteLater();
    }
    // Freshly made buttons know nothing of a running request, so the current flag is applied to
    // them.
    setBusy(busy_);
}

// Also remembers the flag while no buttons exist. Disabling cancel during a confirmation keeps the
// user from refusing a sign-in that is just being approved.
void QrConfirmPage::setBusy(bool on)
{
    busy_ = on;
    if (confirmButton_)
        confirmButton_->setBusy(on);
    if (cancelButton_)
        cancelButton_->setEnabled(!on);
}

QCoro::Task<> QrConfirmPage::confirm()
{
    if (busy_)
        co_return;
    // Set before the first await, so another click returns at the test above instead of confirming
    // twice.
    setBusy(true);
    auto guard = ViewGuard(this);
    try {
        auto confirming = authDeps().qrConfirm(token_);
        co_await std::move(confirming);
        if (!guard)
            co_return;
        toast(this, t(QStringLiteral("qrConfirm.signedIn")));
        // Done before the page is replaced or popped, because this path returns without reaching
        // the reset at the end.
        setBusy(false);
        // The devices page, which now lists the new device, takes this page's place.
        if (devicesPage_)
            replacePage(this, devicesPage_());
        else if (auto* nav = Navigator::of(this))
            nav->pop();
        co_return;
    } catch (const std::exception& e) {
        if (!guard)
            co_return;
        // error_ stays untouched, so the question remains on screen and the user can confirm again
        // or cancel.
        toast(this, errText(e));
    }
    setBusy(false);
}

QCoro::Task<> QrConfirmPage::cancel()
{
    auto guard = ViewGuard(this);
    try {
        auto cancelling = authDeps().qrCancel(token_);
        co_await std::move(cancelling);
    } catch (const std::exception&) {
        // Refused or offline: the page closes all the same.
    }
    // Stands after the try block so that it covers both outcomes: a refused request may also
    // return to a page that has been deleted.
    if (!guard)
        co_return;
    if (auto* nav = Navigator::of(this))
        nav->pop();
}

} // namespace kesh::ui

#include "moc_qr_confirm_page.cpp"
