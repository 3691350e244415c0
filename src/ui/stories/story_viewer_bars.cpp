/*
 * Draws the strips laid over a story and reports what the user does in them. The header is painted
 * by hand from values the page pushes in through its setters, while the two bottom bars are built
 * from child widgets over a painted shade. The bottom bars act on nothing themselves: clicks,
 * Return and focus changes leave as signals, and the page sends, pauses or opens a list in answer.
 */
#include "src/ui/stories/story_viewer_bars.h"

#include "src/i18n/i18n.h"
#include "src/ui/widgets/line_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesh::ui::stories {

namespace {
// The header's fixed height and its painting both add these up, and StoryViewerPage::layoutColumn
// repeats the sum 8 + 3 + 10 to line its buttons up with the face. Change them together.
constexpr int kBarTop = 8;
constexpr int kBarHeight = 3;
constexpr int kFace = 32;
} // namespace

StoryHeaderBar::StoryHeaderBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storyHeader"));
    // 8 + 3 + 10 + 32 + 12 = 65 px.
    setFixedHeight(kBarTop + kBarHeight + 10 + kFace + 12);
    // Presses fall through to the frame beneath, so tapping, holding and dragging work on the
    // header's area too.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StoryHeaderBar::setStories(int count, int current)
{
    count_ = count;
    current_ = current;
    update();
}

// Called on each tick of the page's clock, so it repaints just the top 12 px with the bars and
// leaves the face and the text alone.
void StoryHeaderBar::setProgress(double value)
{
    progress_ = value;
    update(0, 0, width(), kBarTop + kBarHeight + 1);
}

void StoryHeaderBar::setPerson(Person person, QString title, QString age)
{
    person_ = std::move(person);
    title_ = std::move(title);
    age_ = std::move(age);
    update();
}

void StoryHeaderBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 140));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(rect(), shade);

    const double gap = 4, side = 10;
    // The bars share what the side margins and gaps leave: 400 px and 4 stories give (400 - 20 -
    // 12) / 4 = 92 each. The test for zero avoids a division by zero before the first setStories.
    const double w = count_ > 0 ? (width() - 2 * side - gap * (count_ - 1)) / count_ : 0;
    for (int i = 0; i < count_; ++i) {
        const QRectF bar(side + i * (w + gap), kBarTop, w, kBarHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(bar, 1.5, 1.5);
        // With current_ 1 and progress_ 0.5, three bars are filled 1, 0.5 and 0.
        const double fill = i < current_ ? 1.0 : i == current_ ? progress_ : 0.0;
        if (fill > 0) {
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * fill, bar.height())), 1.5, 1.5);
        }
    }
    const double top = kBarTop + kBarHeight + 10;
    paintFace(p, QPointF(side + kFace / 2.0, top + kFace / 2.0), kFace, person_, Brightness::Dark);
    QFont name = font();
    name.setPixelSize(14);
    name.setWeight(QFont::DemiBold);
    p.setFont(name);
    p.setPen(Qt::white);
    const double textLeft = side + kFace + 8;
    const QString age = QStringLiteral("  ") + age_;
    QFont small = name;
    small.setPixelSize(12);
    small.setWeight(QFont::Normal);
    const double ageWidth = QFontMetricsF(small).horizontalAdvance(age);
    // The 96 px keep the title and age clear of the page's buttons, which start at most 84 px from
    // the right edge. In a very narrow header the title still gets 20 px.
    const double room = width() - textLeft - 96 - ageWidth;
    const QString shown = QFontMetricsF(name).elidedText(title_, Qt::ElideRight, std::max(20.0, room));
    const QRectF line(textLeft, top, width() - textLeft, kFace);
    p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, shown);
    p.setFont(small);
    p.setPen(QColor(255, 255, 255, 190));
    // The age follows the title as shown, so the offset is measured on the shortened text and in
    // the title's font, not the smaller one now set.
    p.drawText(line.adjusted(QFontMetricsF(name).horizontalAdvance(shown), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, age);
}

const QStringList& storyReactions()
{
    // U+FE0F after the heart asks for its colour emoji form instead of the plain text glyph.
    static const QStringList all{QStringLiteral("\u2764\uFE0F"), QStringLiteral("😂"), QStringLiteral("😮"),
                                 QStringLiteral("😢"), QStringLiteral("👍"), QStringLiteral("🔥")};
    return all;
}

StoryReplyBar::StoryReplyBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storyReplyBar"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 24, 12, 12);
    col->setSpacing(8);
    auto* reactions = new QHBoxLayout;
    for (const QString& emoji : storyReactions()) {
        auto* b = new QPushButton(emoji, this);
        b->setObjectName(QStringLiteral("storyReaction"));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        // Without focus of its own the button leaves it in the reply field, so a click does not
        // end the typing and with it the story's pause.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 26px; border: none; background: transparent; }"));
        connect(b, &QPushButton::clicked, this, [this, emoji] { emit reactionChosen(emoji); });
        reactions->addWidget(b);
    }
    col->addLayout(reactions);
    auto* row = new QHBoxLayout;
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("storyReplyField"));
    field_->setPlaceholderText(t(QStringLiteral("story.replyPh")));
    field_->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgba(255,255,255,36); border: 1px solid "
                                         "rgba(255,255,255,90); border-radius: 18px; padding: 7px 14px; font-size: 14px; }"));
    field_->installEventFilter(this);
    auto* send = new QPushButton(this);
    send->setIcon(lineIcon(QStringLiteral("send"), Qt::white, 22));
    send->setIconSize(QSize(22, 22));
    send->setToolTip(t(QStringLiteral("common.send")));
    send->setObjectName(QStringLiteral("storyReplySend"));
    send->setFocusPolicy(Qt::NoFocus);
    send->setCursor(Qt::PointingHandCursor);
    send->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 18px; border: none; background: transparent; "
                                       "padding: 4px 8px; }"));
    // The text goes out as typed and the field is not cleared here. The page trims it and clears
    // the field after a successful send, so a failed reply can be sent again.
    connect(field_, &QLineEdit::returnPressed, this, [this] { emit textSent(field_->text()); });
    connect(send, &QPushButton::clicked, this, [this] { emit textSent(field_->text()); });
    row->addWidget(field_, 1);
    row->addWidget(send);
    col->addLayout(row);
}

// QLineEdit has no signal for gaining focus, hence the filter. Qt has already moved the focus when
// it delivers these events, so the page's replying() sees the new state. The event itself is
// passed on, as the field needs it for its cursor.
bool StoryReplyBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        emit focusChanged();
    return QWidget::eventFilter(watched, event);
}

// Clear at the upper edge and dark at the lower, the reverse of the header, so the bar fades into
// the picture.
void StoryReplyBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(rect(), shade);
}

StoryOwnerBar::StoryOwnerBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storyOwnerBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 24, 12, 16);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("storyViewers"));
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 14px; border: none; background: "
                                          "rgba(255,255,255,36); border-radius: 16px; padding: 7px 14px; }"));
    button_->setIcon(lineIcon(QStringLiteral("eye"), Qt::white, 18));
    button_->setIconSize(QSize(18, 18));
    // Signal to signal: the click leaves directly as viewersWanted.
    connect(button_, &QPushButton::clicked, this, &StoryOwnerBar::viewersWanted);
    row->addWidget(button_, 0, Qt::AlignLeft);
    setCount(std::nullopt);
}

// An unknown count reads as 0, which is what the label shows until the page has loaded the
// viewers.
void StoryOwnerBar::setCount(std::optional<int> viewers)
{
    button_->setText(t(QStringLiteral("story.viewedBy"), {{QStringLiteral("n"), QString::number(viewers.value_or(0))}}));
}

void StoryOwnerBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(rect(), shade);
}

} // namespace kesh::ui::stories
