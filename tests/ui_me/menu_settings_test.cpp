// The message-menu editor: where a drag lands, and the page's buttons,
// handles, limit and reset, on the process-wide layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/im/menu/menu_sync.h"
#include "src/theme/build_theme.h"
#include "src/ui/me/menu_settings_page.h"
#include "src/ui/widgets/toast.h"

namespace kesh::test {
namespace {

using im::MenuLayout;
using ui::MessageMenuSettingsPage;

MenuLayout menuEditorLayout(QStringList main, QStringList more) { return MenuLayout{std::move(main), std::move(more)}; }

TEST(ReorderMenu, WhereADragLands)
{
    // Sequence positions: 0 "#main", 1..6 the main items, 7 "#more", 8.. the more items.
    const MenuLayout d = MenuLayout::defaults();
    const QStringList moreAfterDelete = QStringList{"delete"} + d.more;
    const struct {
        int from, to;
        std::optional<MenuLayout> after;
    } cases[] = {
        {6, 8, menuEditorLayout({"reply", "copy", "forward", "edit", "revoke"}, moreAfterDelete)},  // just below "#more"
        {3, 0, menuEditorLayout({"forward", "reply", "copy", "edit", "revoke", "delete"}, d.more)}, // above "#main"
        {1, 4, menuEditorLayout({"copy", "forward", "reply", "edit", "revoke", "delete"}, d.more)}, // down within main
        {0, 5, d},                                                                                  // a header
        {7, 2, d},
        {8, 3, std::nullopt},  // a seventh item into main
        {8, 7, std::nullopt},
        {16, 17, d},           // the last item to the very end
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::reorderMenu(d, c.from, c.to), c.after) << c.from << " -> " << c.to;

    // With room in main a more item may come in; the last item may go to the very end.
    const MenuLayout five = *d.toggle(QStringLiteral("delete"));
    const auto in = ui::reorderMenu(five, 8, 1);  // five main items: 6 "#more", 7 "delete", 8 "mention"
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->main.first(), QStringLiteral("mention"));
    EXPECT_EQ(in->main.size(), 6);
    const auto last = ui::reorderMenu(d, 1, int(d.main.size() + d.more.size() + 2));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->more.last(), QStringLiteral("reply"));
}

class MenuEditor : public ::testing::Test {
protected:
    QWidget window;
    MessageMenuSettingsPage* page = nullptr;
    bool saveOk = true;
    int saves = 0;

    void SetUp() override
    {
        im::MenuSync::I().resetForTesting();
        applyTheme(&window, buildTheme(Brightness::Light));
        MessageMenuSettingsPage::Deps deps;
        deps.load = [] {};
        deps.apply = [this](std::optional<MenuLayout> layout) -> QCoro::Task<bool> {
            ++saves;
            im::MenuSync::I().layout().set(layout.value_or(MenuLayout::defaults()));
            co_return saveOk;
        };
        page = new MessageMenuSettingsPage(std::move(deps), &window);
        window.resize(420, 1400);
        page->resize(window.size());
        window.show();
        settle();
    }
    void TearDown() override { im::MenuSync::I().resetForTesting(); }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    MenuLayout layout() const { return im::MenuSync::I().layout().value(); }
    QToolButton* button(const QString& id, const char* name) const
    {
        QWidget* row = page->itemRow(id);
        EXPECT_NE(row, nullptr) << id.toStdString();
        return row ? row->findChild<QToolButton*>(QLatin1String(name)) : nullptr;
    }
    void click(const QString& id, const char* name)
    {
        QToolButton* b = button(id, name);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << id.toStdString() << " " << name;
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
    }
    // Drags the row's handle to the middle of the given row's top edge.
    void drag(const QString& id, QWidget* onto)
    {
        auto* handle = page->itemRow(id)->findChild<QLabel*>(QStringLiteral("handle"));
        ASSERT_NE(handle, nullptr);
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(handle, &e);
        };
        const QPoint start = handle->rect().center();
        const QPoint target = handle->mapFrom(page->window(), onto->mapTo(page->window(), QPoint(10, 2)));
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, target, Qt::LeftButton);
        EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("menuDropLine"))->isVisible());
        send(QEvent::MouseButtonRelease, target, Qt::NoButton);
        settle();
    }
    static QString toastText() { return ui::currentToast() ? ui::currentToast()->text() : QString(); }
};

TEST_F(MenuEditor, ButtonsMoveItemsAndTheLimitHolds)
{
    EXPECT_TRUE(page->mainHeader()->text().endsWith(QStringLiteral("6/6")));
    EXPECT_FALSE(page->resetButton()->isEnabled());
    EXPECT_FALSE(button("reply", "up")->isEnabled());
    EXPECT_FALSE(button("report", "down")->isEnabled());
    EXPECT_TRUE(button("delete", "down")->isEnabled());

    click("delete", "down");
    EXPECT_EQ(layout().more.first(), QStringLiteral("delete"));
    EXPECT_TRUE(page->mainHeader()->text().endsWith(QStringLiteral("5/6")));
    EXPECT_TRUE(page->resetButton()->isEnabled());

    click("nudge", "move");  // a more item to the end of main
    EXPECT_EQ(layout().main.last(), QStringLiteral("nudge"));
    const MenuLayout full = layout();
    const int savesBefore = saves;
    // Into a full main: the move button and the up button of the first more row.
    for (const char* name : {"move", "up"}) {
        click(layout().more.first(), name);
        EXPECT_EQ(layout(), full) << name;
        EXPECT_EQ(toastText(), t(QStringLiteral("msgMenu.full"), {{QStringLiteral("n"), QStringLiteral("6")}}));
    }
    EXPECT_EQ(saves, savesBefore) << "a refused move saves nothing";

    page->resetButton()->click();
    settle();
    EXPECT_TRUE(layout().isDefault());
    EXPECT_FALSE(page->resetButton()->isEnabled());
}

TEST_F(MenuEditor, HandlesDragItemsBetweenTheLists)
{
    // Just below the "#more" header: first in more.
    QWidget* firstMore = page->itemRow(QStringLiteral("mention"));
    drag(QStringLiteral("reply"), firstMore);
    EXPECT_EQ(layout().more.first(), QStringLiteral("reply"));
    EXPECT_EQ(layout().main.size(), 5);

    // A more item dropped between main rows while main has room.
    drag(QStringLiteral("report"), page->itemRow(QStringLiteral("forward")));
    EXPECT_EQ(layout().main, (QStringList{"copy", "report", "forward", "edit", "revoke", "delete"}));

    // The preview follows: six main lines plus the More line.
    EXPECT_GT(page->preview()->sizeHint().height(), 7 * 30);

    // Main full: a drag from more into it is refused.
    drag(QStringLiteral("mention"), page->itemRow(QStringLiteral("edit")));
    EXPECT_EQ(layout().main.size(), 6);
    EXPECT_FALSE(layout().main.contains(QStringLiteral("mention")));
    EXPECT_EQ(toastText(), t(QStringLiteral("msgMenu.full"), {{QStringLiteral("n"), QStringLiteral("6")}}));
}

TEST_F(MenuEditor, AFailedSaveKeepsTheLayoutAndSaysSo)
{
    saveOk = false;
    click("copy", "move");
    EXPECT_EQ(layout().more.first(), QStringLiteral("copy")) << "nothing is rolled back";
    EXPECT_EQ(toastText(), t(QStringLiteral("msgMenu.saveFailed")));
}

} // namespace
} // namespace kesh::test
