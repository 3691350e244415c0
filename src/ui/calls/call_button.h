#pragma once

#include <QAbstractButton>

#include "src/ui/calls/call_view_model.h"

namespace kesh::ui::calls {

// A round 60-point disc with a 28-point icon and its label 6 points below.
class CallButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CallButton(const CallButtonFace& face, QWidget* parent = nullptr);
    void setFace(const CallButtonFace& face);
    const CallButtonFace& face() const { return face_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CallButtonFace face_;
};

} // namespace kesh::ui::calls
