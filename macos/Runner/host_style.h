#pragma once

#include <QProxyStyle>

namespace kesh::host {

// The default style with the menu bar's overflow icon drawn here: the style's
// own is looked up in the desktop's icon theme and read from image files,
// milliseconds before the window can first show.
class HostStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace kesh::host
