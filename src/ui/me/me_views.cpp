/*
 * Provides the building blocks of the settings pages: tiles, footnotes, switch rows, choice rows
 * and the profile header, plus a few small text helpers. The clickable widgets turn a left-button
 * release inside them, and for tiles and choice rows also a key press, into a call of the function
 * they were given; an empty function makes the input do nothing. They do not change their own
 * state on input: the owner answers by calling setters such as setOn or setChosen. Apart from the
 * switch, which reads the theme each time it paints, colours are fixed when a widget is built or
 * its setter runs.
 */
#include "src/ui/me/me_views.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/theme/type_scale.h"
#include "src/ui/widgets/a11y_names.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/uid_text.h"

namespace kesh::ui {

namespace {

// Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter, so both are
// needed.
bool activates(const QKeyEvent* e)
{
    const int k = e->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space;
}

// HexArgb keeps the alpha of the colour; the plain name() form would drop it and draw a
// translucent colour opaque.
QString muted(const QWidget* w) { return tg(w).textMuted.name(QColor::HexArgb); }

// The button has an icon and no text, so the tip doubles as the name a screen reader gets. The
// radius of 18 is half the fixed side of 36, which makes the shape a circle; change the two
// together.
QToolButton* roundButton(const QString& icon, const QString& tip, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(lineIcon(icon, tg(parent).textPrimary, 20));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(36, 36);
    const auto& c = tg(parent);
    b->setStyleSheet(QStringLiteral("QToolButton { border-radius: 18px; background: %1; }"
                                    "QToolButton:hover { background: %2; }")
                         .arg(c.sunken.name(QColor::HexArgb), c.hairline.name(QColor::HexArgb)));
    return b;
}

// A check box drawn as a sliding switch: accent track with the knob at the
// end while on, a muted track with the knob at the start while off.
class ToggleBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    // The 42 by 22 track that paintEvent draws, plus 1 pixel at each side and 2 above and below,
    // which leaves room for the focus ring.
    QSize sizeHint() const override { return {44, 26}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The stock check box takes clicks only where the style would put its indicator and label.
    // This one is painted without the style, so the whole rectangle has to count.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = tg(this);
        const QRectF track(1, 2, 42, 22);
        QColor off = c.textMuted;
        off.setAlphaF(0.35f);
        QColor on = c.accent;
        // Both colours are faded, so a disabled switch still shows whether it is on or off.
        if (!isEnabled()) {
            on.setAlphaF(0.45f);
            off.setAlphaF(0.2f);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? on : off);
        p.drawRoundedRect(track, 11, 11);
        p.setBrush(Qt::white);
        // The knob is 18 wide and keeps 2 pixels to the track's end. The track runs from 1 to 43,
        // so the knob starts at 23 while on and ends at 41; while off it starts at 3.
        const qreal x = isChecked() ? track.right() - 20 : track.left() + 2;
        p.drawEllipse(QRectF(x, track.top() + 2, 18, 18));
        // The style does not paint this widget, so keyboard focus would be invisible without a
        // ring drawn here.
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(c.accent, 1.5));
            p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), 12, 12);
        }
    }
};

} // namespace

QIcon meIcon(const QString& name, const QWidget* context)
{
    if (hasLineIcon(name))
        return lineIcon(name, tg(context).textPrimary, 24);
    // Anything else is drawn as text (a caller still passing a glyph).
    QPixmap pixmap(48, 48);
    // A new QPixmap has undefined contents, so it is cleared before the text goes on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(tg(context).textPrimary);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, name);
    return QIcon(pixmap);
}

QString countBadge(qint64 count)
{
    if (count < 1)
        return {};
    // 99 still shows as "99"; 100 is the first count to become "99+".
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

MeTile::MeTile(const QIcon& icon, const QString& label, std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    exposeAsButton(this);
    const auto& c = tg(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(4, 8, 4, 8);
    col->setSpacing(6);
    auto* box = new QLabel(this);
    box->setObjectName(QStringLiteral("tileIcon"));
    box->setFixedSize(48, 48);
    box->setAlignment(Qt::AlignCenter);
    QColor tint = c.accent;
    tint.setAlphaF(0.12f);
    box->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(tint.name(QColor::HexArgb)));
    // Rendered for the pixel ratio known at this moment, so the icon is sharp on a dense screen.
    box->setPixmap(icon.pixmap(QSize(26, 26), devicePixelRatioF()));
    col->addWidget(box, 0, Qt::AlignHCenter);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("tileLabel"));
    text->setAlignment(Qt::AlignHCenter);
    // Shortened once, with the font the label has now, to at most 96 pixels. The accessible name
    // set above keeps the full text.
    text->setText(text->fontMetrics().elidedText(label, Qt::ElideRight, 96));
    col->addWidget(text);
}

// Qt sends the release to the widget that got the press even when the pointer has left it. Testing
// the position lets the user cancel by dragging off the tile before letting go.
void MeTile::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
        action_();
}

void MeTile::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && action_)
        return action_();
    // Keys that do not activate the tile go to the base class, which ignores them so that a parent
    // can handle them.
    QWidget::keyPressEvent(e);
}

MeFoot::MeFoot(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("meFoot"));
    setWordWrap(true);
    setContentsMargins(16, 6, 16, 10);
    setStyleSheet(QStringLiteral("color: %1; %2").arg(muted(this), type::css(type::kSmall)));
}

MeSwitch::MeSwitch(const QString& title, bool on, std::function<void(bool)> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action))
{
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setStyleSheet(type::css(type::kBody));
    texts->addWidget(titleLabel);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setWordWrap(true);
    subtitle_->setStyleSheet(QStringLiteral("color: %1; %2").arg(muted(this), type::css(type::kSmall)));
    // Hidden while empty, so a row without a subtitle keeps no space for it; setSubtitle shows it
    // again.
    subtitle_->hide();
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    box_ = new ToggleBox(this);
    box_->setObjectName(QStringLiteral("switch"));
    box_->setAccessibleName(title);
    box_->setChecked(on);
    row->addWidget(box_);
    // The page decides what the switch shows: a click only reports the wish.
    connect(box_, &QCheckBox::clicked, this, [this](bool checked) {
        // By the time clicked arrives the box has already flipped, so it is put back before the
        // action runs. With the switch off, a click gives checked = true: the box returns to off,
        // the action gets true, and the switch turns on only if the owner calls setOn(true).
        // setChecked does not emit clicked, so this does not call itself.
        box_->setChecked(!checked);
        if (action_)
            action_(checked);
    });
}

void MeSwitch::setSubtitle(const QString& text)
{
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
}

// Does not run the action, because setChecked emits no clicked signal; the owner can call it from
// inside the action without a loop.
void MeSwitch::setOn(bool on) { box_->setChecked(on); }

bool MeSwitch::isOn() const { return box_->isChecked(); }

// A click on the switch itself is handled by the box. One elsewhere on the row is passed on with
// click(), so both take the same path through the clicked handler and the action is called from
// one place.
void MeSwitch::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled())
        box_->click();
}

MeChoice::MeChoice(const QString& title, std::function<void()> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action))
{
    // The accessible name is also the storage behind title(), so changing it later changes what
    // title() returns.
    setAccessibleName(title);
    exposeAsButton(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A QWidget subclass does not paint a style sheet background without this attribute, and the
    // tint of the chosen row would not show.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setStyleSheet(type::css(type::kBody));
    texts->addWidget(titleLabel);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name()));
    subtitle_->hide();
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    mark_ = new QLabel(this);
    mark_->setObjectName(QStringLiteral("check"));
    mark_->setPixmap(linePixmap(QStringLiteral("check"), tg(this).accent, 20, devicePixelRatioF()));
    mark_->hide();
    row->addWidget(mark_);
}

void MeChoice::setSubtitle(const QString& text)
{
    subtitle_->setText(text);
    subtitle_->setVisible(!text.isEmpty());
}

// Changes only this row. Nothing here clears the mark of its neighbours, so the owner has to keep
// one row of a group chosen.
void MeChoice::setChosen(bool chosen)
{
    chosen_ = chosen;
    mark_->setVisible(chosen);
    QColor tint = tg(this).accent;
    tint.setAlphaF(0.08f);
    // In a Qt style sheet the "::" of a namespaced class is written "--". The selector limits the
    // tint to the row and keeps it off the labels inside; renaming the class or its namespace
    // means changing this string too.
    setStyleSheet(chosen ? QStringLiteral("kesh--ui--MeChoice { background: %1; }").arg(tint.name(QColor::HexArgb))
                         : QString());
}

// Runs the action for a row that is already chosen as well; an owner that wants to ignore such a
// click must compare the values itself.
void MeChoice::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && action_)
        action_();
}

void MeChoice::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && action_)
        return action_();
    QWidget::keyPressEvent(e);
}

MeHeader::MeHeader(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("meHeader"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 20, 16, 16);
    row->setSpacing(14);
    avatar_ = new Avatar(QString(), QString(), QString(), 64, this);
    avatar_->setObjectName(QStringLiteral("meAvatar"));
    avatar_->setToolTip(t(QStringLiteral("myProfile.changeAvatar")));
    // Lets eventFilter take the avatar's clicks before they travel up to the header, which would
    // open the profile.
    avatar_->installEventFilter(this);
    auto* camera = new QLabel(avatar_);
    camera->setPixmap(linePixmap(QStringLiteral("camera"), tg(this).textPrimary, 14, devicePixelRatioF()));
    camera->setFixedSize(22, 22);
    camera->setAlignment(Qt::AlignCenter);
    camera->setStyleSheet(QStringLiteral("background: %1; border-radius: 11px;").arg(tg(this).paper.name(QColor::HexArgb)));
    // 64 is the avatar's side and 22 the badge's, so the badge sits at 42, 42, flush with the
    // bottom right corner.
    camera->move(64 - 22, 64 - 22);
    // Without this the badge would be the target of a click on it, and the filter, which watches
    // the avatar only, would first see the event after it had passed through the badge.
    camera->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatar_, 0, Qt::AlignVCenter);

    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("meName"));
    QFont nf = name_->font();
    nf.setPixelSize(21);
    nf.setWeight(QFont::Bold);
    name_->setFont(nf);
    name_->setMinimumWidth(40);
    // With the Ignored policy a long name does not widen the header; it is cut off instead, and
    // the tool tip set in setUser holds it in full.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(name_);
    uidHolder_ = new QWidget(this);
    auto* uidRow = new QHBoxLayout(uidHolder_);
    uidRow->setContentsMargins(0, 0, 0, 0);
    // Takes up the rest of the line. setUid inserts the number at index 0, before this stretch, so
    // it stays at the start.
    uidRow->addStretch(1);
    uidHolder_->hide();
    col->addWidget(uidHolder_);
    account_ = new QLabel(this);
    account_->setObjectName(QStringLiteral("meAccount"));
    account_->setStyleSheet(QStringLiteral("color: %1;").arg(muted(this)));
    account_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    account_->hide();
    col->addWidget(account_);
    row->addLayout(col, 1);

    auto* qr = roundButton(QStringLiteral("qr"), t(QStringLiteral("me.qrScan")), QStringLiteral("meQr"), this);
    connect(qr, &QToolButton::clicked, this, [this] {
        if (actions_.qr)
            actions_.qr();
    });
    row->addWidget(qr);
    auto* edit = roundButton(QStringLiteral("edit"), t(QStringLiteral("myProfile.title")), QStringLiteral("meEdit"), this);
    connect(edit, &QToolButton::clicked, this, [this] {
        if (actions_.profile)
            actions_.profile();
    });
    row->addWidget(edit);
}

void MeHeader::setUser(const QString& userID, const QString& nickname, const QString& faceURL)
{
    avatar_->setIdentity(userID, nickname, faceURL);
    name_->setText(nickname);
    name_->setToolTip(nickname);
}

void MeHeader::setUid(qint64 number, bool pretty)
{
    // Deleted at once, which also takes it out of the layout, so two numbers are never shown side
    // by side. On the first call the pointer is null and delete does nothing.
    delete uid_;
    // Needed because a number of 0 or less creates no successor, and the next call would otherwise
    // delete the old pointer a second time.
    uid_ = nullptr;
    if (number > 0) {
        uid_ = new UidText(number, pretty, uidHolder_);
        uid_->setObjectName(QStringLiteral("meUid"));
        static_cast<QHBoxLayout*>(uidHolder_->layout())->insertWidget(0, uid_);
    }
    uidHolder_->setVisible(number > 0);
}

void MeHeader::setAccountLine(const QString& text)
{
    account_->setText(text);
    account_->setToolTip(text);
    account_->setVisible(!text.isEmpty());
}

// Reached by clicks on the header's free area and on its labels, which pass mouse events up. The
// buttons keep theirs, and the avatar's releases are stopped in eventFilter.
void MeHeader::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && actions_.profile)
        actions_.profile();
}

bool MeHeader::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == avatar_ && e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        // The event was addressed to the avatar, so its position is in the avatar's coordinates
        // and is compared with the avatar's own rectangle.
        if (me->button() == Qt::LeftButton && avatar_->rect().contains(me->position().toPoint()) && actions_.avatar)
            actions_.avatar();
        // Swallows each release on the avatar, also one with another button, outside its area or
        // without an avatar action, so that none of them goes on to the header and opens the
        // profile.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace kesh::ui

#include "moc_me_views.cpp"

#include "src/ui/widgets/err_text.h"

namespace kesh::ui {

QString saveFailedText(const std::exception& e)
{
    return t(QStringLiteral("settings.saveFailed"), {{QStringLiteral("err"), errText(e)}});
}

// The value fills the placeholder called name in the translated text. Both C strings are read as
// Latin-1, which suits plain ASCII keys.
QString textWith(const char* key, const char* name, const QVariant& value)
{
    return t(QString::fromLatin1(key), {{QString::fromLatin1(name), value}});
}

QJsonObject oneKey(const QString& key, const QJsonValue& value) { return QJsonObject{{key, value}}; }

} // namespace kesh::ui
