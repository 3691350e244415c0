#include "tests/ui_chat_menu/gallery_menu.h"

#include <QLabel>
#include <QVBoxLayout>

#include "src/im/burn/burn_messages.h"
#include "src/im/menu/menu_layout.h"
#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_menu.h"
#include "src/ui/chat/chat_selection_bar.h"
#include "src/ui/message/message_menu.h"

namespace kesh::test {
namespace {

// A themed chat window: a title, the chat background, and an optional bottom widget.
QWidget* menuGalleryWindow(Brightness b, const QString& title, QWidget** bottomHost)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    setBrightness(win, b);
    win->resize(520, 700);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* bar = new QLabel(title, win);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFixedHeight(52);
    bar->setStyleSheet(QStringLiteral("background: %1; color: %2; font-size: 16px; font-weight: 600;")
                           .arg(Tg::of(b).paper.name(), Tg::of(b).textPrimary.name()));
    lay->addWidget(bar);
    auto* body = new QWidget(win);
    body->setAutoFillBackground(true);
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
    body->setPalette(pal);
    lay->addWidget(body, 1);
    if (bottomHost) {
        auto* host = new QWidget(win);
        new QVBoxLayout(host);
        host->layout()->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(host);
        *bottomHost = host;
    }
    win->show();
    return win;
}

openim::Message menuGalleryMessage(int status, qint64 type, bool mine)
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("g1");
    m.sendID = mine ? QStringLiteral("me") : QStringLiteral("bob");
    m.status = status;
    m.contentType = type;
    m.seq = 9;
    m.textElem.emplace().content = QStringLiteral("See you at the station at nine");
    return m;
}

void menuGalleryShot(Brightness b, const ui::chat::MenuFacts& facts, bool emojis, const QString& name,
                     const std::function<void(QWidget*, const QString&)>& save)
{
    QWidget* win = menuGalleryWindow(b, QStringLiteral("Bob"), nullptr);
    const QList<im::MenuEntry> entries = ui::chat::messageMenuEntries(facts);
    auto* card = new ui::message::MessageMenuCard(emojis ? im::menuEmojis() : QStringList(), entries,
                                                  emojis ? im::menuEmojis()[0] : QString(), im::MenuLayout::defaults());
    auto* layer = new ui::message::MessageMenuLayer(win, QPoint(200, 140), card);
    save(win, name);
    if (card->arranged().collapsible) {
        card->unfold(false);
        save(win, name + QStringLiteral("-unfolded"));
    }
    delete layer;
    delete win;
}

} // namespace

void chatMenuGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save,
                     const std::function<void(QWidget*, QWidget*, const QString&)>& saveOver)
{
    using ui::chat::MenuFacts;
    MenuFacts mine;
    mine.message = menuGalleryMessage(2, 101, true);
    mine.mine = true;
    mine.copyText = QStringLiteral("See you at the station at nine");
    mine.canEdit = mine.canRevoke = true;
    menuGalleryShot(b, mine, true, QStringLiteral("chat-menu-mine"), save);

    MenuFacts selected = mine;
    selected.mine = false;
    selected.message.sendID = QStringLiteral("bob");
    selected.canEdit = selected.canRevoke = false;
    selected.selection = QStringLiteral("the station");
    selected.groupChat = true;
    selected.canMention = true;
    menuGalleryShot(b, selected, true, QStringLiteral("chat-menu-selection"), save);

    MenuFacts failed = mine;
    failed.message = menuGalleryMessage(3, 101, true);
    failed.canEdit = failed.canRevoke = false;
    menuGalleryShot(b, failed, false, QStringLiteral("chat-menu-failed"), save);

    MenuFacts burn = selected;
    burn.groupChat = false;
    burn.canMention = false;
    burn.selection.clear();
    burn.message.ex = im::exWithBurn(QString(), 30);
    burn.keepID = QStringLiteral("keep");
    menuGalleryShot(b, burn, true, QStringLiteral("chat-menu-burn"), save);

    // The delete dialog: a group administrator's choice, and a one-to-one chat's.
    {
        QWidget* win = menuGalleryWindow(b, QStringLiteral("Weekend trip"), nullptr);
        auto* dialog = new ui::chat::DeleteDialog(ui::chat::deleteTitle(3),
                                                  ui::chat::deleteOptions({3, true, true, true, true, QString()}), win);
        dialog->resize(340, dialog->sizeHint().height());
        saveOver(win, dialog, QStringLiteral("chat-delete-dialog-group"));
        delete dialog;
        auto* both = new ui::chat::DeleteDialog(ui::chat::deleteTitle(1),
                                                ui::chat::deleteOptions({1, true, false, true, false, QStringLiteral("Bob")}),
                                                win);
        both->resize(340, both->sizeHint().height());
        saveOver(win, both, QStringLiteral("chat-delete-dialog-both"));
        delete both;
        delete win;
    }

    // The selection bar in the composer's place, with picks and with none.
    {
        QWidget* host = nullptr;
        QWidget* win = menuGalleryWindow(b, QStringLiteral("Bob"), &host);
        auto* bar = new ui::chat::ChatSelectionBar(host);
        host->layout()->addWidget(bar);
        bar->setCount(2);
        save(win, QStringLiteral("chat-selection-bar"));
        bar->setCount(0);
        save(win, QStringLiteral("chat-selection-bar-none"));
        delete win;
    }
}

} // namespace kesh::test
