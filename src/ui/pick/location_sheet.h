#pragma once

#include <QMetaType>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

#include "src/geo/geolocation.h"
#include "src/im/msg/rich_content.h"
#include "src/ui/widgets/modal.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kesh::ui::pick {

// What the location sheet gives: a place to send, or the minutes of a live
// share to start (0: until stopped).
struct LocationPick {
    std::variant<kesh::im::msg::Place, int> value;

    const kesh::im::msg::Place* place() const { return std::get_if<kesh::im::msg::Place>(&value); }
    std::optional<int> minutes() const
    {
        const int* m = std::get_if<int>(&value);
        return m ? std::optional<int>(*m) : std::nullopt;
    }
};

// A coordinate written with six decimals and read back.
double roundCoordinate(double value);
// The live-share lengths offered, in minutes, in order.
const QList<int>& liveDurations();

// The modal bottom sheet that finds the device's position and closes with a
// place or a live-share length; nothing when cancelled or dismissed.
QCoro::Task<std::optional<LocationPick>> showLocationSheet(QWidget* context, bool allowLive);

class LocationSheet : public kesh::ui::ModalDialog {
    Q_OBJECT
public:
    LocationSheet(QWidget* parent, bool allowLive, std::shared_ptr<kesh::geo::Geolocation> geo);

    const std::optional<kesh::geo::GeoFix>& position() const { return position_; }
    // The failure message key, empty when there is none.
    const QString& message() const { return message_; }

    // Finds the position; runs on opening and on retry.
    QCoro::Task<> locate();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void refresh();
    void send();

    std::shared_ptr<kesh::geo::Geolocation> geo_;
    std::optional<kesh::geo::GeoFix> position_;
    QString message_;
    bool closed_ = false;
    QWidget* mark_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* send_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* address_ = nullptr;
};

} // namespace kesh::ui::pick

Q_DECLARE_METATYPE(kesh::ui::pick::LocationPick)
