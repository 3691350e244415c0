/*
 * Holds the account's two-step state and changes it through save(); what is displayed follows from
 * settings_, which stays empty until a load succeeds, and from busy_.
 */
#pragma once

#include <QJsonObject>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace kesh::ui {

// Turns two-step verification of the account on and off.
class TwoStepPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxHint = 32;

    explicit TwoStepPage(QWidget* parent = nullptr);

    const std::optional<QJsonObject>& settings() const { return settings_; }
    bool busy() const { return busy_; }
    // A JSON true alone counts as on; unloaded settings, a missing key or another type read as
    // off.
    bool isOn() const { return settings_ && settings_->value("on") == QJsonValue(true); }

    QCoro::Task<> save();

private:
    QCoro::Task<> load();
    void rebuild();
    void setBusy(bool on);

    std::optional<QJsonObject> settings_;
    bool busy_ = false;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* hint_ = nullptr;
    QLineEdit* password_ = nullptr;
    QWidget* saveButton_ = nullptr;
};

} // namespace kesh::ui
