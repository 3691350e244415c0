#pragma once

#include "src/api/biz_api.h"
#include "src/api/notes/note_records.h"
#include "src/util/observable.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include "src/ui/nav/pages.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kesh::ui::viewer {
class ThumbCache;
}

namespace kesh::ui::notes {

class NotesListModel;
class NoteTileDelegate;

// What a notes list works with; notesDeps() fills it for the signed-in user.
struct NotesDeps {
    api::BizApi biz;
    QString me;
    // The name of a user in note screens.
    std::function<QString(const QString& userID)> name;
    // Fetches names not known yet; peopleTick changes when some arrive.
    std::function<void(QSet<QString> ids)> ensurePeople;
    const ObservableSignal* peopleTick = nullptr;
    // The note editor page for these arguments (id, folder).
    std::function<QWidget*(nav::NoteEditorArgs args)> editor;
    // Sends a note to a chat as a card; unset, the share entries are hidden.
    std::function<QCoro::Task<>(QWidget* context, QString noteID, QString preview)> shareToChat;
};
NotesDeps notesDeps();

// One notes list: the user's own notes (folders, tags, trash, a new-note
// button) or the notes others shared with the user.
class NotesListView : public QWidget {
    Q_OBJECT
public:
    NotesListView(bool shared, NotesDeps deps, QWidget* parent = nullptr);
    ~NotesListView() override;

    bool shared() const { return shared_; }
    // Reloads the notes with the current filters; the newest load wins.
    QCoro::Task<> load();

    // The filters: none = all notes, empty = unfiled, else a folder id.
    const std::optional<QString>& folderFilter() const { return folder_; }
    bool inTrash() const { return trash_; }
    const QString& tagFilter() const { return tag_; }
    bool loading() const { return loading_; }
    const QList<api::NoteFolder>& folders() const { return folders_; }
    const QStringList& tags() const { return tags_; }

    NotesListModel* model() const { return model_; }
    NoteTileDelegate* delegate() const { return delegate_; }
    QListView* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    QWidget* emptyView() const { return empty_; }
    QPushButton* newButton() const { return new_; }
    // Shows a filter: a folder (none = all) or the trash; loads at once.
    void go(std::optional<QString> folder, bool trash = false);
    // Opens the row's note (the trash menu in the trash), as a tap does.
    void openRow(int row);
    // The row's menu, as a secondary click opens it.
    void openMenu(int row);
    // Puts rows in place without the server (the gallery).
    void showRows(QList<api::NoteFolder> folders, QStringList tags, QList<api::NoteSummary> rows);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void build();
    void start();
    QCoro::Task<> loadFolders();
    QCoro::Task<> loadTags();
    void rebuildFolderChips();
    void rebuildTagChips();
    void sync();
    QPushButton* chip(const QString& label, const QString& name, bool selected, QWidget* parent);
    void searchEdited(const QString& text);

    QCoro::Task<> openNote(QString id);
    QCoro::Task<> newNote();
    QCoro::Task<> ownMenu(api::NoteSummary row);
    QCoro::Task<> sharedMenu(api::NoteSummary row);
    QCoro::Task<> trashMenu(api::NoteSummary row);
    QCoro::Task<> emptyTrash();
    QCoro::Task<> folderMenu(api::NoteFolder folder);
    QCoro::Task<> newFolder();

    bool shared_;
    NotesDeps d_;
    std::optional<QString> folder_;
    bool trash_ = false;
    QString searchText_;
    QString tag_;
    QList<api::NoteFolder> folders_;
    QStringList tags_;
    bool loading_ = true;
    bool started_ = false;
    int generation_ = 0;
    QTimer debounce_;

    QWidget* folderRow_ = nullptr;
    QHBoxLayout* folderChips_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* tagRow_ = nullptr;
    QHBoxLayout* tagChips_ = nullptr;
    QWidget* trashHeader_ = nullptr;
    QPushButton* emptyTrash_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* spinner_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyIcon_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QPushButton* new_ = nullptr;
    NotesListModel* model_ = nullptr;
    NoteTileDelegate* delegate_ = nullptr;
    viewer::ThumbCache* thumbs_ = nullptr;
};

} // namespace kesh::ui::notes
