#pragma once

#include <QHash>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

#include "src/api/messages/message_records.h"
#include "src/ui/widgets/modal.h"

class QVBoxLayout;

namespace kesh::ui::message {

// Who has read one message: the peer's read state in a one-to-one chat, the
// members who read it and those who have not in a group.
class ReadersSheet : public ModalDialog {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<api::Readers>(QString conversationID, qint64 seq)>;
    // Display name and face of group members by user identifier.
    using MemberLookup =
        std::function<QCoro::Task<QHash<QString, std::pair<QString, QString>>>(QString groupID, QStringList userIDs)>;

    ReadersSheet(QWidget* parent, QString conversationID, std::optional<QString> groupID, qint64 seq, Loader loader,
                 MemberLookup lookup);

    // Starts the one load of the sheet.
    void load();
    // The texts shown, top to bottom (for tests).
    QStringList texts() const;

private:
    static QCoro::Task<> fetch(QPointer<ReadersSheet> self, Loader loader, MemberLookup lookup);
    bool oneToOne() const { return conversationID_.startsWith(QLatin1String("si_")); }
    void rebuild();

    QString conversationID_;
    std::optional<QString> groupID_;
    qint64 seq_ = 0;
    Loader loader_;
    MemberLookup lookup_;
    std::optional<api::Readers> readers_;
    QString error_;
    QHash<QString, std::pair<QString, QString>> names_;
    QWidget* content_ = nullptr;
};

QCoro::Task<> showReadersSheet(QWidget* context, QString conversationID, std::optional<QString> groupID, qint64 seq,
                               ReadersSheet::Loader loader, ReadersSheet::MemberLookup lookup);

} // namespace kesh::ui::message
