#pragma once

#include "src/ui/notes/library/notes_list_view.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace openim {
struct ConversationInfo;
}

namespace kesh::ui::notes {

class NotePublinkSection;

// What the access pages work with; noteAccessDeps() fills it for the
// signed-in user.
struct NoteAccessDeps {
    NotesDeps notes;
    // Names of groups (id → name); groups it cannot name are left out.
    std::function<QCoro::Task<QHash<QString, QString>>(QStringList groupIDs)> groupNames;
    // The pickers of the add sheet; none when dismissed.
    std::function<QCoro::Task<std::optional<openim::ConversationInfo>>(QWidget* context)> pickChat;
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> pickFriend;
    // Puts a text on the clipboard.
    std::function<void(const QString& text)> copy;
};
NoteAccessDeps noteAccessDeps();

// The owner's rules of who may read and change a note, edited on a working
// copy and sent whole with the save button; the re-share switch takes effect
// at once. The page pops with the saved rules (their wire object) or with
// nothing when left without saving.
class NoteAccessPage : public QWidget {
    Q_OBJECT
public:
    NoteAccessPage(QString noteID, api::NoteAccess access, bool shareOff, NoteAccessDeps deps, QWidget* parent = nullptr);

    const api::NoteAccess& working() const { return a_; }
    bool shareOff() const { return shareOff_; }
    QPushButton* saveButton() const { return save_; }
    NotePublinkSection* publinkSection() const;
    // The name shown for a group rule.
    QString groupName(const QString& groupID) const;

signals:
    // The server confirmed a new re-share value.
    void shareOffChanged(bool off);

private:
    void rebuild();
    void setWorking(api::NoteAccess a);
    QWidget* roleRow(const QString& icon, const QString& label, const QString& hint, const QString& role,
                     const QString& key, std::function<void(QString)> change);
    QCoro::Task<> names();
    QCoro::Task<> add();
    void addUser(const QString& userID);
    QCoro::Task<> groupMenu(QString groupID);
    QCoro::Task<> saveRules();
    QCoro::Task<> allow(bool allowed);

    QString noteID_;
    NoteAccessDeps d_;
    api::NoteAccess a_;
    bool shareOff_;
    QHash<QString, QString> groupNames_;
    bool saving_ = false;
    bool switching_ = false;
    QPushButton* save_;
    QVBoxLayout* rows_;
    QPointer<QWidget> body_;
    QPointer<NotePublinkSection> publink_;
};

// The role drop-down of the access page: none (when allowed), view, edit.
QStringList noteRoleChoices(bool withNone);

// Installs the pages "noteAccess" (noteId, access: the rules' wire object,
// shareOff), "noteLog" (noteId), "notePublink" (noteId) and "noteShare"
// (shareId).
void installNoteAccessPages();

} // namespace kesh::ui::notes
