#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QColor;
class QLabel;
class QToolButton;
class QWidget;

// Small pieces the one-to-one and the group call overlays share.
namespace kesh::ui::calls {

// A centred label of its own colour and size (the theme does not reach it), with a
// black halo when asked.
QLabel* callLabel(QWidget* parent, const QString& name, int px, int weight, const QColor& color, bool shadow = false);

// The white collapse button of a call page's top bar.
QToolButton* minimizeButton(QWidget* parent, const QString& name, const QString& label, std::function<void()> pressed);

// Shows text in a dark snack bar at the bottom of host for a few seconds,
// replacing the one before; snack follows the shown bar.
void showCallSnack(QWidget* host, QPointer<QLabel>& snack, const QString& name, const QString& text);
// Keeps the snack bar at the bottom of host (after a resize).
void placeCallSnack(QWidget* host, QLabel* snack);

} // namespace kesh::ui::calls
