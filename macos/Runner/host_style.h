#pragma once

#include <QProxyStyle>

namespace kesh::host {

// The default style with the icons of the menu bar's overflow button and of
// line edits' clear buttons drawn here: the style's own are looked up in the
// desktop's icon theme and read from image files, milliseconds before the
// window and a first page with a search field can show.
class HostStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
};

} // namespace kesh::host
