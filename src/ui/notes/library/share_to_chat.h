#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"
#include "src/notes/note_access.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace openim {
struct ConversationInfo;
}

namespace kesh::ui::notes {

// Sends a note into a chat as a note card. The user picks the chat; the owner
// also decides what the chat may do with the note (the rules are saved before
// the card goes) and the card carries a frozen copy; anyone else sends a card
// that only names the note, with preview as its lines. Gives the note's new
// access when the owner's choice changed the rules and the change was saved.
struct ShareToChatDeps {
    api::BizApi biz;
    // The chat to send to; none when dismissed.
    std::function<QCoro::Task<std::optional<openim::ConversationInfo>>(QWidget* context)> pick;
    // Makes the card message and sends it; true when it went or was queued.
    std::function<QCoro::Task<bool>(openim::ConversationInfo conversation, api::NoteCard card)> send;
};
ShareToChatDeps shareToChatDeps();

QCoro::Task<std::optional<api::NoteAccess>> shareNoteToChat(QWidget* context, QString noteID,
                                                            std::optional<api::Note> note = std::nullopt,
                                                            QString preview = {});
QCoro::Task<std::optional<api::NoteAccess>> shareNoteToChatWith(ShareToChatDeps deps, QWidget* context, QString noteID,
                                                                std::optional<api::Note> note, QString preview);

// The choice sheet ("shareChoice"): radio rows "share-choice-" + choice name,
// the send button "share-choice-send"; none when dismissed.
QCoro::Task<std::optional<kesh::notes::ChatShareChoice>> askChatShareChoice(QWidget* context, bool group,
                                                                          kesh::notes::ChatShareChoice preselected);

// Makes the card message and sends it into the conversation once the IM
// service is ready; true when it went or was queued.
QCoro::Task<bool> sendNoteCard(openim::ConversationInfo conversation, api::NoteCard card);

// Opens what a card points to: the note editor for its note (which gives way
// to the card's frozen copy for a reader without access), else the copy.
void openNoteCard(QWidget* context, const api::NoteCard& card);

} // namespace kesh::ui::notes
