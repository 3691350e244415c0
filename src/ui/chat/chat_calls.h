#pragma once

#include <QString>

class QWidget;

namespace kesh::ui::chat {

// Places a one-to-one call with peer ("voice" or "video") from a chat: its
// call buttons and the redial of a call record. A refusal is toasted on the
// page while it is shown.
void startCall(QWidget* page, const QString& peer, const QString& kind);

} // namespace kesh::ui::chat
