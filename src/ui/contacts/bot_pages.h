#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/bots/bot_records.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kesh::api {
class BotsClient;
}

namespace kesh::ui::contacts {

// The business API's bot calls of the signed-in account.
api::BotsClient botsClient();

// The label and colour of a bot's square state ("listed", "pending",
// "hidden"; anything else reads as private, in the muted colour).
struct SquareStateLook {
    QString text;
    QColor color;
};
SquareStateLook squareStateLook(const QString& state, const QColor& muted);

// One of my bots in a list: face, name, "@username" and the square state.
class MyBotRow : public QWidget {
    Q_OBJECT
public:
    MyBotRow(const api::SquareBot& bot, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void()> onTap_;
};

// The token dialog: the token once, a copy button, closed only by "done".
QCoro::Task<> showBotToken(QWidget* context, QString token);

// The list of my bots; it reloads whenever it is shown again after a page it
// opened (creation, settings) has gone.
class MyBotsPage : public QWidget {
    Q_OBJECT
public:
    explicit MyBotsPage(QWidget* parent = nullptr);

    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    const QList<api::SquareBot>& bots() const { return bots_; }
    QCoro::Task<> load();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void rebuild();
    void open(QWidget* page);

    QList<api::SquareBot> bots_;
    bool loaded_ = false;
    bool failed_ = false;
    bool hidden_ = false;
    QWidget* body_ = nullptr;
};

// The creation form; on success it shows the token once and then stands
// aside for the new bot's settings page.
class BotCreatePage : public QWidget {
    Q_OBJECT
public:
    explicit BotCreatePage(QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    QCoro::Task<> create();

private:
    QLineEdit* name_;
    QLineEdit* username_;
    QPushButton* button_;
    bool busy_ = false;
};

// A muted section title of the bot pages.
QWidget* botSectionTitle(const QString& name, const QString& text, QWidget* parent);

} // namespace kesh::ui::contacts
