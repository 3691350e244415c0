// The chat page fits the smallest window: a long name is cut with an
// ellipsis instead of widening the page, in every language.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <memory>
#include <string>

#include "src/i18n/i18n.h"
#include "src/i18n/language.h"
#include "src/ui/widgets/elided_label.h"
#include "tests/support/await.h"
#include "tests/ui_chat_page/chat_page_samples.h"

namespace kesh::test {
namespace {

class ChatPageFit : public ::testing::Test {
protected:
    void TearDown() override { await(setLang(QString())); }
};

TEST_F(ChatPageFit, TheSmallestWindowKeepsItsWidthWithALongName)
{
    for (const QString& code : langCodes()) {
        SCOPED_TRACE(code.toStdString());
        await(setLang(code));
        std::unique_ptr<QWidget> win(fitChatWindow(Brightness::Light, QSize(380, 520)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        auto* page = win->findChild<ui::chat::ChatPage*>();
        ASSERT_NE(page, nullptr);
        page->state().flush();
        QCoreApplication::processEvents();
        EXPECT_LE(page->minimumSizeHint().width(), 380);
        EXPECT_LE(page->minimumSizeHint().height(), 520);
        EXPECT_EQ(win->size(), QSize(380, 520)) << "the page enlarged the window";
        const auto* name = win->findChild<ui::ElidedLabel*>(QStringLiteral("chatName"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), kLongChatName) << "the whole name stays the label's text";
        EXPECT_GT(name->width(), 0);
        // Every shown part of the page lies inside the window.
        for (const QWidget* part : page->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(win.get()) || part->isWindow())
                continue;
            const QRect box(part->mapTo(win.get(), QPoint(0, 0)), part->size());
            EXPECT_TRUE(win->rect().contains(box))
                << part->metaObject()->className() << " " << part->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace kesh::test
