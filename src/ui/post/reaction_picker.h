#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "src/ui/widgets/modal.h"

namespace kesh::ui::post {

// The sheet of the ten reaction emojis; the cell of mine is marked.
class ReactionPicker : public ModalDialog {
    Q_OBJECT
public:
    ReactionPicker(QWidget* parent, QString mine);
    // Taps the cell of the emoji (as a user would).
    void choose(const QString& emoji);
};

// The chosen emoji (mine included), or none when the sheet is dismissed.
QCoro::Task<std::optional<QString>> pickReaction(QWidget* context, QString mine);

} // namespace kesh::ui::post
