/*
 * Checks how messages become timeline rows and how the page loads, adds and sends them. The row
 * tests write each row as a short string, so a whole timeline compares as one list. The page tests
 * pass in a loader coroutine in place of a server and wait for its outcome, since loading may
 * finish after the constructor returns. The composer exists only once a sender has been set.
 */
#include "src/ui/message/timeline_page.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <stdexcept>

#include "src/i18n/i18n.h"

namespace kesh::ui::message {
namespace {

// The id doubles as the text, and the time is stored as milliseconds since the epoch.
openim::Message sent(const QString& id, const QString& from, const QDateTime& at)
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = from;
    m.contentType = 101;
    m.status = 2;
    m.textElem.emplace().content = id;
    m.sendTime = at.toMSecsSinceEpoch();
    return m;
}

// "D" a date row, else the message id with its marks: m(ine), f(irst),
// l(ast), n(ame shown).
QStringList shapeOf(const QList<MessageRow>& rows)
{
    QStringList out;
    for (const MessageRow& r : rows) {
        if (r.kind == MessageRow::Kind::Date) {
            out << QStringLiteral("D");
            continue;
        }
        // The marks are added in the fixed order m, f, l, n, so "b:fn" means first of its run with
        // the name shown.
        QString s = r.message.clientMsgID.value_or(QString()) + QLatin1Char(':');
        s += r.mine ? QStringLiteral("m") : QString();
        s += r.first ? QStringLiteral("f") : QString();
        s += r.last ? QStringLiteral("l") : QString();
        s += r.showName ? QStringLiteral("n") : QString();
        out << s;
    }
    return out;
}

TEST(TimelineRows, DatesRunsAndNamesFollowTheMessagesInTimeOrder)
{
    const QDateTime day1(QDate(2026, 12, 15), QTime(23, 58));
    const QDateTime day2(QDate(2026, 12, 16), QTime(0, 1));
    // Given newest first, as history pages arrive.
    const QList<openim::Message> messages = {
        sent("e", "me", day2.addSecs(60)), sent("d", "bob", day2),       sent("c", "bob", day1.addSecs(60)),
        sent("b", "bob", day1.addSecs(30)), sent("a", "me", day1),
    };
    struct Case {
        bool group;
        QStringList shape;
    };
    // Bob wrote at 23:58:30, 23:59:00 and 00:01:00. The date row splits these into a run of two, b
    // and c, and a run of one, d, which is both first and last. In a group the name stands on the
    // first message of each of his runs and not on one's own.
    const Case cases[] = {
        {false, {"D", "a:mfl", "b:f", "c:l", "D", "d:fl", "e:mfl"}},
        {true, {"D", "a:mfl", "b:fn", "c:l", "D", "d:fln", "e:mfl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group ? "group" : "one-to-one");
        EXPECT_EQ(shapeOf(rowsOf(messages, QStringLiteral("me"), c.group)), c.shape);
    }
}

TEST(TimelinePageTest, ShowsTheLoadedMessagesAndKeepsOneCopyOfEachArrival)
{
    const QDateTime at(QDate(2026, 12, 16), QTime(9, 0));
    TimelinePage page(QStringLiteral("si_bob_me"), QStringLiteral("Bob"), QStringLiteral("me"), false,
                      [at]() -> QCoro::Task<QList<openim::Message>> {
                          // The time is passed as a parameter because a coroutine copies its
                          // parameters into its frame, whereas a lambda's captures stay in the
                          // lambda object, which may be gone when the coroutine resumes.
                          return [](QDateTime when) -> QCoro::Task<QList<openim::Message>> {
                              co_return QList<openim::Message>{sent("a", "bob", when)};
                          }(at);
                      });
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.messageCount() == 1; }, 5000));
    // The same id twice counts once: the loaded "a" and one "b" make 2.
    page.add(sent("b", "me", at.addSecs(5)));
    page.add(sent("b", "me", at.addSecs(5)));
    EXPECT_EQ(page.messageCount(), 2);
}

TEST(TimelinePageTest, EnterSendsTheTrimmedTextAndShiftEnterBreaksTheLine)
{
    TimelinePage page(QStringLiteral("si_bob_me"), QStringLiteral("Bob"), QStringLiteral("me"), false,
                      []() -> QCoro::Task<QList<openim::Message>> {
                          return []() -> QCoro::Task<QList<openim::Message>> { co_return {}; }();
                      });
    EXPECT_EQ(page.findChild<QPlainTextEdit*>(QStringLiteral("composer")), nullptr) << "read-only without a sender";
    // This list hides the sent() helper for the rest of the test.
    QStringList sent;
    page.setSender([&sent](QString text) { sent << text; });
    auto* composer = page.findChild<QPlainTextEdit*>(QStringLiteral("composer"));
    ASSERT_NE(composer, nullptr);
    QTest::keyClicks(composer, QStringLiteral("  hello"));
    QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(composer, QStringLiteral("there  "));
    // Trimming takes the outer spaces only; the line break typed with Shift stays inside the text.
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(sent, QStringList{QStringLiteral("hello\nthere")});
    EXPECT_TRUE(composer->toPlainText().isEmpty());
    // Nothing but spaces sends nothing and keeps what was typed.
    QTest::keyClicks(composer, QStringLiteral("   "));
    // Key_Enter is the keypad's key, unlike Key_Return above. The count stays at 1 from the first
    // message.
    QTest::keyClick(composer, Qt::Key_Enter);
    EXPECT_EQ(sent.size(), 1);
}

TEST(TimelinePageTest, AFailedLoadSaysSoAndShowsNoTimeline)
{
    TimelinePage page(QStringLiteral("si_bob_me"), QString(), QStringLiteral("me"), false,
                      []() -> QCoro::Task<QList<openim::Message>> {
                          return []() -> QCoro::Task<QList<openim::Message>> {
                              // The co_return after the throw is not reached, but it makes the
                              // lambda a coroutine, so the exception is kept in the task and
                              // surfaces when the page awaits it.
                              throw std::runtime_error("offline");
                              co_return {};
                          }();
                      });
    EXPECT_EQ(page.messageCount(), 0);
    auto* status = page.findChild<QLabel*>(QStringLiteral("chatStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == t(QStringLiteral("chat.loadFailed")); }, 5000));
}

} // namespace
} // namespace kesh::ui::message
