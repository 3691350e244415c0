#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "openim/client/conversation_records.h"
#include "src/ui/home/folders_page.h"

namespace kesh::ui::home {

// Puts one conversation into folders: a dialog of the folders with the ones it
// falls in ticked; confirming saves the whole list. Without folders it offers
// to create one holding the conversation.
QCoro::Task<> chooseFolders(QWidget* context, openim::ConversationInfo conversation, FolderPagesSource source);

// The list after the choice: each folder whose tick differs from the
// conversation's membership gains or loses the conversation by hand.
QList<kesh::folders::ChatFolder> foldersWithChoice(const QList<kesh::folders::ChatFolder>& folders,
                                                   const QJsonObject& conversation, const QList<bool>& ticked);

} // namespace kesh::ui::home
