#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QPlainTextEdit;
class QLabel;
class QPushButton;

namespace kesh::ui {

class BarButton;
class MeChoice;
class MeRow;
class MeSwitch;

// Notification permission, the message preview (kept on the server), the
// chime (kept here) and the ringtone of incoming calls.
class NotifySettingsPage : public QWidget {
    Q_OBJECT
public:
    struct Deps {
        std::function<QCoro::Task<QVariantMap>()> fetch;          // none: the server map
        std::function<QCoro::Task<QJsonValue>(QJsonObject)> put;  // none: the server map
        std::function<QCoro::Task<QString>()> ringtoneLabel;      // none: the row is hidden
        std::function<QWidget*()> ringtonePage;
    };

    explicit NotifySettingsPage(Deps deps, QWidget* parent = nullptr);

    MeSwitch* preview() const { return preview_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> setPreview(bool show);
    QCoro::Task<> askPermission();
    QCoro::Task<> showTone();

    Deps deps_;
    QString userID_;
    MeSwitch* preview_ = nullptr;
    MeSwitch* chime_ = nullptr;
    MeRow* ringtone_ = nullptr;
};

// Who may nudge the user and the text of the reminder; saved by "done".
class NudgeSettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxText = 200;

    explicit NudgeSettingsPage(QWidget* parent = nullptr);

    BarButton* done() const { return done_; }
    QPlainTextEdit* text() const { return text_; }
    QString mode() const { return mode_; }

private:
    QCoro::Task<> load();
    QCoro::Task<> save();
    void pick(const QString& mode);
    void refresh();

    QString mode_ = QStringLiteral("friends");
    bool loaded_ = false;
    bool saving_ = false;
    BarButton* done_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* retry_ = nullptr;
    QList<QWidget*> contentParts_;
    QList<std::pair<QString, MeChoice*>> modes_;
};

} // namespace kesh::ui
