/*
 * Shows one picture of a list at a time by building a new viewer page for each position and
 * swapping it into the layout. The constructor and go() clamp the index first and then call
 * showAt(), which sets at_ and page_ together.
 */
#include "src/ui/moments/moment_gallery_page.h"

#include <QVBoxLayout>

#include <algorithm>

#include "src/media/media_url.h"

namespace kesh::ui::moments {

MomentGalleryPage::MomentGalleryPage(QStringList urls, int start, QWidget* parent)
    : viewer::MediaViewer(parent), urls_(std::move(urls))
{
    setObjectName(QStringLiteral("moment-gallery"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    // An empty list makes count() - 1 negative, so the upper bound is raised to 0 to keep the
    // range of std::clamp valid.
    showAt(std::clamp(start, 0, std::max(0, count() - 1)));
}

QSizeF MomentGalleryPage::boxSize(const QSizeF& window) const
{
    return page_ ? page_->boxSize(window) : window;
}

void MomentGalleryPage::go(int delta)
{
    const int target = std::clamp(at_ + delta, 0, std::max(0, count() - 1));
    if (target != at_)
        showAt(target);
}

void MomentGalleryPage::showAt(int index)
{
    at_ = index;
    std::optional<viewer::MediaNav> nav;
    if (count() > 1) {
        viewer::MediaNav n;
        n.label = QStringLiteral("%1 / %2").arg(at_ + 1).arg(count());
        if (at_ > 0)
            n.previous = [this] { go(-1); };
        if (at_ < count() - 1)
            n.next = [this] { go(1); };
        nav = n;
    }
    const std::optional<QString> url = urls_.isEmpty() ? std::nullopt : kesh::media::safeMediaUrl(urls_[at_]);
    auto* next = new viewer::ImageViewerPage(url, std::nullopt, std::nullopt, true, nav, this);
    if (auto* all = next->findChild<QWidget*>(QStringLiteral("viewAll")))
        all->hide();
    if (page_) {
        delete layout()->replaceWidget(page_, next); // the old layout item is ours to free
        // The old page's own previous or next callback may still be on the call stack, so its
        // deletion waits for the event loop.
        page_->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    page_ = next;
    next->frame()->setFocus();
    emit boxChanged();
}

void openMomentGallery(QWidget* context, const QStringList& urls, int start)
{
    if (!context || urls.isEmpty())
        return;
    viewer::showMediaViewer(context, new MomentGalleryPage(urls, start));
}

} // namespace kesh::ui::moments
