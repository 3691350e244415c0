#pragma once

#include "src/ui/widgets/modal.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QRadioButton;

namespace kesh::ui::message {

struct PinScopeOptions {
    bool mayPinForAll = false;
    bool forAllPreselected = false;
    bool forAllShown = false;
};

// Asks whether a pin is for the user alone (false) or everyone (true); none
// when cancelled.
QCoro::Task<std::optional<bool>> askPinScope(QWidget* context, QString forAllHint, PinScopeOptions options);

// The choice between the two, on the toolkit's dialog: Pin accepts, Cancel
// or any other close rejects.
class PinScopeDialog : public ModalDialog {
    Q_OBJECT
public:
    PinScopeDialog(const QString& forAllHint, PinScopeOptions options, QWidget* parent = nullptr);
    QRadioButton* forMe() const { return forMe_; }
    QRadioButton* forAll() const { return forAll_; } // null when not shown
    // The answer of the pin button.
    bool answer() const;

private:
    PinScopeOptions options_;
    QRadioButton* forMe_;
    QRadioButton* forAll_ = nullptr;
};

} // namespace kesh::ui::message
