#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "src/api/messages/message_records.h"

class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kesh::api {
class BizApi;
}

namespace kesh::ui::message {

// What the scheduled-messages page calls; missing members fail every call.
struct ScheduledPageCalls {
    std::function<QCoro::Task<QList<api::ScheduledMsg>>(QString conversationID)> list;
    std::function<QCoro::Task<QJsonValue>(QString id)> sendNow;
    std::function<QCoro::Task<QJsonValue>(QString id, QDateTime at)> reschedule;
    std::function<QCoro::Task<QJsonValue>(QString id)> remove;
    // Defaults: askScheduleTime and the danger confirmation.
    std::function<QCoro::Task<std::optional<QDateTime>>(QWidget*, std::optional<QDateTime> initial)> askTime;
    std::function<QCoro::Task<bool>(QWidget*, QString title)> confirmDelete;

    // The business API behind the four calls.
    static ScheduledPageCalls ofBiz(api::BizApi* biz);
    ScheduledPageCalls filled() const;
};

// The title and subtitle lines of one scheduled message.
QString scheduledPreview(const api::ScheduledMsg& m);
QStringList scheduledSubtitles(const api::ScheduledMsg& m);

// One row of the page: leading sign or thumbnail, preview, when and why it
// failed, and the status's action.
class ScheduledRow : public QWidget {
    Q_OBJECT
public:
    enum class Leading { Failed, Thumb, ThumbBroken, File, Clock };
    enum class Trailing { Sending, Delete, More };

    explicit ScheduledRow(api::ScheduledMsg msg, QWidget* parent = nullptr);

    const api::ScheduledMsg& msg() const { return msg_; }
    Leading leading() const { return leading_; }
    Trailing trailing() const { return trailing_; }
    QString title() const;
    QStringList subtitles() const;
    // The delete or more button; none while sending.
    QToolButton* actionButton() const { return button_; }
    // The more button's menu (send now, reschedule, delete) once opened.
    QMenu* menu() const { return menu_; }

signals:
    void sendNowRequested();
    void rescheduleRequested();
    void deleteRequested();

private:
    void loadThumb();
    void openMenu();

    api::ScheduledMsg msg_;
    Leading leading_ = Leading::Clock;
    Trailing trailing_ = Trailing::More;
    QWidget* sign_ = nullptr;
    QLabel* title_ = nullptr;
    QList<QLabel*> subtitles_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
};

// The messages of one conversation waiting to be sent by the server: loaded
// when the page opens and every 30 seconds while it is shown; each one is
// sent now, moved or deleted.
class ScheduledMsgsPage : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(const QList<api::ScheduledMsg>&)>;
    ScheduledMsgsPage(QString conversationID, Changed onChanged, ScheduledPageCalls calls, QWidget* parent = nullptr);

    enum class View { Spinner, Retry, Empty, List };
    View view() const;
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    QList<ScheduledRow*> rows() const;
    QPushButton* retryButton() const { return retry_; }
    QTimer* refreshTimer() const { return timer_; }

    // One load of the list; a reload never brings the spinner back.
    QCoro::Task<> load();
    QCoro::Task<> sendNow(QString id);
    QCoro::Task<> reschedule(QString id, std::optional<QDateTime> at);
    QCoro::Task<> remove(QString id);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    bool onScreen() const;
    void rebuild();
    QCoro::Task<> act(QCoro::Task<QJsonValue> call);

    QString conversationID_;
    Changed onChanged_;
    ScheduledPageCalls calls_;
    QList<api::ScheduledMsg> list_;
    bool loaded_ = false;
    bool failed_ = false;
    QTimer* timer_;
    QStackedLayout* stack_ = nullptr;
    QWidget* spinner_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* listBox_ = nullptr;
    QVBoxLayout* rowsLay_ = nullptr;
};

// Pushes the page from context and completes when it closes.
QCoro::Task<> openScheduledMsgsPage(QWidget* context, QString conversationID, ScheduledMsgsPage::Changed onChanged,
                                    ScheduledPageCalls calls);

} // namespace kesh::ui::message
