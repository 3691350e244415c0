/*
 * Feeds pins to a PinBar and checks what it shows and which signals its clicks send. setPin()
 * replaces the whole state, so one bar can be reused from case to case. The number of pins decides
 * what the end button means, and with it the signal a press there emits.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/message/pin_bar.h"

using namespace kesh;
using namespace kesh::ui::message;

namespace {
openim::Message textMessage(const QString& text)
{
    openim::Message m;
    m.clientMsgID = QStringLiteral("p");
    m.sendID = QStringLiteral("peer");
    m.contentType = 101;
    m.textElem.emplace().content = text;
    return m;
}
} // namespace

TEST(PinBarTest, MarksTitleAndButtons)
{
    struct Case {
        int index, count;
        std::pair<int, int> segments;
        QString title;
        PinBar::EndButton end;
    };
    // At most four marks are shown: index 5 of 7 gives four with the last one, 3, active. The
    // title carries a number, index + 1, only when there are several pins. A single pin can be
    // closed, several open the list, and none leaves no button.
    const Case cases[] = {
        {0, 1, {1, 0}, t(QStringLiteral("chat.pin.title")), PinBar::EndButton::Close},
        {5, 7, {4, 3}, t(QStringLiteral("chat.pin.titleN"), {{QStringLiteral("n"), 6}}), PinBar::EndButton::List},
        {1, 3, {3, 1}, t(QStringLiteral("chat.pin.titleN"), {{QStringLiteral("n"), 2}}), PinBar::EndButton::List},
        {0, 0, {0, 0}, t(QStringLiteral("chat.pin.title")), PinBar::EndButton::None},
    };
    PinBar bar;
    for (const auto& c : cases) {
        bar.setPin(c.index, c.count, textMessage(QStringLiteral("hi")), QStringLiteral("me"), false);
        EXPECT_EQ(bar.segments(), c.segments) << c.index << "/" << c.count;
        EXPECT_EQ(bar.title(), c.title) << c.index << "/" << c.count;
        EXPECT_EQ(bar.endButton(), c.end) << c.index << "/" << c.count;
    }
}

TEST(PinBarTest, SummaryOnOneLineAndMissingMessage)
{
    PinBar bar;
    bar.setPin(0, 1, textMessage(QStringLiteral("one\ntwo")), QStringLiteral("me"), true);
    EXPECT_EQ(bar.summary(), QStringLiteral("one two"));
    EXPECT_FALSE(bar.hasThumb());
    // A pin whose message is not available falls back to a general text instead of an empty line.
    bar.setPin(0, 1, std::nullopt, QStringLiteral("me"), false);
    EXPECT_EQ(bar.summary(), t(QStringLiteral("im.summary.message")));
    EXPECT_FALSE(bar.hasThumb());
}

TEST(PinBarTest, PressesReachTheirActions)
{
    PinBar bar;
    // The size matters: (100, 26) must land on the bar's body, away from the end button.
    bar.resize(400, 52);
    bar.show();
    QSignalSpy tap(&bar, &PinBar::tapped), list(&bar, &PinBar::listRequested), close(&bar, &PinBar::closeRequested);
    bar.setPin(0, 3, textMessage(QStringLiteral("hi")), QStringLiteral("me"), false);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.endButtonRect().center());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(100, 26));
    bar.setPin(0, 1, textMessage(QStringLiteral("hi")), QStringLiteral("me"), false);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.endButtonRect().center());
    // Three clicks, one signal of each kind: a press on the end button must not count as a tap
    // too.
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(tap.count(), 1);
    EXPECT_EQ(close.count(), 1);
}
