#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "src/im/folders/chat_folder.h"
#include "src/util/observable.h"

class QListWidget;
class QVBoxLayout;

namespace kesh::folders {
class Folders;
}

namespace kesh::ui::home {

// Picks conversations for a folder's lists: the chosen identifiers, nothing
// when cancelled.
using PickChats =
    std::function<QCoro::Task<std::optional<QStringList>>(QWidget* context, QString title, QStringList initial)>;

// What the folder pages read and call; fromIm() is the signed-in session.
struct FolderPagesSource {
    kesh::folders::Folders* folders = nullptr;
    Observable<QList<openim::ConversationInfo>>* conversations = nullptr;
    PickChats pickChats;

    static FolderPagesSource fromIm();
    // The user's folders store over the given conversations, with the
    // built-in chat picker.
    static FolderPagesSource over(Observable<QList<openim::ConversationInfo>>* conversations);
};

// Registers the "folders" and "folderEdit" pages ("folderEdit" takes an "id"
// argument; without one, or with an unknown one, it creates a folder).
void installFolderPages(FolderPagesSource source);

// The page's limit on folders: below it the page offers new and suggested ones.
inline constexpr int kMaxFoldersOnPage = 10;

// The list after the folder at from is dragged to position to (positions as
// the list handler reports them: to counts the slots before the move).
QList<kesh::folders::ChatFolder> movedFolders(QList<kesh::folders::ChatFolder> list, int from, int to);
// The one-line description of a suggested folder.
QString describeFolder(const kesh::folders::ChatFolder& folder);

// The user's folders in order (reordered by dragging), the entry that creates
// one and the suggested folders. Rebuilt whenever the stored list changes.
class FoldersPage : public QWidget {
    Q_OBJECT
public:
    explicit FoldersPage(FolderPagesSource source, QWidget* parent = nullptr);

    QListWidget* folderList() const { return list_; }
    // Moves a folder as a drag does and saves the whole list.
    QCoro::Task<> moveFolder(int from, int to);
    // Stores a copy of a suggestion under a fresh identifier.
    QCoro::Task<> addSuggestion(kesh::folders::ChatFolder suggestion);

private:
    void rebuild();
    void openFolder(std::optional<QString> folderID);
    QCoro::Task<> runSave(QCoro::Task<> action);

    FolderPagesSource src_;
    QListWidget* list_;
    QWidget* tail_ = nullptr;
    QVBoxLayout* col_;
    bool rebuilding_ = false;
};

} // namespace kesh::ui::home
