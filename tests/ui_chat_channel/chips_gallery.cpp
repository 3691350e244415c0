/*
 * Captures a 560-wide chat page with the pointer over the second latest comment's reaction row and
 * hands it to the caller's save callback, settling the page after the resize, the flush and the
 * pointer move.
 */
#include "tests/ui_chat_channel/chips_gallery.h"

#include "src/theme/build_theme.h"
#include "tests/ui/gallery_settle.h"
#include "tests/ui_chat_channel/chips_fixture.h"

namespace kesh::test {

void chatChipsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    ui::chat::testing::ChipsPage p(
        20, 560, QStringLiteral("Weekend pick: the river loop. 14 km, about four hours with breaks, lunch by the waterfall."));
    applyTheme(p.page.get(), buildTheme(b));
    p.page->resize(560, 900);
    settleGallery();
    p.page->state().flush();
    settleGallery();
    p.moveTo(p.chipsPoint(1));
    settleGallery();
    save(p.page.get(), QStringLiteral("chat-chips-hover"));
}

} // namespace kesh::test
