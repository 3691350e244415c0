// The composer fits the smallest window with every tool offered: a long
// sender name and a long quoted text in its reply and edit bars are cut with
// an ellipsis, never widening it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "src/theme/build_theme.h"
#include "src/ui/composer/composer.h"

namespace kesh::ui::composer {
namespace {

// The sender argument sets only the id; the nickname is the same long name for both bars. The text
// element is optional, so emplace creates it before its content is set.
openim::Message fitQuoted(const QString& sender, const QString& text)
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("q1");
    m.sendID = sender;
    m.senderNickname = QStringLiteral("Nguyễn Thị Minh Khai of the weekend hiking friends from Đà Lạt");
    m.contentType = 101;
    m.status = 2;
    m.textElem.emplace().content = text;
    return m;
}

TEST(ComposerFit, ReplyAndEditBarsKeepTheSmallestWindowsWidth)
{
    const QString longText = QStringLiteral("The upper loop is closed, so let's take the river path instead; it is a bit "
                                            "longer but the views are much better and there is a spot for lunch.");
    // Every tool the page can offer: calls, scheduling, translation, stickers, commands.
    ComposerCallbacks everyTool;
    // The bodies stay empty because the test measures the layout and clicks nothing.
    everyTool.onSendText = [] {};
    everyTool.onAttach = [](const QString&) {};
    everyTool.onCall = [](const QString&) {};
    everyTool.onToggleDraft = [] {};
    everyTool.onSchedule = [] {};
    everyTool.onOpenScheduled = [] {};
    everyTool.onOpenChannelScheduled = [] {};
    everyTool.onCommand = [](const QString&) {};
    everyTool.onSticker = [](const im::Sticker&) {};
    // The window lives on the stack of each pass and owns its composer, so the edit bar is
    // measured without leftovers from the reply bar.
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit bar" : "reply bar");
        QWidget window;
        applyTheme(&window, buildTheme(Brightness::Light));
        window.resize(380, 520);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height above the composer.
        lay->addStretch(1);
        ComposerArgs args;
        args.myUserID = QStringLiteral("me");
        if (editing)
            args.editing = fitQuoted(QStringLiteral("me"), longText);
        else
            args.replyingTo = fitQuoted(QStringLiteral("kai"), longText);
        args.onceOffered = true;
        args.scheduledCount = 2;
        args.botCommands = {api::BotCommand{QStringLiteral("start"), QStringLiteral("Start")}};
        auto* composer = new Composer(everyTool, args, &window);
        lay->addWidget(composer);
        window.show();
        // Positions are read only once the window is exposed and the pending layout events have
        // run; earlier they could be stale.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // A top-level layout raises its window's minimum size to fit its contents, so a composer
        // needing 400 would push the window past 380. Both the cause and the effect are checked.
        EXPECT_LE(composer->minimumSizeHint().width(), 380);
        EXPECT_EQ(window.width(), 380) << "the composer widened the window";
        for (const char* key : {"composer-bar-title", "composer-bar-text"}) {
            const auto* label = composer->findChild<QLabel*>(QString::fromLatin1(key));
            ASSERT_NE(label, nullptr) << key;
            const QRect box(label->mapTo(&window, QPoint(0, 0)), label->size());
            // QRect::right() is left + width - 1, here 379 for the window: a label at x 300 may be
            // 80 wide (ends at 379) but not 81.
            EXPECT_LE(box.right(), window.rect().right()) << key;
        }
        const auto* close = composer->findChild<QWidget*>(QStringLiteral("composer-bar-close"));
        ASSERT_NE(close, nullptr);
        // Subtracting 1 maps the button's last pixel column, the same inclusive edge that right()
        // gives.
        EXPECT_LE(close->mapTo(&window, QPoint(close->width() - 1, 0)).x(), window.rect().right()) << "the close button shows";
    }
}

} // namespace
} // namespace kesh::ui::composer
