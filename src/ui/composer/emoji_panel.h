#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

#include "src/im/stickers/stickers.h"

class QAbstractButton;
class QStackedWidget;
class QToolButton;

namespace kesh::ui {
class HScrollStrip;
}

namespace kesh::ui::composer {

// The eight emoji categories in tab order: the text key of the tab and its emoji.
const QList<std::pair<QString, QStringList>>& emojiCategories();

// The panel under the composer's tool row: recent stickers, one tab per
// mascot and the emoji categories. An emoji goes into the text; a sticker is
// sent at once.
class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString&)> insert;
        std::function<void()> backspace;
        // None where stickers are not offered: the panel shows emoji only.
        std::function<void(const im::Sticker&)> sticker;
    };

    EmojiPanel(Actions actions, QList<im::Sticker> recent, QString mascot, QWidget* parent = nullptr);

    int stickerTabs() const { return stickerTabs_; }
    int tabCount() const;
    int currentTab() const { return current_; }
    void selectTab(int index);
    QAbstractButton* tab(int index) const;
    QWidget* page(int index) const;
    QToolButton* deleteButton() const { return delete_; }

private:
    QWidget* emojiPage(int index, const QStringList& emoji);
    void restyleTabs();

    Actions actions_;
    int stickerTabs_ = 0;
    int current_ = 0;
    QStackedWidget* pages_;
    QList<QAbstractButton*> tabs_;
    HScrollStrip* strip_;
    QToolButton* delete_;
};

} // namespace kesh::ui::composer
