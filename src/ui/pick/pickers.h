#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/conversation_records.h"
#include "openim/client/user_records.h"
#include "src/ui/widgets/modal.h"
#include "src/util/observable.h"

class QLineEdit;
class QListView;
class QLabel;
class QStackedWidget;
class QStyledItemDelegate;

namespace kesh::ui::pick {

using ConversationTest = std::function<bool(const openim::ConversationInfo&)>;

// The couple space's chats that stay out of sight (locked or hidden space);
// none is private until the application sets the test.
void setPrivateChatTest(ConversationTest test);

// The conversations offered for a query, in the given order: a user or group
// chat, not a private chat of the couple space, accepted by only (when given),
// whose name contains the trimmed query regardless of case.
QList<openim::ConversationInfo> pickableChats(const QList<openim::ConversationInfo>& conversations, const QString& query,
                                              const ConversationTest& only = {});

// The friends offered for a query: not in except; with a query, those whose
// name (friendName) contains it regardless of case. The given order is kept.
QList<openim::FriendInfo> pickableFriends(const QList<openim::FriendInfo>& friends, const QString& query,
                                          const QSet<QString>& except);

// The search field's magnifier and the megaphone of "everyone" rows.
QIcon pickerSearchIcon(const QColor& color);
QIcon pickerMegaphoneIcon(const QColor& color);

// One row of a picker: the avatar's colour id, name and face, and the record
// the sheet gives back when the row is clicked.
struct PickerItem {
    QString avatarID;
    QString name;
    QString face;
    QVariant record;
    QIcon icon; // drawn on an accent circle instead of the avatar when set
};

// The delegate that paints picker rows: a 40 px avatar and the name.
QStyledItemDelegate* makePickerDelegate(QObject* parent);

// The rows of a picker sheet (painted by a delegate, no widget per row).
class PickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { AvatarIdRole = Qt::UserRole + 1, FaceRole, RecordRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setItems(QList<PickerItem> items);
    const QList<PickerItem>& items() const { return items_; }

private:
    QList<PickerItem> items_;
};

// A bottom sheet with a title, an optional header row, a search field and the
// list of records that load gives for the trimmed query.
class PickerSheet : public ModalDialog {
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<QList<PickerItem>>(QString query)>;

    PickerSheet(QWidget* parent, const QString& title, QWidget* header, const QString& searchHint,
                const QString& emptyText, Load load);

    // Tests: the query, the rows shown, whether the first load is still running.
    QString query() const { return query_; }
    QStringList shownNames() const;
    bool loading() const { return !loaded_; }
    bool showsEmptyText() const;
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    // Clicks the row (as a user would) and closes the sheet with its record.
    void pick(int row);

private:
    static QCoro::Task<> runLoad(QPointer<PickerSheet> self, Load load, QString query);
    void show(QList<PickerItem> items);

    Load load_;
    QString query_;
    bool loaded_ = false;
    QLineEdit* search_ = nullptr;
    QListView* list_ = nullptr;
    PickerModel* model_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* empty_ = nullptr;
};

struct PickConversationOptions {
    QString title;                      // empty: "components.conversationPicker.sendTo"
    ConversationTest only;              // only conversations it accepts; none: every one
    Observable<bool>* showAuthor = nullptr; // when given, a switch row bound to it
};

// Where the pickers take their data; the defaults read the IM service.
struct PickerSources {
    std::function<QList<openim::ConversationInfo>()> conversations;
    std::function<QCoro::Task<QList<openim::FriendInfo>>()> friends;
    std::function<QCoro::Task<>()> untilReady;
};
void setPickerSources(PickerSources sources);
const PickerSources& pickerSources();

// The sheet of pickConversation, built but not shown (for pickConversation and tests).
PickerSheet* conversationPickerSheet(QWidget* parent, const PickConversationOptions& options);
PickerSheet* friendPickerSheet(QWidget* parent, const QString& title, const QSet<QString>& except);

// One of the user's conversations, or none when dismissed.
QCoro::Task<std::optional<openim::ConversationInfo>> pickConversation(QWidget* context, PickConversationOptions options = {});
// One friend, or none when dismissed or when the page went away first.
QCoro::Task<std::optional<openim::FriendInfo>> pickFriend(QWidget* context, QString title = {}, QSet<QString> except = {});

} // namespace kesh::ui::pick

Q_DECLARE_METATYPE(openim::ConversationInfo)
Q_DECLARE_METATYPE(openim::FriendInfo)
