#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "openim/client/message_records.h"
#include "src/im/pins/pins.h"

class QPushButton;
class QVBoxLayout;

namespace kesh::ui::message {

// One shown pin: its message when loaded.
struct PinnedEntry {
    std::optional<openim::Message> msg;
    im::Pin pin;
};

// A card of the pinned list: thumbnail, sender, summary, and the pin's
// scope and time; own messages at the right in the own bubble colours.
class PinnedRow : public QWidget {
    Q_OBJECT
public:
    PinnedRow(PinnedEntry entry, QString selfID, QWidget* parent = nullptr);

    bool own() const;
    QString name() const;
    QString summary() const;
    // Empty without a message.
    QString footer() const;
    bool hasThumb() const;
    QRect cardRect() const;
    const im::Pin& pin() const { return entry_.pin; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Box;
    Box layoutFor(int width) const;

    PinnedEntry entry_;
    QString selfID_;
    QImage thumb_;
};

// Every shown pin of a chat. A tapped row closes the page with its pin; the
// footer unpins the user's own or everyone's pins and closes once that
// succeeded.
class PinnedListPage : public QWidget {
    Q_OBJECT
public:
    using Unpin = std::function<QCoro::Task<bool>()>;
    using Done = std::function<void(std::optional<im::Pin>)>;

    PinnedListPage(QList<PinnedEntry> entries, QString selfID, Unpin unpinMine, Unpin unpinEveryone,
                   QWidget* parent = nullptr);

    // Called once with the chosen pin or with none; default: pops the page.
    void setDone(Done done) { done_ = std::move(done); }

    QString title() const { return title_; }
    QList<PinnedRow*> rows() const;
    QPushButton* unpinMineButton() const { return mine_; }
    QPushButton* unpinEveryoneButton() const { return everyone_; }

private:
    QCoro::Task<> runUnpin(Unpin action);
    void finish(std::optional<im::Pin> pin);

    QString title_;
    Done done_;
    bool busy_ = false;
    bool finished_ = false;
    QVBoxLayout* rowsLay_ = nullptr;
    QPushButton* mine_ = nullptr;
    QPushButton* everyone_ = nullptr;
};

// Pushes the list from context; the chosen pin, none when the user went back
// or an unpin succeeded.
QCoro::Task<std::optional<im::Pin>> openPinnedList(QWidget* context, QList<PinnedEntry> entries, QString selfID,
                                                   PinnedListPage::Unpin unpinMine, PinnedListPage::Unpin unpinEveryone);

} // namespace kesh::ui::message
