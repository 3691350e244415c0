/*
 * Builds a panel of stacked pages with a strip of tabs under them: optional sticker pages first,
 * then one scrolling emoji grid per category. Tabs and pages are added in step, so one index
 * selects both, and selectTab changes the page, the tab highlight and the delete button together.
 * Picks leave the panel through the callbacks in actions_, one for stickers and one for inserting
 * emoji. Each grid derives painting and hit testing from the same cell size, which follows its
 * width.
 */
#include "src/ui/composer/emoji_panel.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/composer/composer_icons.h"
#include "src/ui/message/sticker_views.h"
#include "src/ui/widgets/hscroll_strip.h"

namespace kesh::ui::composer {

namespace {

// Splits on plain spaces and drops empty pieces; an emoji made of several code points stays whole,
// since it contains no space.
QStringList split(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

constexpr int kCellMax = 46;

// Square cells at most 46 wide, each an emoji; a click inserts it without
// taking the keyboard focus.
class EmojiGrid : public QWidget {
public:
    EmojiGrid(QStringList emoji, std::function<void(const QString&)> pick, QWidget* parent)
        : QWidget(parent), emoji_(std::move(emoji)), pick_(std::move(pick))
    {
        setFocusPolicy(Qt::NoFocus);
        // Reports moves with no button held, which the hover highlight needs.
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
    }

    // Rounds up so that no cell is wider than 46: a width of 400 gives 9 columns of about 44.4,
    // while 368 gives exactly 8 of 46. The minimum of 1 keeps cell() from dividing by zero while
    // the widget has no width.
    int columns() const { return std::max(1, int(std::ceil(double(width()) / kCellMax))); }
    double cell() const { return double(width()) / columns(); }
    QRectF cellRect(int i) const
    {
        const double c = cell();
        return QRectF((i % columns()) * c, (i / columns()) * c, c, c);
    }
    // At width 400 with 9 columns, the point (100, 50) lies in column 2 of row 1, so the index is
    // 11. The free space after the last emoji gives -1, which callers treat as no emoji.
    int hitTest(const QPointF& pos) const
    {
        const double c = cell();
        const int col = int(pos.x() / c);
        const int row = int(pos.y() / c);
        const int i = row * columns() + col;
        // A point on the right edge would otherwise get the index of the next row's first cell, so
        // the column is checked as well.
        return (col < columns() && i >= 0 && i < emoji_.size()) ? i : -1;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Repeats the sum of columns() for the proposed width, as width() still holds the present
        // one. Twenty emoji at 368 make 8 columns and 3 rows of 46, which is 138, and the 8 added
        // below makes 146.
        const int cols = std::max(1, int(std::ceil(double(w) / kCellMax)));
        const double c = double(w) / cols;
        return int(std::ceil(std::ceil(double(emoji_.size()) / cols) * c)) + 8;
    }
    QSize sizeHint() const override { return {8 * kCellMax, heightForWidth(8 * kCellMax)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        // Follows the cell size up to 28 pixels: a 40-pixel cell gives 26, while a 46-pixel cell
        // would give 30 and is held at 28.
        f.setPixelSize(int(std::min(cell() * 0.66, 28.0)));
        p.setFont(f);
        const Tg& pal = tg(this);
        for (int i = 0; i < emoji_.size(); ++i) {
            const QRectF r = cellRect(i);
            if (i == hover_) {
                QColor h = pal.textPrimary;
                h.setAlphaF(0.08);
                p.setPen(Qt::NoPen);
                p.setBrush(h);
                p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 8, 8);
            }
            // The hover fill switches the pen off, and QPainter draws no text without one, so the
            // pen is set again for each emoji.
            p.setPen(pal.textPrimary);
            p.drawText(r, Qt::AlignCenter, emoji_[i]);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const int h = hitTest(e->position());
        if (h != hover_) {
            hover_ = h;
            update();
        }
    }
    void leaveEvent(QEvent*) override
    {
        hover_ = -1;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        const int i = hitTest(e->position());
        if (i >= 0 && pick_)
            pick_(emoji_[i]);
    }

private:
    QStringList emoji_;
    std::function<void(const QString&)> pick_;
    int hover_ = -1;
};

// A tab of the strip: optional picture, label, an accent line under the selected one.
class PanelTab : public QAbstractButton {
public:
    PanelTab(QString label, QPixmap picture, QWidget* parent) : QAbstractButton(parent), picture_(std::move(picture))
    {
        setText(std::move(label));
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    // Must match paintEvent: 10 on each side of the label, and 26 for a picture of 22 and a gap of
    // 4. A label 40 wide with a picture asks for 86, and painting then leaves 86 - 36 - 10 = 40
    // for the text.
    QSize sizeHint() const override
    {
        const int label = fontMetrics().horizontalAdvance(text()) + 20;
        return {label + (picture_.isNull() ? 0 : 26), 44};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tg& pal = tg(this);
        int x = 10;
        if (!picture_.isNull()) {
            p.drawPixmap(QRect(x, (height() - 22) / 2, 22, 22), picture_);
            x += 26;
        }
        p.setPen(isChecked() ? pal.accent : pal.textSecondary);
        p.drawText(QRect(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.accent);
            p.drawRoundedRect(QRectF(8, height() - 4, width() - 16, 2), 1, 1);
        }
    }

private:
    QPixmap picture_;
};

} // namespace

// Each entry pairs a translation key with its emoji, and the order here is the order of the tabs.
// A literal that continues on the next line ends with a space, since adjacent literals are joined
// and the two emoji at the seam would otherwise become one piece. The list is built on first use
// and the reference stays valid afterwards.
const QList<std::pair<QString, QStringList>>& emojiCategories()
{
    static const QList<std::pair<QString, QStringList>> categories{
        {QStringLiteral("components.emojiData.smileys"),
         split(QStringLiteral("😀 😃 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 😍 🤩 😘 😗 😚 😙 😋 😛 😜 🤪 😝 🤑 🤗 🤭 🤫 🤔 🤐 🤨 "
                              "😐 😑 😶 😏 😒 🙄 😬 😮\u200d💨 🤥 😌 😔 😪 🤤 😴 😷 🤒 🤕 🤢 🤮 🥵 🥶 🥴 😵 🤯 🤠 🥳 😎 🤓 "
                              "🧐 😕 😟 🙁 😮 😯 😲 😳 🥺 😦 😧 😨 😰 😥 😢 😭 😱 😖 😣 😞 😓 😩 😫 🥱 😤 😡 😠 🤬 😈 👿 "
                              "💀 👻 👽 🤖 💩 😺 😸 😹 😻 😼 😽 🙀 😿 😾"))},
        {QStringLiteral("components.emojiData.gestures"),
         split(QStringLiteral("👋 🤚 🖐️ ✋ 🖖 👌 🤌 🤏 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ 👍 👎 ✊ 👊 🤛 🤜 👏 🙌 👐 🤲 🤝 🙏 "
                              "✍️ 💅 🤳 💪 🦾 🙇 🙋 🙆 🙅 🤷 🤦 💁"))},
        {QStringLiteral("components.emojiData.mood"),
         split(QStringLiteral("❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣️ 💕 💞 💓 💗 💖 💘 💝 💟 💯 💢 💥 💫 💦 💨 🕳️ 💬 💭 💤 🔥 "
                              "✨ 🌟 ⭐ 🎉 🎊 🎈 🎁 🏆 🥇"))},
        {QStringLiteral("components.emojiData.animals"),
         split(QStringLiteral("🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🦁 🐮 🐷 🐸 🐵 🙈 🙉 🙊 🐔 🐧 🐦 🐤 🦆 🦅 🦉 🐺 🐗 🐴 🦄 🐝 "
                              "🐛 🦋 🐌 🐞 🐢 🐍 🦖 🐙 🦑 🦀 🐠 🐟 🐬 🐳 🐋 🦈"))},
        {QStringLiteral("components.emojiData.food"),
         split(QStringLiteral("🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🫐 🍈 🍒 🍑 🥭 🍍 🥥 🥝 🍅 🥑 🍆 🥔 🥕 🌽 🌶️ 🥒 🥬 🥦 🧄 🧅 🍄 "
                              "🥜 🌰 🍞 🥐 🥖 🥨 🥯 🥞 🧇 🧀 🍖 🍗 🥩 🥓 🍔 🍟 🍕 🌭 🥪 🌮 🌯 🥗 🍝 🍜 🍲 🍛 🍣 🍱 🥟 🍤 "
                              "🍙 🍚 🍘 🍥 🥮 🍢 🍡 🍧 🍨 🍦 🥧 🧁 🍰 🎂 🍮 🍭 🍬 🍫 🍿 🍩 🍪 🥛 🍼 ☕ 🍵 🧋 🥤 🍺 🍻 🥂 "
                              "🍷 🍸 🍹 🍾 🥢 🍴"))},
        {QStringLiteral("components.emojiData.activities"),
         split(QStringLiteral("⚽ 🏀 🏈 ⚾ 🥎 🎾 🏐 🏉 🥏 🎱 🏓 🏸 🏒 🏑 🥍 🏏 🥅 ⛳ 🏹 🎣 🤿 🥊 🥋 🎽 🛹 🛼 🛷 ⛸️ 🥌 🎿 "
                              "⛷️ 🏂 🏋️ 🤸 🤺 🤾 🏌️ 🏇 🧘 🏄 🏊 🤽 🚣 🧗 🚴 🚵 🎖️ 🏅 🥈 🥉 🎗️ 🎫 🎟️ 🎪 🤹 🎭 🎨 🎬 🎤 🎧 "
                              "🎼 🎹 🥁 🎷 🎺 🎸 🪕 🎻 🎲 ♟️ 🎯 🎳 🎮 🎰 🧩"))},
        {QStringLiteral("components.emojiData.objects"),
         split(QStringLiteral("⌚ 📱 💻 ⌨️ 🖥️ 🖨️ 🖱️ 💽 💾 💿 📀 📷 📸 📹 🎥 📞 ☎️ 📺 📻 🎙️ ⏰ ⌛ ⏳ 📡 🔋 🔌 💡 🔦 🕯️ 💸 "
                              "💵 💰 💳 💎 ⚖️ 🧰 🔧 🔨 🛠️ 🔩 ⚙️ 🧲 🔫 💣 🔪 🛡️ 🔮 💈 🔭 🔬 💊 💉 🧬 🧹 🧺 🧻 🚽 🛁 🔑 🗝️ "
                              "🚪 🛋️ 🛏️ 🧸 🖼️ 🛍️ 🛒 🎀 ✉️ 📩 📦 📫 📝 📁 📅 📌 📎 ✂️ 🔒 🔓"))},
        {QStringLiteral("components.emojiData.symbols"),
         split(QStringLiteral("☮️ ✝️ ☪️ 🕉️ ☯️ ♈ ♉ ♊ ♋ ♌ ♍ ♎ ♏ ♐ ♑ ♒ ♓ 🆔 ⚛️ ✴️ 🆚 🉐 ㊙️ ㊗️ 🅰️ 🅱️ 🆎 🆑 🅾️ 🆘 "
                              "❌ ⭕ 🛑 ⛔ 🚫 💯 ❗ ❓ ‼️ ⁉️ ⚠️ 🔱 ♻️ ✅ ❇️ ❎ 🌐 💠 Ⓜ️ 🌀 🏧 ♿ 🅿️ 🚾 🔞 🔟 🔢 #️⃣ *️⃣ ▶️ "
                              "⏸️ ⏹️ ⏺️ ⏭️ ⏮️ 🔀 🔁 🔂 ◀️ 🔼 🔽 ➡️ ⬅️ ⬆️ ⬇️ ↗️ ↘️ ↙️ ↖️ ↕️ ↔️ 🔄 ➕ ➖ ➗ ✖️ ♾️ 💲 ™️ ©️ "
                              "®️ ✔️ ☑️ 🔘 🔴 🟠 🟡 🟢 🔵 🟣 ⚫ ⚪ 🟥 🟧 🟨 🟩 🟦 🟪 ⬛ ⬜ 🔶 🔷 🔺 🔻 💬 🔔 🔕 🎵 🎶 🏁"))},
    };
    return categories;
}

EmojiPanel::EmojiPanel(Actions actions, QList<im::Sticker> recent, QString mascot, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("emoji-panel"));
    setFocusPolicy(Qt::NoFocus);
    const bool stickers = bool(actions_.sticker);
    // Index of the first emoji tab. With stickers it must equal the number of tabs added below,
    // one for recent stickers and one for each mascot, so 4 goes with three mascots; selectTab
    // uses it to decide where the delete button shows.
    stickerTabs_ = stickers ? 4 : 0;
    const Tg& pal = tg(this);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    pages_ = new QStackedWidget(this);
    v->addWidget(pages_, 1);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(pal.hairline.name()));
    v->addWidget(line);

    QList<QWidget*> tabWidgets;
    // Each call must go with one pages_->addWidget, in the same order, because the index captured
    // here selects the page too.
    auto addTab = [&](const QString& label, const QPixmap& picture) {
        auto* tab = new PanelTab(label, picture, nullptr);
        tab->setObjectName(QStringLiteral("emoji-tab-%1").arg(tabs_.size()));
        const int index = int(tabs_.size());
        connect(tab, &QAbstractButton::clicked, this, [this, index] { selectTab(index); });
        tabs_ << tab;
        tabWidgets << tab;
    };
    if (stickers) {
        auto send = actions_.sticker;
        auto* recentGrid = new message::StickerGrid(recent, t(QStringLiteral("sticker.recentEmpty")), pages_);
        recentGrid->setObjectName(QStringLiteral("sticker-page-0"));
        connect(recentGrid, &message::StickerGrid::picked, this, [send](const im::Sticker& s) { send(s); });
        pages_->addWidget(recentGrid);
        addTab(t(QStringLiteral("sticker.recent")), QPixmap());
        for (const QString& m : im::stickerMascots()) {
            QList<im::Sticker> all;
            for (const QString& id : im::stickerIds())
                all << im::Sticker{m, id};
            auto* grid = new message::StickerGrid(all, QString(), pages_);
            grid->setObjectName(QStringLiteral("sticker-page-%1").arg(pages_->count()));
            connect(grid, &message::StickerGrid::picked, this, [send](const im::Sticker& s) { send(s); });
            pages_->addWidget(grid);
            const QString name = QStringLiteral("sticker.mascot.") + m;
            addTab(t(name),
                   message::stickerPixmap(im::Sticker{m, QStringLiteral("hello")}, 44));
        }
    }
    for (const auto& [key, emoji] : emojiCategories()) {
        pages_->addWidget(emojiPage(pages_->count(), emoji));
        addTab(t(key), QPixmap());
    }

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(44);
    auto* h = new QHBoxLayout(bottom);
    h->setContentsMargins(4, 0, 8, 0);
    h->setSpacing(4);
    strip_ = new HScrollStrip(tabWidgets, 2, QMargins(), bottom);
    strip_->setObjectName(QStringLiteral("emoji-tabs"));
    h->addWidget(strip_, 1);
    delete_ = new QToolButton(bottom);
    delete_->setObjectName(QStringLiteral("emoji-delete"));
    delete_->setAutoRaise(true);
    delete_->setFocusPolicy(Qt::NoFocus);
    delete_->setIcon(composerIcon(QStringLiteral("backspace"), pal.textSecondary, 22));
    delete_->setIconSize(QSize(22, 22));
    delete_->setFixedSize(36, 36);
    delete_->setToolTip(t(QStringLiteral("common.delete")));
    delete_->setAccessibleName(t(QStringLiteral("common.delete")));
    connect(delete_, &QToolButton::clicked, this, [this] {
        if (actions_.backspace)
            actions_.backspace();
    });
    h->addWidget(delete_);
    v->addWidget(bottom);

    // Opens on the recent stickers, or on the first emoji category when stickers are off. With no
    // recent stickers the mascot's own tab is chosen; it sits one further than its index because
    // of the recent tab, so index 2 is tab 3. An unknown mascot falls back to tab 0.
    int first = 0;
    if (stickers && recent.isEmpty()) {
        const int at = int(im::stickerMascots().indexOf(mascot));
        first = at >= 0 ? at + 1 : 0;
    }
    // Comes last, as selectTab uses the pages, tabs and delete button made above.
    selectTab(first);
}

QWidget* EmojiPanel::emojiPage(int index, const QStringList& emoji)
{
    auto* area = new QScrollArea(pages_);
    area->setObjectName(QStringLiteral("emoji-page-%1").arg(index));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    // Copied so that the grid's callback does not need a pointer to the panel.
    auto insert = actions_.insert;
    auto* grid = new EmojiGrid(emoji, [insert](const QString& e) {
        if (insert)
            insert(e);
    }, area);
    grid->setObjectName(QStringLiteral("emoji-grid"));
    area->setWidget(grid);
    grid->setAutoFillBackground(false); // setWidget turned it on
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return area;
}

int EmojiPanel::tabCount() const
{
    return int(tabs_.size());
}

QAbstractButton* EmojiPanel::tab(int index) const
{
    return index >= 0 && index < tabs_.size() ? tabs_[index] : nullptr;
}

QWidget* EmojiPanel::page(int index) const
{
    return pages_->widget(index);
}

void EmojiPanel::selectTab(int index)
{
    if (index < 0 || index >= tabs_.size())
        return;
    current_ = index;
    pages_->setCurrentIndex(index);
    restyleTabs();
    // A sticker goes to its own callback rather than into the text, so deleting belongs to the
    // emoji tabs. Without stickers stickerTabs_ is 0 and the button shows on each tab.
    delete_->setVisible(index >= stickerTabs_);
}

// A click has already toggled the tab, so clicking the selected one again would leave it
// unchecked; setting all tabs from current_ restores it. setChecked does not emit clicked, so this
// does not lead back into selectTab.
void EmojiPanel::restyleTabs()
{
    for (int i = 0; i < tabs_.size(); ++i)
        tabs_[i]->setChecked(i == current_);
}

} // namespace kesh::ui::composer

#include "moc_emoji_panel.cpp"
