#pragma once

#include <QSize>
#include <QWidget>

#include <functional>

#include "src/theme/tg.h"

namespace kesh::test {

// A themed chat window shown for a picture: a title bar, the chat
// background, and a bottom area when bottomHost asks for one.
QWidget* chatBackdrop(Brightness b, const QString& title, QSize size = QSize(520, 760), QWidget** bottomHost = nullptr);

// The conversation and friend pickers, the "@" member sheet, the reaction
// sheet, and the chips and post elements drawn in chats.
void chatPartsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save);

} // namespace kesh::test
