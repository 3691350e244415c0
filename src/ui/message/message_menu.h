#pragma once

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/im/menu/arrange_menu.h"

namespace kesh::ui::message {

// The line icon (line_icons.h) of a menu action: the menu's own and its
// previews; empty for an id it does not know (drawn as a plain circle).
QString menuActionIcon(const QString& id);

// The floating card of the message menu: emoji grid, the arranged rows and,
// when folded, the More row. Answers with the chosen id, "react:" and the
// emoji, "customize", or nothing.
class MessageMenuCard : public QWidget {
    Q_OBJECT
public:
    MessageMenuCard(QStringList emojis, QList<im::MenuEntry> entries, QString myEmoji, const im::MenuLayout& layout,
                    QWidget* parent = nullptr);

    bool unfolded() const { return unfolded_; }
    const im::ArrangedMenu<im::MenuEntry>& arranged() const { return arranged_; }
    // Height for an overlay of the given height.
    int cardHeight(int overlayHeight) const;

    struct Item {
        enum Kind { Emoji, Row, More, Customize } kind = Row;
        QString answer; // what choosing it gives (empty for More)
        QRectF rect;
        QString label, icon;  // icon: a line icon name
        bool danger = false;
        bool mine = false;
    };
    QList<Item> items() const;

    void unfold(bool fromKeyboard);
    void setFocusItem(int index);
    // The item the keyboard is on, or -1.
    int focusItem() const { return focus_; }

signals:
    void chosen(const QString& answer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int itemAt(QPointF pos) const;
    void activate(int index);

    QStringList emojis_;
    QString myEmoji_;
    im::ArrangedMenu<im::MenuEntry> arranged_;
    bool unfolded_ = false;
    int hover_ = -1;
    int pressed_ = -1;
    int focus_ = -1;
};

// Opens the menu over the window of context at pos (window coordinates).
QCoro::Task<std::optional<QString>> showMessageMenu(QWidget* context, QPoint pos, QStringList emojis,
                                                    QList<im::MenuEntry> entries, QString myEmoji);

// The layer that holds an open menu (for tests and the gallery): the card
// placed for the pointer, closing on Escape or a press outside the card.
class MessageMenuLayer : public QWidget {
    Q_OBJECT
public:
    MessageMenuLayer(QWidget* window, QPoint pos, MessageMenuCard* card);
    MessageMenuCard* card() const { return card_; }
    void place();
    // Closes the menu without an answer.
    void dismiss() { finish(std::nullopt); }

signals:
    void closed(std::optional<QString> answer);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(std::optional<QString> answer);
    QPointer<MessageMenuCard> card_;
    QPoint pos_;
    bool done_ = false;
};

} // namespace kesh::ui::message
