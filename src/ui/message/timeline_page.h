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
class QPlainTextEdit;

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
    // Sends a text typed into the page; none: the page only reads.
    using Sender = std::function<void(QString text)>;

    TimelinePage(QString conversationID, QString title, QString selfID, bool group, Loader load,
                 QWidget* parent = nullptr);

    // A text field under the timeline: Enter sends, Shift+Enter breaks the line.
    void setSender(Sender send);
    // A message of this conversation that arrived or changed while open.
    void add(const openim::Message& message);
    int messageCount() const { return int(messages_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> loadFirst();
    void sendTyped();
    void show(QList<openim::Message> messages);

    QString conversationID_;
    QString selfID_;
    bool group_ = false;
    Loader load_;
    QList<openim::Message> messages_;
    TimelineModel* model_ = nullptr;
    TimelineView* view_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* composer_ = nullptr;
    Sender send_;
};

} // namespace kesh::ui::message
