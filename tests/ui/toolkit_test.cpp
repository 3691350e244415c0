#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "src/i18n/i18n.h"
#include "src/ui/app/app_font.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/emoji_text.h"
#include "src/ui/widgets/guard.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/popup_place.h"
#include "src/ui/widgets/translucency.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

class NavigatorTest : public test::UiTest {};

TEST_F(NavigatorTest, PushedPageGivesItsResultWhenPopped)
{
    auto* first = new QWidget;
    auto* nav = new Navigator(first, window);
    auto* page = new QWidget;
    auto result = nav->push(page);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->topPage(), page);
    EXPECT_EQ(Navigator::of(page), nav);
    EXPECT_FALSE(Navigator::isOnTop(first));
    EXPECT_TRUE(Navigator::isOnTop(page));
    EXPECT_TRUE(nav->pop(QStringLiteral("picked")));
    EXPECT_EQ(test::await(std::move(result)).toString(), QStringLiteral("picked"));
    EXPECT_TRUE(Navigator::isOnTop(first));
    EXPECT_FALSE(nav->pop()) << "the first page stays";
}

TEST_F(NavigatorTest, PopUntilFirstAndDestructionCompleteOpenRoutesEmpty)
{
    auto* nav = new Navigator(new QWidget, window);
    auto a = nav->push(new QWidget);
    auto b = nav->push(new QWidget);
    nav->popUntilFirst();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(test::await(std::move(a)).isValid());
    EXPECT_FALSE(test::await(std::move(b)).isValid());

    auto c = nav->push(new QWidget);
    delete nav;
    EXPECT_FALSE(test::await(std::move(c)).isValid());
}

TEST_F(NavigatorTest, NearestAndRootNavigatorsAndNestedTopState)
{
    auto* outerFirst = new QWidget;
    auto* outer = new Navigator(outerFirst, window);
    auto* innerFirst = new QWidget;
    auto* inner = new Navigator(innerFirst, outerFirst);
    auto* view = new QWidget(innerFirst);
    EXPECT_EQ(Navigator::of(view), inner);
    EXPECT_EQ(Navigator::rootOf(view), outer);
    EXPECT_EQ(Navigator::of(inner), outer);
    EXPECT_TRUE(Navigator::isOnTop(view));
    auto covering = outer->push(new QWidget);
    EXPECT_FALSE(Navigator::isOnTop(view)) << "covered through the outer navigator";
    outer->pop();
    EXPECT_TRUE(Navigator::isOnTop(view));
    EXPECT_TRUE(Navigator::isOnTop(window)) << "outside any navigator";

    auto* pushed = new QWidget;
    auto r = inner->push(pushed);
    auto* deep = new QWidget(pushed);
    EXPECT_TRUE(Navigator::isStillShown(deep));
    inner->pop();
    EXPECT_FALSE(Navigator::isStillShown(deep));
}

TEST_F(NavigatorTest, GuardSeesTheViewGo)
{
    auto* w = new QWidget(window);
    ViewGuard guard(w);
    EXPECT_TRUE(bool(guard));
    EXPECT_TRUE(guard.mounted());
    delete w;
    EXPECT_FALSE(bool(guard));
    EXPECT_FALSE(guard.mounted());
}

class DialogTest : public test::UiTest {};

TEST_F(DialogTest, ModalGivesTheValueItClosedWith)
{
    show();
    auto* dlg = new ModalDialog(window);
    auto task = dlg->run();
    EXPECT_TRUE(dlg->isVisible());
    dlg->closeWith(42);
    const auto value = test::await(std::move(task));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toInt(), 42);
}

TEST_F(DialogTest, ModalDestroyedWithItsParentGivesNothing)
{
    show();
    auto* parent = new QWidget(window);
    auto* dlg = new ModalDialog(parent);
    auto task = dlg->run();
    delete parent;
    EXPECT_FALSE(test::await(std::move(task)).has_value());
}

// Where nothing can be seen through a window (X11 without a compositing
// manager) a dialog is its card alone, square and opaque to its edges; where
// it can, the card floats rounded on a see-through margin. Either way it
// stands centred over its window.
TEST_F(DialogTest, WithoutSeeThroughWindowsTheCardFillsTheDialog)
{
    show();
    for (const bool see : {false, true}) {
        SCOPED_TRACE(see ? "compositing" : "no compositor");
        setTranslucentWindowsForTesting(see);
        auto* dlg = new ModalDialog(window);
        auto task = dlg->run();
        settle();
        EXPECT_EQ(dlg->testAttribute(Qt::WA_TranslucentBackground), see);
        EXPECT_EQ(dlg->card()->geometry() == dlg->rect(), !see);
        EXPECT_EQ(dlg->card()->styleSheet().contains(QStringLiteral("radius")), see);
        EXPECT_EQ(dlg->card()->graphicsEffect() != nullptr, see);
        EXPECT_NEAR(dlg->geometry().center().x(), window->geometry().center().x(), 2);
        EXPECT_NEAR(dlg->geometry().center().y(), window->geometry().center().y(), 2);
        dlg->reject();
        test::await(std::move(task));
        settle();
    }
    setTranslucentWindowsForTesting(std::nullopt);
}

// Every dialog and sheet dims the window beneath while it is up (following
// the window's size) and takes the dimming away when it goes; a sheet's card
// is rounded at the top only.
TEST_F(DialogTest, DialogsAndSheetsDimTheWindowBeneath)
{
    show();
    setTranslucentWindowsForTesting(true);
    auto* page = new QWidget(window);
    page->setAutoFillBackground(true);
    page->setPalette(QPalette(Qt::white));
    page->setGeometry(window->rect());
    page->show();
    settle();
    const auto pageLightness = [&] { return window->grab().toImage().pixelColor(10, 10).lightness(); };
    const int undimmed = pageLightness();
    for (const auto kind : {ModalDialog::Kind::Dialog, ModalDialog::Kind::Sheet}) {
        const bool sheet = kind == ModalDialog::Kind::Sheet;
        SCOPED_TRACE(sheet ? "sheet" : "dialog");
        auto* dlg = new ModalDialog(page, kind);
        auto task = dlg->run();
        settle();
        QPointer<QWidget> backdrop = dlg->backdrop();
        ASSERT_TRUE(backdrop);
        EXPECT_EQ(backdrop->parentWidget(), window);
        EXPECT_EQ(backdrop->geometry(), window->rect());
        EXPECT_LT(pageLightness(), undimmed - 60) << "the window beneath is not dimmed";
        window->resize(window->width() + 40, window->height() + 30);
        settle();
        EXPECT_EQ(backdrop->geometry(), window->rect()) << "the dimming follows the window";
        const QString card = dlg->card()->styleSheet();
        EXPECT_EQ(card.contains(QStringLiteral("border-top-left-radius")), sheet);
        EXPECT_EQ(card.contains(QStringLiteral("border-radius: 20px")), !sheet);
        dlg->closeWith(1);
        test::await(std::move(task));
        settle();
        EXPECT_FALSE(backdrop) << "the dimming outlived its dialog";
        EXPECT_EQ(pageLightness(), undimmed);
    }
    // A dialog destroyed with its parent takes the dimming with it.
    auto* holder = new QWidget(window);
    auto* dlg = new ModalDialog(holder, ModalDialog::Kind::Sheet);
    auto task = dlg->run();
    settle();
    QPointer<QWidget> backdrop = dlg->backdrop();
    ASSERT_TRUE(backdrop);
    delete holder;
    EXPECT_FALSE(test::await(std::move(task)).has_value());
    settle();
    EXPECT_FALSE(backdrop);
    setTranslucentWindowsForTesting(std::nullopt);
}

TEST_F(DialogTest, ConfirmIsTrueOnlyFromTheConfirmButton)
{
    show();
    auto yes = confirm(window, QStringLiteral("Delete?"), {QStringLiteral("Gone for good."), true, std::nullopt});
    auto* dlg = window->findChild<ModalDialog*>(QStringLiteral("confirmDialog"));
    ASSERT_NE(dlg, nullptr);
    auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("okButton"));
    EXPECT_EQ(ok->text(), t(QStringLiteral("common.confirm")));
    // The destructive action is filled in the error colour; cancel stays unfilled and
    // quieter than the accent, so the two never look alike.
    auto* cancel = dlg->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    settle();
    const QImage okLook = ok->grab().toImage(), cancelLook = cancel->grab().toImage();
    const QPoint inside(6, okLook.height() / 2);
    EXPECT_EQ(okLook.pixelColor(inside).rgb(), Tg::light().negative.rgb());
    EXPECT_NE(cancelLook.pixelColor(QPoint(6, cancelLook.height() / 2)).rgb(), Tg::light().negative.rgb());
    EXPECT_EQ(cancel->palette().color(QPalette::ButtonText).rgb(), Tg::light().textSecondary.rgb());
    ok->click();
    EXPECT_TRUE(test::await(std::move(yes)));

    settle();
    auto dismissed = confirm(window, QStringLiteral("Leave?"));
    dlg = window->findChild<ModalDialog*>(QStringLiteral("confirmDialog"));
    ASSERT_NE(dlg, nullptr);
    dlg->reject(); // Escape or closing the window
    EXPECT_FALSE(test::await(std::move(dismissed)));
}

TEST_F(DialogTest, PromptTrimsAndTellsCancelFromEmpty)
{
    show();
    auto blank = prompt(window, QStringLiteral("Name"), 8, {QStringLiteral("hint"), QStringLiteral("   ")});
    auto* dlg = window->findChild<ModalDialog*>(QStringLiteral("promptDialog"));
    ASSERT_NE(dlg, nullptr);
    auto* field = dlg->findChild<QLineEdit*>(QStringLiteral("promptField"));
    EXPECT_EQ(field->maxLength(), 8);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("hint"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible()) << "Enter does not close the dialog";
    dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    const auto text = test::await(std::move(blank));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QString());

    settle();
    auto cancelled = prompt(window, QStringLiteral("Name"), 8, {QString(), QStringLiteral(" kay ")});
    dlg = window->findChild<ModalDialog*>(QStringLiteral("promptDialog"));
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_FALSE(test::await(std::move(cancelled)).has_value());

    settle();
    auto kept = prompt(window, QStringLiteral("Name"), 8, {QString(), QStringLiteral(" kay ")});
    dlg = window->findChild<ModalDialog*>(QStringLiteral("promptDialog"));
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    EXPECT_EQ(test::await(std::move(kept)).value_or(QStringLiteral("none")), QStringLiteral("kay"));
}

// A popup keeps inside its window: to the left of or above the point where
// it would cross the right or bottom edge, pushed in where that is not enough.
TEST(PopupPlace, StaysInsideTheArea)
{
    const QRect area(100, 50, 400, 300);  // x 100..499, y 50..349
    const QSize menu(120, 100);
    const struct {
        QPoint at;
        QPoint expected;
    } cases[] = {
        {{200, 100}, {200, 100}},  // fits
        {{450, 100}, {330, 100}},  // right edge: left of the point
        {{200, 300}, {200, 200}},  // bottom edge: above the point
        {{480, 330}, {360, 230}},  // the corner: both
        {{150, 120}, {150, 120}},
        {{110, 60}, {110, 60}},
        {{60, 20}, {100, 50}},     // outside to the top left: pushed in
        {{150, 340}, {150, 240}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeInside(area, menu, c.at), c.expected) << c.at.x() << "," << c.at.y();
    // Narrower than the popup: the left edge holds.
    EXPECT_EQ(placeInside(QRect(0, 0, 80, 300), menu, QPoint(40, 10)).x(), 0);
}

TEST_F(DialogTest, AMenuOpenedAtTheWindowsCornerStaysInIt)
{
    window->resize(300, 300);
    show();
    auto* menu = new QMenu(window);
    for (int i = 0; i < 4; ++i)
        menu->addAction(QStringLiteral("Entry %1").arg(i));
    popupInWindow(menu, window->mapToGlobal(QPoint(290, 290)), window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    EXPECT_TRUE(inside.contains(menu->geometry())) << menu->geometry().x() << "," << menu->geometry().y();
    menu->close();
    delete menu;
}

namespace {
// The height of what was drawn (not white) in image.
int inkHeight(const QImage& image)
{
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return bottom < top ? 0 : bottom - top + 1;
}

// text drawn by drawTextLine, or (plain) as QPainter draws it.
QImage drawnLine(const QString& text, const QFont& font, bool plain = false)
{
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    const QRectF box(4, 4, 112, 32);
    if (plain)
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    else
        drawTextLine(p, box, Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}
} // namespace

// The colour emoji font draws its pictures smaller than letters of the same
// size: lines of text set them larger (and the letters as they were), so that
// they stand about as tall as the Chinese text around them.
TEST(EmojiText, EmojiAreSetLargerThanTheLettersAroundThem)
{
    QFont font = appFont(QFont(QStringLiteral("Noto Sans")));
    font.setPixelSize(15);
    const QString thumb = QString::fromUtf8("👍");
    const int plain = inkHeight(drawnLine(thumb, font, true));
    const int set = inkHeight(drawnLine(thumb, font));
    ASSERT_GT(plain, 6);
    EXPECT_GE(set, plain * 1.1) << "emoji " << set << " px, as drawn plainly " << plain << " px";
    EXPECT_EQ(inkHeight(drawnLine(QStringLiteral("好"), font)), inkHeight(drawnLine(QStringLiteral("好"), font, true)));

    // A line too long for its box is cut with the ellipsis inside the box.
    QImage image(120, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    drawTextLine(p, QRectF(4, 4, 60, 32), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("好啊👍👍👍👍👍👍👍"));
    p.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 65; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << "drawn beyond the box at " << x << "," << y;
}

// Typed into a text field, emoji are enlarged as in the sent message; the
// field's text stays what was typed.
TEST(EmojiText, ATextFieldEnlargesTheEmojiTypedIntoIt)
{
    QTextEdit field;
    QFont font = field.font();
    font.setPixelSize(15);
    field.document()->setDefaultFont(font);
    new EmojiHighlighter(field.document());
    QTest::keyClicks(&field, QStringLiteral("ok "));
    field.insertPlainText(QString::fromUtf8("\U0001F44D")); // as the emoji panel inserts it
    EXPECT_EQ(field.toPlainText(), QString::fromUtf8("ok \U0001F44D"));
    const QList<QTextLayout::FormatRange> ranges = field.document()->firstBlock().layout()->formats();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges.first().start, 3);
    EXPECT_EQ(ranges.first().length, 2);
    EXPECT_EQ(ranges.first().format.font().pixelSize(), qRound(15 * kEmojiScale));
}
