#pragma once

#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

#include "src/api/bots/bot_records.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kesh::ui::message {

// The commands offered while the user types a slash: "/" and the command,
// then its description; the highlighted row tinted. At most 232 high.
class BotCommandList : public QWidget {
    Q_OBJECT
public:
    using Pick = std::function<void(const api::BotCommand&)>;
    BotCommandList(QList<api::BotCommand> commands, int highlighted, Pick pick, QWidget* parent = nullptr);

    void setCommands(QList<api::BotCommand> commands, int highlighted);
    int highlighted() const { return highlighted_; }
    QList<QWidget*> rows() const;
    QSize sizeHint() const override;

private:
    void rebuild();

    QList<api::BotCommand> commands_;
    int highlighted_ = 0;
    Pick pick_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsLay_ = nullptr;
};

// The bar in place of the composer in an empty bot chat.
class BotStartBar : public QWidget {
    Q_OBJECT
public:
    BotStartBar(std::function<void()> start, QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* button_;
};

// The bot's card in the empty message area: the title over the description.
class BotIntro : public QWidget {
    Q_OBJECT
public:
    BotIntro(const api::BotProfile& profile, QString title, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString description() const { return description_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF cardRect() const;
    QString title_;
    QString description_;
};

// The four tiles of the bot-manager chat, each opening a path.
class BotManagerPanel : public QWidget {
    Q_OBJECT
public:
    BotManagerPanel(std::function<void(const QString& path)> open, QWidget* parent = nullptr);
    // The tile keyed "tile:" + path.
    QWidget* tile(const QString& path) const;

private:
    QWidget* makeTile(const QString& path, const QString& icon, const QString& titleKey, const QString& subKey);
    std::function<void(const QString&)> open_;
};

// Where the manager paths lead: the documentation in the external browser,
// the others through the application's own links.
struct ManagerLinks {
    QString webSite;      // default: the KESH_WEB_SITE setting, else the server's origin
    QString serverOrigin; // default: the default server's origin
    std::function<bool(const QUrl&)> openExternal;
    std::function<QCoro::Task<bool>(QWidget*, QString link)> openShareLink;
    ManagerLinks filled() const;
};
QCoro::Task<> openManagerPage(QWidget* context, QString path, ManagerLinks links = {});

} // namespace kesh::ui::message
