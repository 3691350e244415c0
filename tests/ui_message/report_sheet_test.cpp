/*
 * Checks how reports are built and when they are sent. The payload functions are tested on plain
 * data; the sheet is then run with recordReport in place of the real sender, which collects the
 * bodies in g_sent. Choosing a reason must send one report, dismissing none, and the coroutine
 * finishes either way.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "src/ui/message/report_sheet.h"
#include "src/ui/widgets/modal.h"

using namespace kesh;
using namespace kesh::ui::message;

namespace {
QList<QJsonObject> g_sent;
QCoro::Task<void> recordReport(QJsonObject body)
{
    g_sent.append(body);
    // Makes this a coroutine that finishes without suspending, so a report counts as sent at once.
    co_return;
}
} // namespace

TEST(ReportSheetTest, PayloadRules)
{
    // A null field is dropped and an earlier reason is overwritten, so neither reaches the
    // payload.
    const QJsonObject user{{"type", "user"}, {"targetID", "u1"}, {"summary", QJsonValue::Null}, {"reason", "old"}};
    EXPECT_EQ(reportPayload(user, QStringLiteral("spam")), (QJsonObject{{"type", "user"}, {"targetID", "u1"}, {"reason", "spam"}}));

    openim::Message m;
    m.clientMsgID = QStringLiteral("c1");
    m.sendID = QStringLiteral("s1");
    m.seq = 9;
    // The 250 characters must come back cut to 200, and without a group on the message there is no
    // groupID key at all.
    const QJsonObject dm = messageReportPayload(m, QStringLiteral("si_a_b"), QString(250, QLatin1Char('x')));
    EXPECT_EQ(dm.value("summary").toString().size(), 200);
    EXPECT_FALSE(dm.contains("groupID"));
    EXPECT_EQ(dm.value("seq").toInteger(), 9);
    m.groupID = QStringLiteral("g1");
    EXPECT_EQ(messageReportPayload(m, QStringLiteral("sg_g1"), QString()).value("groupID").toString(), QStringLiteral("g1"));

    // Emoji are cut whole: a family emoji is one character of eleven code units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QString many;
    for (int i = 0; i < 201; ++i)
        many += family;
    // The limit counts visible characters: 200 families are 2200 of the 2211 code units. Cutting
    // at 200 code units would end inside an emoji.
    EXPECT_EQ(cutGraphemes(many, 200), many.left(200 * family.size()));
    EXPECT_EQ(cutGraphemes(QStringLiteral("ab"), 200), QStringLiteral("ab"));
}

TEST(ReportSheetTest, ChoosingSendsDismissingSendsNothing)
{
    QWidget screen;
    screen.show();
    for (bool choose : {true, false}) {
        g_sent.clear();
        bool done = false;
        QCoro::connect(showReportSheet(&screen, QJsonObject{{"type", "story"}, {"targetID", "s1"}}, recordReport), &screen,
                       [&done] { done = true; });
        auto* sheet = screen.findChild<ui::ModalDialog*>(QStringLiteral("report-sheet"));
        ASSERT_NE(sheet, nullptr);
        if (choose)
            QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("report-fraud")), Qt::LeftButton);
        else
            sheet->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
        if (choose) {
            ASSERT_EQ(g_sent.size(), 1);
            // The chosen button adds its reason to the fields passed in, which stay as they were.
            EXPECT_EQ(g_sent[0], (QJsonObject{{"type", "story"}, {"targetID", "s1"}, {"reason", "fraud"}}));
        } else {
            EXPECT_TRUE(g_sent.isEmpty());
        }
        // Removes the closed sheet, so that the next round's lookup by object name finds the new
        // one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
