/*
 * Checks how a user is shown by picture, letter and number: the rules behind an avatar's colour
 * and letter, the widget that draws them, and the UID text with its badge. The rule tests run
 * plain functions over tables of cases. The avatar tests name one server as the app's own and
 * install a loader that records the addresses it is asked for, so they can tell a picture that was
 * loaded from one that was turned down before any request.
 */
#include <QLabel>

#include "src/i18n/i18n.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/uid_text.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

TEST(AvatarRules, ColourRowIsTheCodeUnitSumModuloSeven)
{
    // Worked sums: "abc" is 97 + 98 + 99 = 294, a multiple of 7, so row 0; "10001" gives 242,
    // which leaves 4; the two Chinese characters give 44329, which leaves 5.
    const struct {
        QString id;
        int row;
    } cases[] = {
        {QStringLiteral("abc"), 0},
        {QStringLiteral("10001"), 4},
        {QString(), 0},
        {QString::fromUtf16(u"\u5f20\u4e09"), 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avatarColorIndex(c.id), c.row) << c.id.toStdString();
}

TEST(AvatarRules, LetterIsTheFirstWholeCharacterOfTheTrimmedName)
{
    // The emoji takes two UTF-16 units, so cutting the name after one unit would leave half a
    // character.
    const struct {
        QString name;
        QString letter;
    } cases[] = {
        {QStringLiteral("   "), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("bob"), QStringLiteral("B")},
        {QStringLiteral("  zoe"), QStringLiteral("Z")},
        {QStringLiteral("😀 happy"), QStringLiteral("😀")},
        {QStringLiteral("张三"), QStringLiteral("张")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(avatarLetter(c.name), c.letter) << c.name.toStdString();
}

class AvatarTest : public test::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        qputenv("KESH_SERVER", "media.example:8443");
        // The lambda is not a coroutine itself. It hands the fixture and the address to load as
        // parameters, which live in the coroutine's frame, so a suspended load would not depend on
        // the lambda's captures.
        Avatar::setImageLoader([this](QString url) -> QCoro::Task<QImage> { return load(this, url); });
    }
    void TearDown() override
    {
        // The loader holds a pointer to this fixture and must not outlive it.
        Avatar::setImageLoader({});
        UiTest::TearDown();
    }
    static QCoro::Task<QImage> load(AvatarTest* self, QString url)
    {
        self->requested << url;
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(Qt::blue);
        co_return img;
    }
    // grab() draws the widget off screen, so these tests never need to show the window.
    QColor pixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }

    QStringList requested;
};

TEST_F(AvatarTest, ForeignOrMissingFaceGivesTheLetterCircleWithoutARequest)
{
    for (const QString& face : {QStringLiteral("https://elsewhere.example/a.png"), QString(),
                                QStringLiteral("not an address")}) {
        Avatar a(QStringLiteral("abc"), QStringLiteral("amy"), face, 40, window);
        EXPECT_FALSE(a.requestedPicture()) << face.toStdString();
        EXPECT_EQ(a.letter(), QStringLiteral("A"));
        // Row 0 of the light table fills the circle.
        EXPECT_EQ(pixel(&a, 20, 4).rgb(), QColor::fromRgba(0xFFFBDCD9).rgb());
    }
    EXPECT_TRUE(requested.isEmpty());
}

TEST_F(AvatarTest, OwnServerFaceIsLoadedAndDrawnInACircle)
{
    Avatar a(QStringLiteral("abc"), QStringLiteral("amy"), QStringLiteral("https://media.example:8443/f/1.png"), 40,
             window);
    EXPECT_TRUE(a.requestedPicture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.showsPicture(); }, 5000));
    EXPECT_EQ(requested, QStringList{QStringLiteral("https://media.example:8443/f/1.png")});
    EXPECT_EQ(pixel(&a, 20, 20).rgb(), QColor(Qt::blue).rgb());
    // With the centre at (20, 20) and a radius of 20, the point (1, 1) is about 27 pixels out.
    EXPECT_NE(pixel(&a, 1, 1).rgb(), QColor(Qt::blue).rgb()) << "corners are outside the circle";
}

TEST_F(AvatarTest, FailedPictureFallsBackToTheLetter)
{
    // The co_return is never reached, but it makes the lambda a coroutine: the exception is kept
    // in the task and comes out where the task is awaited, not at the call.
    Avatar::setImageLoader([](QString) -> QCoro::Task<QImage> {
        throw std::runtime_error("empty image");
        co_return QImage();
    });
    Avatar a(QStringLiteral("10001"), QStringLiteral("x"), QStringLiteral("https://media.example:8443/f/2.png"), 40,
             window);
    EXPECT_TRUE(a.requestedPicture());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixel(&a, 20, 4).rgb() == QColor::fromRgba(0xFFCBECEC).rgb(); }, 5000));
}

TEST_F(AvatarTest, DarkThemeUsesTheDarkColumn)
{
    applyTheme(window, buildTheme(Brightness::Dark));
    // These two characters give row 5, as in the table of the colour rule.
    Avatar a(QString::fromUtf16(u"\u5f20\u4e09"), QStringLiteral("x"), QString(), 40, window);
    EXPECT_EQ(pixel(&a, 20, 4).rgb(), QColor::fromRgba(0xFF193043).rgb());
}

class UidTextTest : public test::UiTest {};

TEST_F(UidTextTest, SpecialNumberIsMarkedAndBadged)
{
    UidText plain(1234, false, window);
    EXPECT_EQ(plain.text(), QStringLiteral("UID 1234"));
    EXPECT_EQ(plain.badge(), nullptr);

    UidText special(8888, true, window);
    EXPECT_EQ(special.text(), QStringLiteral("UID 8888"));
    ASSERT_NE(special.badge(), nullptr);
    EXPECT_EQ(special.badge()->text(), t(QStringLiteral("components.uidText.badge")));
    show();
    EXPECT_GT(special.badge()->x(), special.findChild<QLabel*>()->geometry().right()) << "the badge follows the number";

    const QString span = UidText::span(window, 8888, true);
    EXPECT_TRUE(span.contains(QStringLiteral("UID 8888")));
    EXPECT_TRUE(span.contains(Tg::light().negative.name()));
    EXPECT_EQ(UidText::span(window, 5, false), QStringLiteral("UID 5"));
}
