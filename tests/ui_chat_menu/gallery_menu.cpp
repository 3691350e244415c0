/*
 * Draws the message menu, the delete dialog and the chat selection bar over a chat backdrop and
 * hands each finished scene to a callback together with a picture name. The menu scenes are built
 * from copied facts: the selection and failed scenes start from the own-message one, and the burn
 * scene starts from the selection one, so an edit to an earlier scene carries into those copied
 * from it. Each scene frees its window before the next begins.
 */
#include "tests/ui_chat_menu/gallery_menu.h"

#include <QLayout>

#include "src/im/burn/burn_messages.h"
#include "src/im/menu/menu_layout.h"
#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_menu.h"
#include "src/ui/chat/chat_selection_bar.h"
#include "src/ui/message/message_menu.h"
#include "tests/ui_chat/gallery_parts.h"

namespace kesh::test {
namespace {

// The mine argument picks the sender alone. MenuFacts holds its own mine flag, which the caller
// has to set to match.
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

// Without emojis the card gets an empty list and an empty string; with them the first emoji is
// passed a second time, so menuEmojis() must not be empty. A menu that reports itself collapsible
// yields a second picture, with "-unfolded" added to the name.
void menuGalleryShot(Brightness b, const ui::chat::MenuFacts& facts, bool emojis, const QString& name,
                     const std::function<void(QWidget*, const QString&)>& save)
{
    QWidget* win = chatBackdrop(b, QStringLiteral("Bob"), QSize(520, 700));
    const QList<im::MenuEntry> entries = ui::chat::messageMenuEntries(facts);
    auto* card = new ui::message::MessageMenuCard(emojis ? im::menuEmojis() : QStringList(), entries,
                                                  emojis ? im::menuEmojis()[0] : QString(), im::MenuLayout::defaults());
    auto* layer = new ui::message::MessageMenuLayer(win, QPoint(200, 140), card);
    save(win, name);
    if (card->arranged().collapsible) {
        card->unfold(false);
        save(win, name + QStringLiteral("-unfolded"));
    }
    // A Qt parent deletes the children it still has, so a layer parented to win has to go before
    // win does.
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
    // The sender and the mine flag change together; edit and revoke are cleared by hand because
    // these facts are given, not worked out from the sender.
    selected.message.sendID = QStringLiteral("bob");
    selected.canEdit = selected.canRevoke = false;
    selected.selection = QStringLiteral("the station");
    selected.groupChat = true;
    selected.canMention = true;
    menuGalleryShot(b, selected, true, QStringLiteral("chat-menu-selection"), save);

    // Copied from mine rather than selected, so no excerpt or group flag has to be undone.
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
        QWidget* win = chatBackdrop(b, QStringLiteral("Weekend trip"), QSize(520, 700));
        auto* dialog = new ui::chat::DeleteDialog(ui::chat::deleteTitle(3),
                                                  ui::chat::deleteOptions({3, true, true, true, true, QString()}), win);
        dialog->resize(340, dialog->sizeHint().height());
        saveOver(win, dialog, QStringLiteral("chat-delete-dialog-group"));
        // Removed before the second dialog is made, so that the next picture over the same window
        // shows one dialog.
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
        QWidget* win = chatBackdrop(b, QStringLiteral("Bob"), QSize(520, 700), &host);
        auto* bar = new ui::chat::ChatSelectionBar(host);
        host->layout()->addWidget(bar);
        // The layout has made the bar a child of host, so it needs no delete of its own.
        bar->setCount(2);
        save(win, QStringLiteral("chat-selection-bar"));
        bar->setCount(0);
        save(win, QStringLiteral("chat-selection-bar-none"));
        delete win;
    }
}

} // namespace kesh::test
