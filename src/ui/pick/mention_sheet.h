#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/group_records.h"
#include "src/ui/widgets/modal.h"

class QLineEdit;
class QListView;

namespace kesh::ui::pick {

class PickerModel;

// The identifier that stands for everyone in a group.
inline constexpr const char* kAtAllTag = "AtAllTag";

// Administrators (60) and owners (100) may mention everyone.
bool mayMentionEveryone(qint64 roleLevel);

// What decides whether the menus offer "mention" for a message's sender.
struct MentionFacts {
    bool groupChat = false;
    bool channel = false;
    QString senderID;
    QString selfID;
    bool shownAsChannel = false; // the message is drawn as the channel's
    qint64 status = 0;           // 2: sent
    bool composerEnabled = true; // no disabled reason
    bool editing = false;
};
bool canMention(const MentionFacts& facts);

// Whether the composer's change is a typed "@": the text grew by exactly one
// character and the character before the caret is "@".
bool typedAt(const QString& before, const QString& after, int caret);

// The composer's text and caret after a picked name is inserted at the caret
// (at the end when the caret is not valid), followed by one blank.
struct MentionInsert {
    QString text;
    int caret = 0;
};
MentionInsert insertMention(const QString& text, int caret, const QString& name);

// A picked member: user id and the name written into the text.
struct MentionPick {
    QString userID;
    QString name;
    bool operator==(const MentionPick&) const = default;
};

// The group's members as the IM SDK gives them.
struct MentionSources {
    // getGroupMemberList(groupID, filter 0, offset 0, count 100)
    std::function<QCoro::Task<QList<openim::GroupMembersInfo>>(QString groupID)> members;
    // searchGroupMembers by nickname, offset 0, count 50
    std::function<QCoro::Task<QList<openim::GroupMembersInfo>>(QString groupID, QString keyword)> search;
    QString selfID;
};
// The IM service's members and signed-in user.
MentionSources imMentionSources();

// The "@" sheet: a search field over the group's members (the signed-in user
// left out) and, for those who may, an "everyone" row while the query is empty.
class MentionSheet : public ModalDialog {
    Q_OBJECT
public:
    MentionSheet(QWidget* parent, QString groupID, bool mayMentionAll, MentionSources sources);

    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    QStringList shownNames() const;
    // The loads that have finished (for tests).
    int loads() const { return loads_; }
    void pick(int row);

private:
    static QCoro::Task<> load(QPointer<MentionSheet> self, MentionSources sources, QString groupID, QString query);
    void show(const QList<openim::GroupMembersInfo>& members, const QString& query);

    QString groupID_;
    bool mayMentionAll_ = false;
    MentionSources sources_;
    QString query_;
    int loads_ = 0;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    PickerModel* model_ = nullptr;
};

// Opens the sheet and gives the picked member, or none when it is dismissed.
QCoro::Task<std::optional<MentionPick>> pickMentionMember(QWidget* context, QString groupID, bool mayMentionAll,
                                                          MentionSources sources);

} // namespace kesh::ui::pick

Q_DECLARE_METATYPE(kesh::ui::pick::MentionPick)
