/*
 * Builds a frameless dialog as a styled card, with a dimming layer over the window beneath. run()
 * opens it, and showEvent() then creates the layer and sizes and places the dialog. closeWith()
 * stores the value and accepts; the finished signal completes the one-shot that run() waits on and
 * schedules deletion. The destructor completes it as well, for a dialog destroyed before it
 * finished.
 */
#include "src/ui/widgets/modal.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/widgets/translucency.h"

namespace kesh::ui {

namespace {

// Dims the whole window beneath a dialog or sheet, following its size, so the
// layer in front reads as the one that takes input.
class ModalBackdrop : public QWidget {
public:
    ModalBackdrop(QWidget* host, QColor shade) : QWidget(host), shade_(shade)
    {
        setObjectName(QStringLiteral("modalBackdrop"));
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(host->rect());
        host->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == parentWidget() && e->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Only observes: the host must still handle its own resize.
        return false;
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), shade_); }

private:
    QColor shade_;
};

} // namespace

ModalDialog::ModalDialog(QWidget* parent, Kind kind)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), kind_(kind), card_(new QFrame(this))
{
    setWindowModality(Qt::WindowModal);
    const Brightness b = brightnessOf(parent);
    applyTheme(this, buildTheme(b));
    const Tg& p = Tg::of(b);
    card_->setObjectName(QStringLiteral("modalCard"));
    // Rounded with a shadow where the desktop composites; without, whatever
    // lies outside the card would show black: a square, opaque card alone.
    const bool see = translucentWindows();
    QString edge;  // the card's rounded corners, or its border where they cannot be
    if (see) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
        // Qt style sheets write the namespace separator :: as two hyphens. The rule is appended so
        // that the sheet already on the dialog stays in force.
        setStyleSheet(styleSheet() + QStringLiteral("kesh--ui--ModalDialog { background: transparent; }"));
        edge = kind == Kind::Sheet ? QStringLiteral("border-top-left-radius: 20px; border-top-right-radius: 20px;")
                                     : QStringLiteral("border-radius: 20px;");
        auto* shadow = new QGraphicsDropShadowEffect(card_);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, b == Brightness::Dark ? 160 : 60));
        card_->setGraphicsEffect(shadow);
    } else {
        // A hairline sets the card off the window beneath instead of a shadow.
        edge = QStringLiteral("border: 1px solid %1;").arg(p.hairline.name());
        if (kind == Kind::Sheet)
            edge += QStringLiteral(" border-bottom: none;");
    }
    card_->setStyleSheet(QStringLiteral("#modalCard { background: %1; %2 }").arg(p.paper.name(), edge));
    auto* outer = new QVBoxLayout(this);
    // The shadow can only be painted inside the dialog's own window, so the card keeps 16 pixels
    // clear around it. A sheet has no gap below, so that it meets the window's bottom edge.
    const int m = see ? 16 : 0;
    outer->setContentsMargins(m, m, m, kind == Kind::Sheet ? 0 : m);
    outer->addWidget(card_);
    body_ = new QVBoxLayout(card_);
    body_->setContentsMargins(24, 22, 24, 14);
    body_->setSpacing(12);
    connect(this, &QDialog::finished, this, [this] {
        done_.complete(value_);
        deleteLater();
    });
}

ModalDialog::~ModalDialog()
{
    // The layer is a child of the host window, not of this dialog, so it would outlive the dialog.
    // If the host has already deleted it, the guarded pointer is null and the delete does nothing.
    delete backdrop_.data();
    done_.complete(value_);
}

void ModalDialog::closeWith(QVariant value)
{
    // Must come before accept(), which emits finished, where value_ is read.
    value_ = std::move(value);
    accept();
}

QCoro::Task<std::optional<QVariant>> ModalDialog::run()
{
    auto done = done_;
    open();
    return done.wait();
}

void ModalDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (QWidget* host = parentWidget() ? parentWidget()->window() : nullptr; host && !backdrop_)
        backdrop_ = new ModalBackdrop(host, QColor(0, 0, 0, brightnessOf(this) == Brightness::Dark ? 140 : 100));
    adjustSize();
    placeOverHost();
}

void ModalDialog::hideEvent(QHideEvent* e)
{
    delete backdrop_.data();
    QDialog::hideEvent(e);
}

void ModalDialog::placeOverHost()
{
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host)
        return;
    const QRect g = host->geometry();
    if (kind_ == Kind::Sheet) {
        // At least 420 wide but never wider than the host: a 360 sheet becomes 420 over a 1000
        // host and 380 over a 380 one.
        resize(qMin(g.width(), qMax(width(), 420)), height());
        // QRect::bottom() is top + height - 1, hence the + 1: with a host from 100 to 699, a sheet
        // 200 high starts at 500.
        move(g.center().x() - width() / 2, g.bottom() - height() + 1);
    } else {
        move(g.center() - rect().center());
    }
}

} // namespace kesh::ui

#include "moc_modal.cpp"
