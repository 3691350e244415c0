#pragma once

#include "openim/client/message_records.h"
#include "src/api/live/live_records.h"

#include <QFrame>
#include <QPushButton>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace kesh::im {
class LiveShares;
}

namespace kesh::ui::viewer {

// A location mark (a pin with a hole) filling box, in one colour.
void paintLocationMark(QPainter& p, const QRectF& box, const QColor& color);

// Runs one live-share operation: shows ok on success and the failure's text
// on failure (only while context is still shown), then refreshes the store and
// waits for it. True when the action succeeded; the failure goes no further.
QCoro::Task<bool> liveCall(QWidget* context, kesh::im::LiveShares* shares, std::function<QCoro::Task<>()> action,
                           std::optional<QString> ok = std::nullopt);

// The timeline card of a live-share invitation; rebuilt whenever the store
// changes. At most 300 pixels wide; the row centres it.
class LiveInviteCard : public QFrame {
    Q_OBJECT
public:
    using OpAction = std::function<void(const QString& shareID, const QString& op)>;
    using OpenAction = std::function<void(const QString& shareID)>;
    static constexpr int kMaxWidth = 300;

    LiveInviteCard(openim::Message message, std::optional<QString> me, kesh::im::LiveShares* shares,
                   QList<openim::Message> messages, QString peerName, OpAction onOp, OpenAction onOpen,
                   QWidget* parent = nullptr);

    // The chat's loaded messages changed.
    void setMessages(QList<openim::Message> messages);
    void rebuild();

    // The height the card takes in a row of the given width, measured in the
    // look of the list it is placed in (call it once the card is there).
    int placedHeight(int rowWidth);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QPushButton* actionButton(const QString& label, const QString& key, bool filled);

    openim::Message message_;
    std::optional<QString> me_;
    QPointer<kesh::im::LiveShares> shares_;
    QList<openim::Message> messages_;
    QString peerName_;
    OpAction onOp_;
    OpenAction onOpen_;
    QWidget* content_ = nullptr;
    bool faded_ = false;
};

// The strip at the top of a one-to-one chat while a share with the peer is
// active: mark, remaining time and a chevron; a click runs the tap action.
class LiveBanner : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;
    static constexpr int kRefreshMs = 20000;

    LiveBanner(kesh::api::LiveShare share, std::function<void()> onTap, QWidget* parent = nullptr, Clock clock = {});

    void setShare(kesh::api::LiveShare share);
    QString text() const;
    // Runs only while the share has an end time.
    const QTimer& timer() const { return timer_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void replan();

    kesh::api::LiveShare share_;
    std::function<void()> onTap_;
    Clock clock_;
    QTimer timer_;
};

// The small mark beside a conversation with an active share.
class LivePin : public QWidget {
    Q_OBJECT
public:
    explicit LivePin(int size = 15, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int size_;
};

} // namespace kesh::ui::viewer
