/*
 * Provides the widgets around a bot chat: a list of slash commands, a start button, an
 * introduction card and a grid of tiles for managing bots. They act through callbacks given by
 * their owner, and rows and tiles share one small pressable frame for that. A tile reports a path;
 * openManagerPage() takes such a path and opens it in the browser or through the share link
 * handler, after ManagerLinks::filled() has replaced unset links with defaults.
 */
#include "src/ui/message/bot_panels.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "src/api/server_address.h"
#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/message/message_layout.h"

namespace kesh::ui::message {

namespace {

// Not a multiple of the row height of 44: five rows take 220, so 12 of a sixth stay visible and
// show that the list goes on.
constexpr int kCommandListMaxHeight = 232;
constexpr int kIntroMaxWidth = 320;
constexpr qreal kIntroPad = 16;

// A row or tile that reports a left click released over it.
class BotPanelPress : public QFrame {
public:
    BotPanelPress(std::function<void()> onPress, QWidget* parent) : QFrame(parent), onPress_(std::move(onPress))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Qt sends the release to the widget that was pressed even when the pointer has left it,
        // so the position is tested; moving off before letting go cancels the press.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onPress_)
            onPress_();
    }

private:
    std::function<void()> onPress_;
};

// The colour is read once here, so a divider does not follow a later theme change.
QFrame* botPanelDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(tg(parent).hairline.name()));
    return line;
}


// The scroll area and its content in the page's own colour (the viewport
// keeps the platform's otherwise).
void commandListPaintBody(QScrollArea* scroll, QWidget* body, const QColor& colour)
{
    scroll->viewport()->setAutoFillBackground(false);
    // The name goes into the selector below, which limits the colour to the body itself; a plain
    // QWidget rule would also reach the rows inside it.
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody") : body->objectName());
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; } QWidget#%2 { background: %1; }")
                              .arg(colour.name(), body->objectName()));
}

} // namespace

BotCommandList::BotCommandList(QList<api::BotCommand> commands, int highlighted, Pick pick, QWidget* parent)
    : QWidget(parent), pick_(std::move(pick))
{
    setObjectName(QStringLiteral("botCommandList"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(botPanelDivider(this));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll_);
    rowsLay_ = new QVBoxLayout(body);
    rowsLay_->setContentsMargins(0, 0, 0, 0);
    rowsLay_->setSpacing(0);
    scroll_->setWidget(body);
    // Has to be set before the call below, which builds its style rule from the name.
    body->setObjectName(QStringLiteral("botCommandRows"));
    commandListPaintBody(scroll_, body, tg(this).paper);
    v->addWidget(scroll_);
    v->addWidget(botPanelDivider(this));
    setCommands(std::move(commands), highlighted);
}

// Replaces the whole list. An index outside it, such as -1, highlights no row.
void BotCommandList::setCommands(QList<api::BotCommand> commands, int highlighted)
{
    commands_ = std::move(commands);
    highlighted_ = highlighted;
    rebuild();
}

// Reads the layout and not the child widgets, so rows that rebuild() has removed but Qt has not
// yet deleted are left out.
QList<QWidget*> BotCommandList::rows() const
{
    QList<QWidget*> out;
    for (int i = 0; i < rowsLay_->count(); ++i)
        if (QWidget* w = rowsLay_->itemAt(i)->widget())
            out.append(w);
    return out;
}

void BotCommandList::rebuild()
{
    // A row's own press can lead here when the owner answers a pick with new commands, so the
    // widgets are deleted later and not while their handler is still running.
    while (QLayoutItem* item = rowsLay_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const Tg& pal = tg(this);
    for (qsizetype i = 0; i < commands_.size(); ++i) {
        // The row's callback holds its own copy, which stays valid when setCommands() replaces the
        // list.
        const api::BotCommand command = commands_[i];
        auto* row = new BotPanelPress(
            [this, command] {
                if (pick_)
                    pick_(command);
            },
            rowsLay_->parentWidget());
        row->setObjectName(QStringLiteral("cmd:") + command.command);
        row->setFixedHeight(44);
        if (i == highlighted_) {
            QColor tint = pal.accent;
            tint.setAlphaF(0.12f);
            // QLabel is a QFrame too, so without the property in the selector the labels inside
            // would be tinted a second time. The property is set before the style sheet so that
            // the rule matches when it is applied.
            row->setProperty("highlighted", true);
            // HexArgb keeps the alpha of 0.12, which the plain colour name would drop.
            row->setStyleSheet(QStringLiteral("QFrame[highlighted=\"true\"] { background: %1; }").arg(tint.name(QColor::HexArgb)));
        }
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 0, 16, 0);
        h->setSpacing(10);
        auto* name = new QLabel(QStringLiteral("/") + command.command, row);
        QFont nf = name->font();
        nf.setWeight(QFont::DemiBold);
        name->setFont(nf);
        h->addWidget(name);
        auto* desc = new QLabel(row);
        desc->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
        // Cut to 240 pixels with the label's own font; the tooltip holds the full text.
        desc->setText(desc->fontMetrics().elidedText(command.description, Qt::ElideRight, 240));
        desc->setToolTip(command.description);
        h->addWidget(desc, 1);
        rowsLay_->addWidget(row);
    }
    // sizeHint() depends on the number of commands, so the parent layout has to ask for it again.
    updateGeometry();
}

// The extra 2 are the dividers above and below: three commands give 134, while six would need 264
// and are held at 232 + 2 = 234, with the rest reached by scrolling.
QSize BotCommandList::sizeHint() const
{
    return {360, std::min(kCommandListMaxHeight, int(commands_.size()) * 44) + 2};
}

BotStartBar::BotStartBar(std::function<void()> start, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("botStartBar"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(12, 8, 12, 8);
    button_ = new QPushButton(t(QStringLiteral("bot.start")), this);
    button_->setFixedHeight(44);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                                          " font-weight: 600; }")
                               .arg(tg(this).accent.name(), tg(this).onAccent.name()));
    // The callback may be empty, and the button then does nothing.
    connect(button_, &QPushButton::clicked, this, [start = std::move(start)] {
        if (start)
            start();
    });
    h->addWidget(button_);
}

// Takes the focus each time the bar is shown, so that the button can be pressed from the keyboard
// straight away.
void BotStartBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    button_->setFocus(Qt::OtherFocusReason);
}

BotIntro::BotIntro(const api::BotProfile& profile, QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), description_(profile.description.trimmed())
{
    setObjectName(QStringLiteral("botIntro"));
    // A description of nothing but spaces is empty after trimming and gets the placeholder as
    // well.
    if (description_.isEmpty())
        description_ = t(QStringLiteral("bot.noDescription"));
}

// Keeps at least 16 free on either side and centres the card: a width of 400 gives a card of 320
// starting at 40, a width of 300 one of 268 starting at 16.
QRectF BotIntro::cardRect() const
{
    const qreal w = std::min<qreal>(kIntroMaxWidth, width() - 32);
    const qreal h = heightForWidth(width());
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

// Height of the card: padding, title, a gap of 8, description and padding, so texts of 20 and 34
// give 94. Fonts, flags and inner width must match those in paintEvent(), or the drawn text would
// not fit the card.
int BotIntro::heightForWidth(int width) const
{
    const qreal w = std::min<qreal>(kIntroMaxWidth, width - 32) - 2 * kIntroPad;
    const QFontMetricsF tm(chatFont(font(), 16, QFont::DemiBold));
    const QFontMetricsF dm(chatFont(font(), 14));
    // The rectangle is made very tall so that the width alone limits the wrapped text.
    const QRectF t = tm.boundingRect(QRectF(0, 0, w, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, title_);
    const QRectF d = dm.boundingRect(QRectF(0, 0, w, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, description_);
    return int(std::ceil(t.height() + 8 + d.height() + 2 * kIntroPad));
}

// The 32 are the side margins that cardRect() takes off again, which leaves the card its full 320.
QSize BotIntro::sizeHint() const { return {kIntroMaxWidth + 32, heightForWidth(kIntroMaxWidth + 32)}; }

void BotIntro::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    p.setPen(Qt::NoPen);
    p.setBrush(tg(this).chatChip);
    p.drawRoundedRect(card, 16, 16);
    const QRectF inner = card.adjusted(kIntroPad, kIntroPad, -kIntroPad, -kIntroPad);
    const QFont tf = chatFont(font(), 16, QFont::DemiBold);
    // The title is measured again because the description starts 8 below its real, possibly
    // wrapped height.
    const QRectF t = QFontMetricsF(tf).boundingRect(QRectF(0, 0, inner.width(), 1e6), Qt::AlignHCenter | Qt::TextWordWrap,
                                                    title_);
    p.setPen(Qt::white);
    p.setFont(tf);
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), t.height()), Qt::AlignHCenter | Qt::TextWordWrap, title_);
    p.setFont(chatFont(font(), 14));
    p.drawText(QRectF(inner.left(), inner.top() + t.height() + 8, inner.width(), inner.height() - t.height() - 8),
               Qt::AlignHCenter | Qt::TextWordWrap, description_);
}

// Each tile's path serves both as the value passed to the callback and as the key for tile().
BotManagerPanel::BotManagerPanel(std::function<void(const QString& path)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open))
{
    setObjectName(QStringLiteral("botManagerPanel"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(botPanelDivider(this));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setSpacing(8);
    grid->addWidget(makeTile(QStringLiteral("/my-bots/new"), QStringLiteral("\u2295"), QStringLiteral("botManager.newTitle"),
                             QStringLiteral("botManager.newSub")),
                    0, 0);
    grid->addWidget(makeTile(QStringLiteral("/my-bots"), QStringLiteral("\U0001F916"), QStringLiteral("botManager.mineTitle"),
                             QStringLiteral("botManager.mineSub")),
                    0, 1);
    grid->addWidget(makeTile(QStringLiteral("/bot-square"), QStringLiteral("\u25A6"), QStringLiteral("botManager.squareTitle"),
                             QStringLiteral("botManager.squareSub")),
                    1, 0);
    grid->addWidget(makeTile(QStringLiteral("/bots"), QStringLiteral("\U0001F4C4"), QStringLiteral("botManager.docsTitle"),
                             QStringLiteral("botManager.docsSub")),
                    1, 1);
    v->addLayout(grid);
}

QWidget* BotManagerPanel::makeTile(const QString& path, const QString& icon, const QString& titleKey, const QString& subKey)
{
    const Tg& pal = tg(this);
    auto* tile = new BotPanelPress(
        [this, path] {
            if (open_)
                open_(path);
        },
        this);
    tile->setObjectName(QStringLiteral("tile:") + path);
    // Limits the rule below to the tile, since its labels are frames as well and would otherwise
    // get the same fill and corners.
    tile->setProperty("botTile", true);
    tile->setStyleSheet(
        QStringLiteral("QFrame[botTile=\"true\"] { background: %1; border-radius: 12px; }").arg(pal.fillRaised.name()));
    auto* h = new QHBoxLayout(tile);
    h->setContentsMargins(12, 10, 12, 10);
    h->setSpacing(10);
    auto* sign = new QLabel(icon, tile);
    QFont sf = sign->font();
    sf.setPixelSize(22);
    sign->setFont(sf);
    sign->setStyleSheet(QStringLiteral("color: %1;").arg(pal.accent.name()));
    h->addWidget(sign);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(t(titleKey), tile);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    texts->addWidget(title);
    auto* sub = new QLabel(t(subKey), tile);
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    return tile;
}

// Null when no tile was made for the path.
QWidget* BotManagerPanel::tile(const QString& path) const
{
    return findChild<QWidget*>(QStringLiteral("tile:") + path);
}

// Works on a copy and fills in what is unset, leaving values given by the caller in place. The
// server origin comes first because the web site falls back to it.
ManagerLinks ManagerLinks::filled() const
{
    ManagerLinks l = *this;
    if (l.serverOrigin.isEmpty())
        l.serverOrigin = api::origin();
    if (l.webSite.isEmpty()) {
        // The environment variable counts only when the caller gave no site; a blank one is
        // treated as unset.
        const QString site = qEnvironmentVariable("KESH_WEB_SITE").trimmed();
        l.webSite = site.isEmpty() ? l.serverOrigin : site;
    }
    // Paths are appended with a leading slash, so slashes at the end would be doubled.
    while (l.webSite.endsWith(QLatin1Char('/')))
        l.webSite.chop(1);
    if (!l.openExternal)
        l.openExternal = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!l.openShareLink)
        l.openShareLink = [](QWidget*, QString) -> QCoro::Task<bool> { co_return false; };
    return l;
}

// path and links are taken by value because a coroutine can outlast the caller's variables.
QCoro::Task<> openManagerPage(QWidget* context, QString path, ManagerLinks links)
{
    // Kept in the coroutine's frame until the end: a handler that is itself a coroutine lambda
    // reads its captures from the function object stored here, so that must live through the wait.
    const ManagerLinks l = links.filled();
    // The documentation page goes to the external browser on the web site; other paths are
    // appended to the server origin and given to the share link handler.
    if (path == QLatin1String("/bots")) {
        l.openExternal(QUrl(l.webSite + QStringLiteral("/bots")));
        co_return;
    }
    auto opening = l.openShareLink(context, l.serverOrigin + path);
    co_await std::move(opening);
}

} // namespace kesh::ui::message

#include "moc_bot_panels.cpp"
