#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/im/folders/chat_folder.h"
#include "src/ui/home/folders_page.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kesh::ui {
class PageHeader;
}

namespace kesh::ui::home {

// Creates or edits one folder: its name, the kinds and chats it takes, the
// chats it leaves out, its filters; deletes a stored folder.
class FolderEditPage : public QWidget {
    Q_OBJECT
public:
    // Without a folder the page creates one under a fresh identifier.
    FolderEditPage(FolderPagesSource source, std::optional<kesh::folders::ChatFolder> folder, QWidget* parent = nullptr);

    const kesh::folders::ChatFolder& working() const { return f_; }
    bool isDirty() const { return dirty_; }
    bool isSaving() const { return saving_; }
    // The folder is in the stored list.
    bool isStored() const;
    QLineEdit* nameField() const { return name_; }
    QString title() const;

    // The bar's save action; validation failures and store failures become toasts.
    QCoro::Task<> save();
    // Asks, then removes the folder from the store.
    QCoro::Task<> deleteFolder();
    // Picks chats for the added (include) or the left-out list.
    QCoro::Task<> pick(bool include);

private:
    void edit(kesh::folders::ChatFolder next);
    void rebuild();
    void changedElsewhere();
    void close();
    QWidget* chatRow(const QString& id, bool include, QWidget* parent);

    FolderPagesSource src_;
    kesh::folders::ChatFolder f_;
    bool saving_ = false;
    bool dirty_ = false;
    PageHeader* header_ = nullptr;
    QPushButton* saveButton_;
    QLineEdit* name_;
    QVBoxLayout* col_;
    QWidget* body_ = nullptr;
};

} // namespace kesh::ui::home
