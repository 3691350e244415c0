#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <string>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/auth/area_code_picker.h"
#include "tests/support/await.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

class AreaCodeListTest : public test::UiTest {
protected:
    void TearDown() override
    {
        test::await(setLang(QString()));
        QApplication::setStyle(appStyle_);
        UiTest::TearDown();
    }

    // A fresh phone field with its list open, extra items added first.
    struct OpenList {
        PhoneField* field = nullptr;
        QWidget* popup = nullptr;
    };
    OpenList openList(const QStringList& extraLabels = {})
    {
        auto* field = new PhoneField(QStringLiteral("+86"), {}, window);
        for (const QString& label : extraLabels)
            field->picker()->addItem(label, label.section(QLatin1Char(' '), 0, 0));
        field->setGeometry(24, 100, 300, 50);
        field->show();
        field->picker()->showPopup();
        QWidget* popup = field->picker()->view()->window();
        EXPECT_NE(popup, window);
        EXPECT_TRUE(QTest::qWaitFor([popup] { return popup->isVisible(); }));
        return {field, popup};
    }

    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private:
    const QString appStyle_ = QApplication::style()->name();
};

// The desktop's style decides how a drop-down opens: as a pop-up over the box
// that the toolkit widens itself (Fusion), or as a list hanging below the box,
// only as wide as the box (Windows and others).
const char* const kAreaCodeListStyles[] = {"Fusion", "Windows"};

// The closed box shows the code alone and stays narrow; its list shows every
// country name whole and in the theme's colours, in each shipped language,
// both themes and both ways of opening.
TEST_F(AreaCodeListTest, ListShowsEveryCountryWholeInEveryPackAndTheme)
{
    show();
    for (const char* style : kAreaCodeListStyles)
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        ASSERT_NE(QApplication::setStyle(QString::fromLatin1(style)), nullptr);
        applyTheme(window, buildTheme(b));
        for (const QString& code : langCodes()) {
            SCOPED_TRACE(std::string(style) + ' ' + code.toStdString() + (b == Brightness::Dark ? " dark" : " light"));
            test::await(setLang(code));
            const auto [field, popup] = openList();
            AreaCodePicker* picker = field->picker();
            QAbstractItemView* list = picker->view();
            const QFontMetrics metrics = list->fontMetrics();
            int widest = 0;
            for (int row = 0; row < picker->count(); ++row)
                widest = std::max(widest, metrics.horizontalAdvance(picker->itemText(row)));
            EXPECT_LE(widest + 2 * AreaCodePicker::kItemPadding, list->viewport()->width());
            EXPECT_TRUE(screenArea().contains(popup->geometry())) << popup->geometry().x() << "+" << popup->width();
            // The list's window, scroll arrows included, wears the theme too.
            for (QWidget* part : popup->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                EXPECT_EQ(part->palette().color(QPalette::Window), Tg::of(b).paper) << part->metaObject()->className();
            EXPECT_LT(picker->width(), popup->width());
            EXPECT_LT(picker->width(), widest);
            EXPECT_EQ(picker->shownText(), QStringLiteral("+86"));
            picker->hidePopup();
            delete field;
        }
    }
}

// Near the screen's right edge the widened list moves left; a label wider
// than the screen gets the screen's width, no more.
TEST_F(AreaCodeListTest, ListStaysWithinTheScreen)
{
    test::await(setLang(QStringLiteral("en")));
    const QRect area = screenArea();
    for (const char* style : kAreaCodeListStyles) {
        SCOPED_TRACE(style);
        ASSERT_NE(QApplication::setStyle(QString::fromLatin1(style)), nullptr);
        window->move(area.right() - 200, area.top() + 40);
        show();
        {
            const auto [field, popup] = openList();
            EXPECT_GT(popup->width(), 200 - 24);
            EXPECT_TRUE(area.contains(popup->geometry())) << popup->geometry().x() << "+" << popup->width() << " " << popup->geometry().y() << "+" << popup->height() << " in " << area.width() << "x" << area.height();
            delete field;
        }
        window->move(area.topLeft() + QPoint(40, 40));
        const auto [field, popup] = openList({QStringLiteral("+0 ") + QString(400, QLatin1Char('W'))});
        EXPECT_EQ(popup->width(), area.width());
        EXPECT_TRUE(area.contains(popup->geometry())) << popup->geometry().x() << "+" << popup->width() << " " << popup->geometry().y() << "+" << popup->height() << " in " << area.width() << "x" << area.height();
        delete field;
    }
}

} // namespace
