#pragma once

#include <QStringList>

#include "src/ui/viewer/media_pages.h"

namespace kesh::ui::moments {

// A post's pictures in the media viewer, one at a time with zoom and pan:
// the position "n / count", previous and next (buttons, arrow keys, swipes)
// while there is more than one; nothing happens past either end.
class MomentGalleryPage : public viewer::MediaViewer {
    Q_OBJECT
public:
    MomentGalleryPage(QStringList urls, int start, QWidget* parent = nullptr);
    QSizeF boxSize(const QSizeF& window) const override;
    int at() const { return at_; }
    int count() const { return int(urls_.size()); }
    viewer::ImageViewerPage* current() const { return page_; }
    void go(int delta);

private:
    void showAt(int index);

    QStringList urls_;
    int at_ = 0;
    viewer::ImageViewerPage* page_ = nullptr;
};

// Opens the gallery over the window of context.
void openMomentGallery(QWidget* context, const QStringList& urls, int start);

} // namespace kesh::ui::moments
