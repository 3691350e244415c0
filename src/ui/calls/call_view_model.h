#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "src/calls/call_state.h"

namespace kesh::calls {
class CallService;
}

// What the call overlay shows, read from the call service.
namespace kesh::ui::calls {

inline const QColor kScreenColor{0x12, 0x14, 0x18};
inline const QColor kRed{0xE5, 0x48, 0x4D};
inline const QColor kGreen{0x22, 0xB3, 0x5E};
inline const QColor kChipColor{0xFF, 0xD1, 0x66};
inline const QColor kChipText{0x4A, 0x37, 0x00};

// The running time: empty before the first connection, else the clock of the
// whole seconds since it.
QString callTimer(const kesh::calls::CallState& state, qint64 nowMs);
// The status line by phase (and, once ended, by reason).
QString callStatus(const kesh::calls::CallState& state, qint64 nowMs);
// The peer's video is shown: a video call, connecting or active, with a
// remote stream, the peer's camera on.
bool showsPeerVideo(const kesh::calls::CallService& service);
// The own preview is shown: a video call with a local stream, the camera on.
bool showsPreview(const kesh::calls::CallService& service);

enum class CallAction { decline, accept, mute, camera, speaker, hangup, flip, toVoice, screen };
enum class ButtonFill { red, green, on, off, plain };

struct CallButtonFace {
    CallAction action;
    QString name;   // the button's object name
    QString label;  // looked up
    QString icon;
    ButtonFill fill;
    friend bool operator==(const CallButtonFace&, const CallButtonFace&) = default;
};

// The buttons of the full screen, in order, for the service's present state.
QList<CallButtonFace> callButtons(const kesh::calls::CallService& service);

} // namespace kesh::ui::calls
