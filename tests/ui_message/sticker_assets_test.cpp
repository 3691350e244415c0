// Sticker pictures come from the bundle whatever the working folder: the
// picker's tiles and a sticker message's bubble both draw them.
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "src/app_paths.h"
#include "src/ui/message/sticker_views.h"
#include "tests/ui_message/timeline_fixture.h"

using namespace kesh;
using namespace kesh::ui::message;
using namespace kesh::ui::message::testing;

namespace {

// Pixels of image inside rect that differ from the colour at its corner.
int drawnPixels(const QImage& image, const QRect& rect)
{
    const QRect r = rect.intersected(image.rect());
    const QRgb ground = image.pixel(r.topLeft());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += image.pixel(x, y) != ground;
    return n;
}

class StickerAssetsTest : public TimelineFixture {
protected:
    void SetUp() override
    {
        TimelineFixture::SetUp();
        ASSERT_TRUE(elsewhere.isValid());
        previous = QDir::currentPath();
        // Built as the application's bundle; the test runs from an unrelated folder.
        app::setResourceFolder(QStringLiteral(KESH_BUNDLE_RESOURCES));
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(previous);
        app::setResourceFolder({});
        TimelineFixture::TearDown();
    }

    QTemporaryDir elsewhere;
    QString previous;
};

} // namespace

TEST_F(StickerAssetsTest, PickerTileAndSentBubbleDrawTheBundledPicture)
{
    const im::Sticker hug{QStringLiteral("ruv"), QStringLiteral("hug")};
    ASSERT_FALSE(QFileInfo::exists(hug.asset())) << "the working folder must not hold the assets";
    EXPECT_FALSE(stickerPixmap(hug, 64).isNull());

    StickerTile tile(hug, 64, true);
    tile.resize(96, 94);
    const QImage face = tile.grab().toImage();
    EXPECT_GT(drawnPixels(face, QRect(16, 6, 64, 64)), 500);

    openim::Message m = textMessage(QStringLiteral("s1"), QStringLiteral("peer"), im::stickerText(hug.id));
    m.ex = QString::fromUtf8(QJsonDocument(QJsonObject{{"sticker", hug.key()}}).toJson(QJsonDocument::Compact));
    add(m);
    QRectF picture;
    for (const Piece& p : layoutOf(QStringLiteral("s1"))->pieces)
        if (p.kind == PieceKind::Content && p.part == QLatin1String("sticker"))
            picture = p.rect;
    ASSERT_FALSE(picture.isEmpty()) << "the message is drawn as a sticker";
    const QRect row = view->rowRect(QStringLiteral("s1"));
    // Without the picture only the time label over it is drawn (under a thousand pixels).
    const QImage shot = view->viewport()->grab().toImage();
    EXPECT_GT(drawnPixels(shot, picture.translated(row.topLeft()).toRect()), 4000);
}
