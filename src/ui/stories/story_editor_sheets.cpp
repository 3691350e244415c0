/*
 * Builds the story editor's text dialog, sticker sheet, audience sheet and filter strip. Each of
 * the three pickers fills a ModalDialog, lets a button handler close it with a value, then awaits
 * run() and turns that value into a typed optional, with no value becoming nullopt. The strip
 * works differently: it stays on the page, reports a click through chosen, and shows a selection
 * only once its owner calls setCurrent. Thumbnail and selection changes both go through restyle,
 * which redraws every entry from the stored state.
 */
#include "src/ui/stories/story_editor_sheets.h"

#include "src/i18n/i18n.h"
#include "src/stories/story_editing.h"
#include "src/stories/story_filter.h"
#include "src/stories/story_geometry.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/modal.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesh::ui::stories {

using namespace kesh::stories;

namespace {

// Counted in QString units (UTF-16), so an emoji outside the basic plane uses two of the 200.
constexpr int kStoryTextMax = 200;

// A 28 px colour circle: a thick white ring when selected, a faint one else.
QIcon storyColorDot(const QString& color, bool selected)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(overlayColor(color)));
    p.setPen(selected ? QPen(Qt::white, 3) : QPen(QColor(255, 255, 255, 70), 1));
    // The 2 px margin leaves room for the ring: a 3 px pen reaches 1.5 px outside the circle's
    // edge, still inside the 32 px pixmap.
    p.drawEllipse(QRectF(2, 2, 28, 28));
    return QIcon(pm);
}

// Used by the text and sticker dialogs; the audience sheet skips it and colours its rows from the
// theme instead.
void darkCard(ModalDialog* dlg)
{
    dlg->card()->setStyleSheet(QStringLiteral("QFrame { background: #1c1c1e; } QLabel { color: white; }"));
}

} // namespace

// Returns the text exactly as typed, untrimmed, with the colour string. An empty text confirmed
// with the done button still yields a pair, so callers can tell it from a cancel, which yields
// nullopt.
QCoro::Task<std::optional<std::pair<QString, QString>>> askStoryText(QWidget* context, QString text, QString color)
{
    auto* dlg = new ModalDialog(context);
    dlg->setObjectName(QStringLiteral("story-text"));
    dlg->setMinimumWidth(380);
    darkCard(dlg);
    auto* field = new QPlainTextEdit(text, dlg->card());
    field->setObjectName(QStringLiteral("storyTextField"));
    field->setPlaceholderText(t(QStringLiteral("story.edit.textPh")));
    QFont f = field->font();
    f.setPixelSize(22);
    f.setWeight(QFont::Bold);
    field->setFont(f);
    const int line = QFontMetrics(f).lineSpacing();
    // The field may grow from one line to four, plus 16 px: with a line spacing of 26 that is 42
    // to 120 px.
    field->setMinimumHeight(line + 16);
    field->setMaximumHeight(line * 4 + 16);
    auto* counter = new QLabel(dlg->card());
    counter->setObjectName(QStringLiteral("storyTextCounter"));
    counter->setAlignment(Qt::AlignRight);
    // The chosen colour is shared by the handlers below, which each hold a copy of the pointer; a
    // plain QString captured by value would leave the done button returning the initial colour.
    auto selected = std::make_shared<QString>(color);
    auto paintField = [field, selected] {
        field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; }")
                                 .arg(QColor::fromRgba(overlayColor(*selected)).name()));
    };
    paintField();
    // Typing stops at the limit; a paste beyond it is cut.
    QObject::connect(field, &QPlainTextEdit::textChanged, counter, [field, counter] {
        // Pasting 250 characters gives a size of 250, the field is reset to the first 200, and the
        // counter reads 200/200.
        const QString now = field->toPlainText();
        if (now.size() > kStoryTextMax) {
            // Without the blocker setPlainText would emit textChanged and run this handler again
            // from inside itself.
            QSignalBlocker block(field);
            field->setPlainText(now.left(kStoryTextMax));
            // setPlainText puts the cursor back at the start, so it is moved to the end for typing
            // to go on there.
            field->moveCursor(QTextCursor::End);
        }
        // Reads the field again rather than the local copy, which may still hold the uncut text.
        counter->setText(QStringLiteral("%1/%2").arg(field->toPlainText().size()).arg(kStoryTextMax));
    });
    // The initial text was set before the handler was connected, so the first count has to be
    // written by hand.
    counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kStoryTextMax));
    dlg->body()->addWidget(field);
    dlg->body()->addWidget(counter);

    auto* colors = new QHBoxLayout;
    QList<QPushButton*> dots;
    for (const QString& c : storyTextColors()) {
        auto* dot = new QPushButton(dlg->card());
        dot->setObjectName(QStringLiteral("storyColor"));
        dot->setAccessibleName(c);
        dot->setFlat(true);
        dot->setIconSize(QSize(32, 32));
        dot->setFixedSize(36, 36);
        dots << dot;
        colors->addWidget(dot);
    }
    // Dots and storyTextColors() share their indexes. The ring goes by exact string match, so a
    // colour that is not in the list, or is spelled differently, rings no dot while the text still
    // takes that colour.
    auto restyle = [dots, selected] {
        for (int i = 0; i < dots.size(); ++i)
            dots.at(i)->setIcon(storyColorDot(storyTextColors().at(i), storyTextColors().at(i) == *selected));
    };
    restyle();
    for (int i = 0; i < dots.size(); ++i)
        QObject::connect(dots.at(i), &QPushButton::clicked, dlg, [i, selected, restyle, paintField] {
            *selected = storyTextColors().at(i);
            restyle();
            paintField();
        });
    colors->addStretch();
    dlg->body()->addLayout(colors);

    auto* cancel = dialogTextButton(t(QStringLiteral("common.cancel")), QStringLiteral("cancelButton"), dlg->card());
    auto* ok = dialogTextButton(t(QStringLiteral("common.done")), QStringLiteral("okButton"), dlg->card());
    cancel->setAutoDefault(false);
    ok->setAutoDefault(false);
    dlg->body()->addLayout(dialogButtonRow(cancel, ok));
    QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->reject(); });
    QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, field, selected] {
        // The list order, text then colour, is what the end of the function reads back by
        // position.
        dlg->closeWith(QStringList{field->toPlainText(), *selected});
    });
    field->setFocus();
    const auto value = co_await dlg->run();
    if (!value)
        co_return std::nullopt;
    const QStringList pair = value->toStringList();
    co_return std::pair{pair.value(0), pair.value(1)};
}

QCoro::Task<std::optional<QString>> pickStorySticker(QWidget* context)
{
    auto* dlg = new ModalDialog(context, ModalDialog::Kind::Sheet);
    dlg->setObjectName(QStringLiteral("story-stickers"));
    darkCard(dlg);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    const QStringList& stickers = storyStickers();
    for (int i = 0; i < stickers.size(); ++i) {
        auto* b = new QPushButton(stickers.at(i), dlg->card());
        b->setObjectName(QStringLiteral("storyStickerChoice"));
        b->setFlat(true);
        QFont f = b->font();
        f.setPixelSize(28);
        b->setFont(f);
        b->setFixedSize(48, 48);
        // Eight stickers to a row: index 10 lands in row 1, column 2.
        grid->addWidget(b, i / 8, i % 8);
        QObject::connect(b, &QPushButton::clicked, dlg, [dlg, s = stickers.at(i)] { dlg->closeWith(s); });
    }
    dlg->body()->addLayout(grid);
    const auto value = co_await dlg->run();
    if (!value)
        co_return std::nullopt;
    co_return value->toString();
}

// The marks are drawn once and never updated, because the first click on a row closes the sheet
// with that row's mode. If current matches no listed row, for instance square while listSquare is
// false, no row is marked.
QCoro::Task<std::optional<QString>> pickStoryAudience(QWidget* context, QString current, bool listSquare,
                                                      bool squareBlocked)
{
    auto* dlg = new ModalDialog(context, ModalDialog::Kind::Sheet);
    dlg->setObjectName(QStringLiteral("story-audience"));
    dlg->body()->addWidget(dialogTitle(t(QStringLiteral("story.who.title")), dlg->card()));
    const Tg& pal = tg(context);
    for (const char* m : {"square", "public", "include", "exclude"}) {
        const QString mode = QString::fromLatin1(m);
        if (mode == QLatin1String("square") && !listSquare)
            continue;
        QString title = (mode == current ? QStringLiteral("◉  ") : QStringLiteral("○  ")) + kesh::stories::storyAudienceLabel(mode);
        if (mode == QLatin1String("square"))
            title += QLatin1Char('\n') + t(QStringLiteral("story.who.squareHint"));
        auto* row = new QPushButton(title, dlg->card());
        row->setObjectName(QStringLiteral("who-") + mode);
        row->setFlat(true);
        row->setCheckable(true);
        row->setChecked(mode == current);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 16px; color: %1; }"
                                          "QPushButton:disabled { color: %2; }")
                               .arg(pal.textPrimary.name(), pal.textMuted.name()));
        // A blocked square stays visible but cannot be tapped; listSquare being false removes the
        // row altogether.
        row->setEnabled(!(mode == QLatin1String("square") && squareBlocked));
        QObject::connect(row, &QPushButton::clicked, dlg, [dlg, mode] { dlg->closeWith(mode); });
        dlg->body()->addWidget(row);
    }
    const auto value = co_await dlg->run();
    if (!value)
        co_return std::nullopt;
    co_return value->toString();
}

// Creates one button per filter index, so position i in entries_, the value sent by chosen and the
// index given to storyFilterAt must stay the same. The final restyle sets the height and highlight
// for the initial state: no picture, entry 0.
StoryFilterStrip::StoryFilterStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("storyFilterStrip"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = scroll_ = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // No bar: the chosen entry is scrolled into view, and the wheel moves the row.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: black;"));
    auto* row = new QWidget(scroll);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(8, 0, 8, 0);
    lay->setSpacing(4);
    for (int i = 0; i < storyFilterCount(); ++i) {
        auto* b = new QToolButton(row);
        b->setText(storyFilterLabel(i));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setObjectName(QStringLiteral("storyFilter"));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        // Only reports the click; current_ and the highlight stay as they are until setCurrent is
        // called.
        connect(b, &QToolButton::clicked, this, [this, i] { emit chosen(i); });
        entries_ << b;
        lay->addWidget(b);
    }
    lay->addStretch();
    scroll->setWidget(row);
    outer->addWidget(scroll);
    restyle();
}

// A null image is valid and switches the strip to its lower, labels-only form.
void StoryFilterStrip::setThumb(const QImage& thumb)
{
    thumb_ = thumb;
    restyle();
}

void StoryFilterStrip::setCurrent(int index)
{
    current_ = index;
    restyle();
    // value() gives null for an index out of range; then nothing is scrolled and restyle has
    // highlighted no entry.
    if (QToolButton* b = entries_.value(index))
        scroll_->ensureWidgetVisible(b, 8, 0);
}

void StoryFilterStrip::wheelEvent(QWheelEvent* e)
{
    const QPoint d = e->angleDelta();
    QScrollBar* bar = scroll_->horizontalScrollBar();
    // A horizontal delta wins over a vertical one. A usual wheel notch down is -120, which moves
    // the row 60 px to the right; the scroll bar itself clamps the value at both ends.
    bar->setValue(bar->value() - (d.x() != 0 ? d.x() : d.y()) / 2);
    e->accept();
}

// Rebuilds every entry, filtering the thumbnail once per filter on each call, which stays cheap
// only because the picture is first cut to 40 x 40.
void StoryFilterStrip::restyle()
{
    const bool pictures = !thumb_.isNull();
    setFixedHeight(pictures ? 86 : 40);
    for (int i = 0; i < entries_.size(); ++i) {
        QToolButton* b = entries_.at(i);
        const bool on = i == current_;
        if (pictures) {
            // Scaled to cover the square, then cropped from the top left: a 120 x 213 picture
            // becomes 40 x 71 and keeps its top 40 rows, a 120 x 80 one becomes 60 x 40 and keeps
            // its left 40 columns.
            QImage small = applyStoryFilter(thumb_.scaled(40, 40, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                                .copy(0, 0, 40, 40), storyFilterAt(i));
            QPixmap pm(44, 44);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.drawImage(2, 2, small);
            if (on) {
                p.setPen(QPen(Qt::white, 2));
                // The 2 px pen centred on this rectangle fills exactly the margin around the
                // picture, so the selection frame covers none of it.
                p.drawRect(QRectF(1, 1, 42, 42));
            }
            // Painting has to end before the pixmap is handed to the icon.
            p.end();
            b->setIcon(QIcon(pm));
            b->setIconSize(QSize(44, 44));
        } else {
            // Clears icons left from an earlier picture when the thumbnail becomes null.
            b->setIcon(QIcon());
        }
        QFont f = b->font();
        f.setPixelSize(12);
        f.setWeight(on ? QFont::DemiBold : QFont::Normal);
        b->setFont(f);
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 4px; }")
                             .arg(on ? QStringLiteral("white") : QStringLiteral("rgba(255,255,255,140)")));
    }
}

} // namespace kesh::ui::stories
