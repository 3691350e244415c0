#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/moments/moment_records.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kesh::ui {
class BarButton;
}

namespace kesh::ui::moments {

// The user's friend tags: a new tag while there are fewer than 50, then one
// row per tag with its members' names; it follows the store's list.
class TagsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTags = 50;
    explicit TagsPage(QWidget* parent = nullptr);
    QPushButton* newTagRow() const { return new_; }
    // The row of a tag, null when absent.
    QPushButton* rowOf(const QString& tagID) const;

private:
    void rebuild();
    QVBoxLayout* rows_;
    QPushButton* new_;
    QLabel* intro_;
};

// Creates, renames, fills or deletes one tag. Changes stay on the page until
// saved; a save or a delete goes to the server and closes the page.
class TagEditPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxName = 12;
    explicit TagEditPage(std::optional<kesh::api::MomentTag> tag, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    BarButton* saveButton() const { return save_; }
    QPushButton* addMembersRow() const { return add_; }
    QPushButton* deleteRow() const { return delete_; }
    const QStringList& members() const { return members_; }
    QCoro::Task<> save();
    QCoro::Task<> remove();
    // Refusal of a name: the text to show, none when the name may be saved.
    static std::optional<QString> nameRefusal(const QString& trimmed, const QString& ownID,
                                              const QList<kesh::api::MomentTag>& tags);

private:
    void showMembers();
    QCoro::Task<> addMembers();

    std::optional<kesh::api::MomentTag> tag_;
    QStringList members_;
    bool busy_ = false;
    QLineEdit* name_;
    BarButton* save_;
    QLabel* count_;
    QPushButton* add_;
    QVBoxLayout* memberRows_;
    QPushButton* delete_ = nullptr;
};

// The tags of one user after the tick dialog's answer: each tag whose tick
// differs from the user's membership gains or loses the user; none when no
// tick changed (nothing is sent then).
std::optional<QList<kesh::api::MomentTag>> tagsAfterTicks(const QList<kesh::api::MomentTag>& tags, const QString& user,
                                                          const QHash<QString, bool>& ticked);

// Puts one friend into tags: a dialog of tick rows (one per tag) and a new
// tag; confirmed changes go to the server as one list, or nothing when no tick
// changed. Completes when done.
QCoro::Task<> chooseTags(QWidget* context, QString userID);

} // namespace kesh::ui::moments
