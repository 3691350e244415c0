/*
 * Fetches one announcement when built and paints it as a card with a title line, a body line and a
 * close cross. load() compares the fetched id with the one stored in the preferences and calls
 * show() only if they differ. shown_ is the single piece of state: painting, clicks and the fixed
 * height all follow from it. A click on the cross stores the id and hides the card, while a click
 * elsewhere on the card opens the full text in a dialog.
 */
#include "src/ui/home/announcement_banner.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/theme/tg.h"
#include "src/ui/home/home_icons.h"
#include "src/ui/widgets/modal.h"

namespace kesh::ui::home {

// Keeps a reference to prefs, which therefore has to outlive the banner.
AnnouncementBanner::AnnouncementBanner(Fetch fetch, Preferences& prefs, QWidget* parent)
    : QWidget(parent), prefs_(prefs)
{
    setObjectName(QStringLiteral("announcementBanner"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
    // Hidden from the start, so the card takes no room while the fetch is pending, when it fails
    // or when there is nothing to show.
    QWidget::hide();
    if (fetch)
        load(std::move(fetch));
}

// Takes fetch by value so that the callable, with anything it captured, stays in this coroutine's
// frame until the fetch has finished.
QCoro::Task<> AnnouncementBanner::load(Fetch fetch)
{
    QPointer<AnnouncementBanner> self(this);
    try {
        auto fetching = fetch();
        const std::optional<api::Announcement> a = co_await std::move(fetching);
        // The banner may have been deleted during the wait, so self is tested before anything is
        // read through it.
        if (!self || !a)
            co_return;
        QString closed;
        // An unreadable preference counts as nothing closed, and the announcement is shown.
        // Without this inner handler the outer one would swallow the error and the banner with it.
        try {
            closed = self->prefs_.getString(QString::fromLatin1(kClosedKey)).value_or(QString());
        } catch (const PreferencesError&) {
        }
        // Only ids are compared: after closing "a1", that id stays hidden even with new text,
        // while "a2" appears.
        if (a->id != closed)
            self->show(a);
    } catch (...) {
        // No banner.
    }
}

void AnnouncementBanner::show(std::optional<api::Announcement> a)
{
    shown_ = std::move(a);
    // Height 0 together with hiding gives the space back to the surrounding layout.
    setFixedHeight(shown_ ? 72 : 0);
    setVisible(shown_.has_value());
    update();
}

void AnnouncementBanner::close()
{
    // Must come before show(), which clears shown_ and with it the id to store.
    prefs_.setString(QString::fromLatin1(kClosedKey), shown_ ? shown_->id : QString());
    show(std::nullopt);
}

// In a banner 360 wide and 72 high this is x 12 to 348 and y 8 to 68. Painting and hit testing
// both use it, so they agree.
QRectF AnnouncementBanner::card() const { return QRectF(12, 8, width() - 24, height() - 12); }

// Continuing that example, the box spans x 312 to 340 and y 24 to 52, leaving 8 pixels to the
// card's right edge.
QRectF AnnouncementBanner::closeBox() const
{
    const QRectF c = card();
    return QRectF(c.right() - 36, c.center().y() - 14, 28, 28);
}

void AnnouncementBanner::paintEvent(QPaintEvent*)
{
    if (!shown_)
        return;
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const Tg& pal = tg(this);
    QColor fill = pal.accent;
    fill.setAlphaF(0.12f);
    const QRectF c = card();
    p.setPen(Qt::NoPen);
    // The opaque paper colour goes first because the accent fill is only 12 percent opaque; alone
    // it would let the background through.
    p.setBrush(pal.paper);
    p.drawRoundedRect(c, 12, 12);
    p.setBrush(fill);
    p.drawRoundedRect(c, 12, 12);
    drawGlyph(p, Glyph::megaphone, QRectF(c.left() + 12, c.center().y() - 11, 22, 22), pal.accent);
    // With the same numbers the text runs from x 56 to 308, clear of the icon and 4 pixels short
    // of the close box. Its 44 pixels of height are split evenly between title and body.
    const QRectF text(c.left() + 44, c.top() + 8, closeBox().left() - c.left() - 48, c.height() - 16);
    QFont tf = font();
    tf.setPixelSize(15);
    tf.setWeight(QFont::DemiBold);
    p.setFont(tf);
    p.setPen(pal.textPrimary);
    p.drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(tf).elidedText(shown_->title, Qt::ElideRight, text.width()));
    QFont bf = font();
    bf.setPixelSize(13);
    p.setFont(bf);
    p.setPen(pal.textMuted);
    QString body = shown_->body;
    // The body gets a single line, so line breaks become spaces before the text is elided.
    body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2),
               Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(bf).elidedText(body, Qt::ElideRight, text.width()));
    // The cross is 12 pixels across inside a 28 pixel target, which makes it easier to hit than it
    // looks.
    const QRectF x = closeBox().adjusted(8, 8, -8, -8);
    p.setPen(QPen(pal.textMuted, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

void AnnouncementBanner::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !shown_)
        return;
    // The close box lies inside the card, so it has to be tested first or the cross would open the
    // dialog.
    if (closeBox().contains(e->position()))
        close();
    else if (card().contains(e->position()))
        open();
}

QCoro::Task<> AnnouncementBanner::open()
{
    if (!shown_)
        co_return;
    const api::Announcement a = *shown_;
    // As a child of the banner, the dialog is destroyed along with it if the banner goes first.
    auto* dialog = new ModalDialog(this);
    dialog->setObjectName(QStringLiteral("announcementDialog"));
    auto* title = new QLabel(a.title, dialog->card());
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    dialog->body()->addWidget(title);
    auto* scroll = new QScrollArea(dialog->card());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QLabel(a.body);
    body->setWordWrap(true);
    // Shows the server's text literally; the label's default mode could read markup in it.
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The scroll area takes ownership of the label, which is why it was created without a parent.
    scroll->setWidget(body);
    dialog->body()->addWidget(scroll);
    auto* ok = new QPushButton(t(QStringLiteral("components.announcementBanner.ok")), dialog->card());
    ok->setProperty("kind", QStringLiteral("filled"));
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->closeWith(true); });
    dialog->body()->addWidget(ok, 0, Qt::AlignRight);
    auto running = dialog->run();
    // The dialog's result is ignored, and nothing of the banner is touched after this wait, so no
    // QPointer is needed here.
    co_await std::move(running);
}

} // namespace kesh::ui::home

#include "moc_announcement_banner.cpp"
