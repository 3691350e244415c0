/*
 * Shows the sheet of reaction emojis and hands back the chosen one. The constructor builds a grid
 * of cells from the display set, and a clicked cell goes through choose(), which closes the sheet
 * with its emoji. pickReaction() wraps this in one awaitable call.
 */
#include "src/ui/post/reaction_picker.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "src/api/channels/channel_records.h"
#include "src/theme/tg.h"

namespace kesh::ui::post {

namespace {

// One 52 x 52 cell with its emoji at 26 px; the cell of mine is tinted.
class EmojiCell : public QAbstractButton {
public:
    EmojiCell(const QString& emoji, bool mine, QWidget* parent) : QAbstractButton(parent), mine_(mine)
    {
        setText(emoji);
        setObjectName(QStringLiteral("reaction-") + emoji);
        setFixedSize(52, 52);
        setCursor(Qt::PointingHandCursor);
        // Repaints the cell when the pointer enters or leaves, which paintEvent() needs for its
        // hover tint.
        setAttribute(Qt::WA_Hover);
    }
    bool mine() const { return mine_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Tg& pal = tg(this);
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        QColor fill = mine_ ? pal.accent : pal.textSecondary;
        // The cell of mine keeps its accent tint under the pointer; the others are transparent
        // until hovered.
        fill.setAlphaF(mine_ ? 0.16 : underMouse() ? 0.08 : 0.0);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        QFont f = font();
        f.setPixelSize(26);
        p.setFont(f);
        p.setPen(pal.textPrimary);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool mine_;
};

} // namespace

ReactionPicker::ReactionPicker(QWidget* parent, QString mine) : ModalDialog(parent, Kind::Sheet)
{
    auto* grid = new QWidget(this);
    auto* lay = new QGridLayout(grid);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setHorizontalSpacing(6);
    lay->setVerticalSpacing(6);
    const QStringList& set = api::Reactions::displaySet();
    for (int i = 0; i < set.size(); ++i) {
        auto* cell = new EmojiCell(set.at(i), set.at(i) == mine, grid);
        const QString emoji = set.at(i);
        // The emoji is captured by value because the click comes long after the loop's variables
        // are gone.
        connect(cell, &QAbstractButton::clicked, this, [this, emoji] { choose(emoji); });
        // Fills rows of five from the left: index 7 lands in row 1, column 2.
        lay->addWidget(cell, i / 5, i % 5, Qt::AlignCenter);
    }
    body()->addWidget(grid, 0, Qt::AlignHCenter);
}

void ReactionPicker::choose(const QString& emoji) { closeWith(emoji); }

// A null context gives none without opening a sheet. The context is read only before the wait, and
// the result is a plain string, so nothing of the sheet is touched afterwards.
QCoro::Task<std::optional<QString>> pickReaction(QWidget* context, QString mine)
{
    if (!context)
        co_return std::nullopt;
    auto* sheet = new ReactionPicker(context->window(), std::move(mine));
    auto running = sheet->run();
    const std::optional<QVariant> chosen = co_await std::move(running);
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->toString();
}

} // namespace kesh::ui::post

#include "moc_reaction_picker.cpp"
