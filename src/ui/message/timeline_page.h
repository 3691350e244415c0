#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/message_records.h"
#include "src/ui/message/message_row.h"

class QLabel;

namespace kesh::ui::message {

class TimelineModel;
class TimelineView;

// The rows of a conversation's messages, oldest first: a date row where the
// day changes, runs of one sender marked first and last, names in groups.
QList<MessageRow> rowsOf(QList<openim::Message> messages, const QString& selfID, bool group);

// A conversation's recent messages, read-only: what opening a chat shows
// until the chat page with its composer takes over.
class TimelinePage : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<QList<openim::Message>>()>;

    TimelinePage(QString conversationID, QString title, QString selfID, bool group, Loader load,
                 QWidget* parent = nullptr);

    // A message of this conversation that arrived or changed while open.
    void add(const openim::Message& message);
    int messageCount() const { return int(messages_.size()); }

private:
    QCoro::Task<> loadFirst();
    void show(QList<openim::Message> messages);

    QString conversationID_;
    QString selfID_;
    bool group_ = false;
    Loader load_;
    QList<openim::Message> messages_;
    TimelineModel* model_ = nullptr;
    TimelineView* view_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace kesh::ui::message
