/*
 * Checks the icons HostStyle draws by rendering them at 16 by 16 and reading pixels, then compares
 * them with a plain proxy style and with the icon that a line edit's clear button really gets.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QProxyStyle>

#include "host_style.h"

using kesh::host::HostStyle;

// The drawn icons replace the default style's: ink in the middle, clear
// corners; a line edit's clear button takes its icon from the style.
TEST(HostStyle, DrawsTheIconsItReplaces)
{
    HostStyle style;
    QProxyStyle plain;
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_LineEditClearButton}) {
        SCOPED_TRACE(int(which));
        const QImage image = style.standardIcon(which, nullptr, nullptr).pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        int inked = 0;
        // Looks at the central 8 by 8 square: of its 64 pixels, at least 9 must have an alpha
        // above 64.
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x)
                inked += qAlpha(image.pixel(x, y)) > 64;
        EXPECT_GT(inked, 8);
        EXPECT_NE(image, plain.standardIcon(which, nullptr, nullptr).pixmap(16, 16).toImage());
    }

    QLineEdit edit;
    edit.setStyle(&style);
    edit.setClearButtonEnabled(true);
    edit.setText(QStringLiteral("ann"));
    // Qt gives its clear action this internal object name, so the lookup depends on Qt keeping it.
    const QAction* clear = edit.findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->icon().pixmap(16, 16).toImage(),
              style.standardIcon(QStyle::SP_LineEditClearButton, nullptr, &edit).pixmap(16, 16).toImage());
}
