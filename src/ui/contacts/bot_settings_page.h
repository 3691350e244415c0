#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/api/bots/bot_records.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kesh::ui::contacts {

// The owner's page of one bot: face, names, commands, switches, square state
// and the actions. Every change goes to the server at once; the page shows
// the server's answer, never an unconfirmed value.
class BotSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit BotSettingsPage(QString botID, QWidget* parent = nullptr);

    const QString& botID() const { return id_; }
    bool loaded() const { return loaded_; }
    const std::optional<api::BotSettings>& settings() const { return settings_; }
    QCoro::Task<> load();
    // Sends a one-key change and shows the answer; a failure is toasted and
    // the page keeps what it showed.
    QCoro::Task<> change(QJsonObject change);

private:
    void rebuild();
    QCoro::Task<> editText(QString key, QString title, int limit);
    QCoro::Task<> choosePicture();
    QCoro::Task<> openCommands();
    QCoro::Task<> resetToken();
    QCoro::Task<> deleteBot();

    QString id_;
    std::optional<api::BotSettings> settings_;
    bool loaded_ = false;
    QWidget* body_ = nullptr;
};

// Edits the commands chat users are offered; closes with the updated
// settings when saved, with nothing when left.
class BotCommandsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 100;

    BotCommandsPage(QString botID, const QList<api::BotCommand>& commands, QWidget* parent = nullptr);

    int rowCount() const { return int(rows_.size()); }
    bool saving() const { return saving_; }
    void addRow(const QString& command = {}, const QString& description = {});
    QCoro::Task<> save();

private:
    struct Row {
        QWidget* box = nullptr;
        QLineEdit* command = nullptr;
        QLineEdit* description = nullptr;
    };
    void move(QWidget* box, int by);
    void remove(QWidget* box);
    void relayout();

    QString id_;
    QList<Row> rows_;
    QVBoxLayout* column_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    bool saving_ = false;
};

} // namespace kesh::ui::contacts

Q_DECLARE_METATYPE(kesh::api::BotSettings)
