/*
 * Carries a note into a chat as a card and opens such a card again on the receiving side.
 * shareNoteToChat supplies the real chat picker and sender, while shareNoteToChatWith holds the
 * sequence: pick, read the note if needed, ask an owner, save the rules, make the card, send, show
 * a toast. Rules go to the server ahead of the card so that the people in the chat can use the
 * note as soon as they see it. The page can disappear during a wait, so the flow follows it
 * through a QPointer.
 */
#include "src/ui/notes/library/share_to_chat.h"

#include "openim/client/openim.h"
#include "src/api/notes/notes_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/im_send.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/nav/pages.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kesh::ui::notes {

using kesh::notes::ChatShareChoice;

QCoro::Task<bool> sendNoteCard(openim::ConversationInfo conversation, api::NoteCard card)
{
    // Creating the message already needs the SDK, so the wait for readiness comes before it and
    // not just before the send.
    im::Im& service = im::Im::I();
    auto waiting = service.untilReady();
    co_await std::move(waiting);
    auto making = im::Im::I().sdk().messageManager().createCustomMessage(
        card.toData(), QString(), t(QStringLiteral("notes.summary"), {{QStringLiteral("title"), card.title}}));
    openim::Message message = co_await std::move(making);
    auto sending = im::sendToConversation(std::move(conversation), std::move(message));
    co_return co_await std::move(sending);
}

ShareToChatDeps shareToChatDeps()
{
    ShareToChatDeps d{im::Im::I().biz()};
    d.pick = [](QWidget* context) {
        return pick::pickConversation(context, {t(QStringLiteral("notes.share")), {}, nullptr});
    };
    d.send = sendNoteCard;
    return d;
}

QCoro::Task<std::optional<api::NoteAccess>> shareNoteToChat(QWidget* context, QString noteID,
                                                            std::optional<api::Note> note, QString preview)
{
    auto sharing = shareNoteToChatWith(shareToChatDeps(), context, std::move(noteID), std::move(note), std::move(preview));
    co_return co_await std::move(sharing);
}

QCoro::Task<std::optional<api::NoteAccess>> shareNoteToChatWith(ShareToChatDeps deps, QWidget* context, QString noteID,
                                                                std::optional<api::Note> note, QString preview)
{
    // Turns null when the page is destroyed; after the first wait the code uses this and no longer
    // the raw context.
    QPointer<QWidget> page(context);
    auto picking = deps.pick(context);
    const std::optional<openim::ConversationInfo> chat = co_await std::move(picking);
    if (!chat || !page)
        co_return std::nullopt;
    api::NotesClient notes = deps.biz.notes();
    // Filled once setNoteAccess has returned. If sharing or sending fails after that, the caller
    // still learns the new rules, because the server already holds them.
    std::optional<api::NoteAccess> saved;
    api::NoteCard card;
    try {
        // A note handed in by the caller saves this request. Its role, access, title and thumb are
        // then taken as they are, so they should be current.
        if (!note) {
            auto reading = notes.note(noteID);
            note = co_await std::move(reading);
            if (!page)
                co_return std::nullopt;
        }
        // A group id wins over a user id: a conversation with group "g1" gives groupID "g1" and an
        // empty userID. The rules below therefore concern either the group or the one user.
        const QString groupID = chat->groupID.value_or(QString());
        const QString userID = groupID.isEmpty() ? chat->userID.value_or(QString()) : QString();
        const bool owner = note->role == QLatin1String("owner");
        if (owner) {
            auto asking = askChatShareChoice(page, !groupID.isEmpty(), kesh::notes::defaultChatChoice(note->access, groupID, userID));
            const std::optional<ChatShareChoice> choice = co_await std::move(asking);
            if (!choice || !page)
                co_return std::nullopt;
            const api::NoteAccess after = kesh::notes::withChatChoice(note->access, *choice, groupID, userID);
            // Picking what the rules already allow sends no request and leaves saved empty, so the
            // caller has nothing to update.
            if (!(after == note->access)) {
                auto saving = notes.setNoteAccess(noteID, after);
                co_await std::move(saving);
                saved = after;
            }
            // The frozen copy goes with the owner's card.
            auto copying = notes.shareNote(noteID);
            card = (co_await std::move(copying)).withNote(noteID);
        } else {
            // The first field stays empty because no frozen copy is made for someone who is not
            // the owner.
            card = api::NoteCard{QString(), noteID, note->title, preview, note->thumb};
        }
        auto sending = deps.send(*chat, card);
        // A false result is not an exception: it selects the failure toast, and saved is returned
        // all the same.
        const bool sent = co_await std::move(sending);
        if (page)
            toast(page, sent ? t(QStringLiteral("notes.shareSent"), {{QStringLiteral("name"), chat->showName.value_or(QString())}})
                             : t(QStringLiteral("favorites.sendFailed")));
    } catch (const std::exception& e) {
        if (page)
            toast(page, errText(e));
    }
    co_return saved;
}

// Uses the enum value as each radio button's id, so the checked id can travel through the dialog
// as an int and be cast back at the end. preselected has to be one of the rows shown, adminEdit
// just for a group; with no button checked, checkedId() is -1.
QCoro::Task<std::optional<ChatShareChoice>> askChatShareChoice(QWidget* context, bool group, ChatShareChoice preselected)
{
    auto* sheet = new ModalDialog(context, ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("shareChoice"));
    QLabel* title = dialogTitle(t(group ? QStringLiteral("noteShare.sendGroupAsk") : QStringLiteral("noteShare.sendAsk")),
                                sheet->card());
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 600;"));
    sheet->body()->addWidget(title);
    struct Row {
        ChatShareChoice choice;
        const char* key;
    };
    QList<Row> rows{{ChatShareChoice::view, group ? "noteShare.sendGroupView" : "noteShare.sendView"},
                    {ChatShareChoice::edit, group ? "noteShare.sendGroupEdit" : "noteShare.sendEdit"}};
    if (group)
        rows.append({ChatShareChoice::adminEdit, "noteShare.sendGroupAdminEdit"});
    rows.append({ChatShareChoice::snapshot, "noteShare.sendSnapshot"});
    auto* buttons = new QButtonGroup(sheet);
    for (const Row& r : rows) {
        auto* radio = new QRadioButton(t(QLatin1String(r.key)), sheet->card());
        radio->setObjectName(QStringLiteral("share-choice-") + kesh::notes::chatChoiceName(r.choice));
        radio->setChecked(r.choice == preselected);
        radio->setStyleSheet(QStringLiteral("padding: 8px 4px; font-size: 15px;"));
        buttons->addButton(radio, int(r.choice));
        sheet->body()->addWidget(radio);
    }
    auto* hint = new QLabel(sheet->card());
    hint->setObjectName(QStringLiteral("share-choice-hint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(tg(context).textMuted.name(QColor::HexArgb)));
    const auto follow = [buttons, hint] {
        hint->setText(t(buttons->checkedId() == int(ChatShareChoice::snapshot) ? QStringLiteral("noteShare.sendSnapshotHint")
                                                                                : QStringLiteral("noteShare.highestWins")));
    };
    // idClicked reports clicks and not setChecked(), so the hint for the preselected row has to be
    // set once by hand.
    follow();
    QObject::connect(buttons, &QButtonGroup::idClicked, hint, follow);
    sheet->body()->addWidget(hint);
    auto* send = new QPushButton(t(QStringLiteral("common.send")), sheet->card());
    send->setObjectName(QStringLiteral("share-choice-send"));
    send->setProperty("kind", kFilledButton);
    QObject::connect(send, &QPushButton::clicked, sheet, [sheet, buttons] { sheet->closeWith(buttons->checkedId()); });
    sheet->body()->addWidget(send);
    auto running = sheet->run();
    const std::optional<QVariant> result = co_await std::move(running);
    if (!result)
        co_return std::nullopt;
    co_return ChatShareChoice(result->toInt());
}

void openNoteCard(QWidget* context, const api::NoteCard& card)
{
    if (!context)
        return;
    // Without a note id the card can lead to nothing but its frozen copy.
    if (card.noteID.isEmpty()) {
        [[maybe_unused]] auto showing = push(context, nav::pages().noteShare(card.shareID));
        return;
    }
    QWidget* editor = nav::pages().noteEditor({.id = card.noteID, .share = card.shareID});
    // QCoro tasks start at once, so the page is pushed although nobody waits for the task.
    [[maybe_unused]] auto opening = push(context, editor);
}

} // namespace kesh::ui::notes
