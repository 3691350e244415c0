// The send preview and the caption editor, driven through their widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/im/msg/captions.h"
#include "src/ui/pick/send_preview.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

using ui::pick::SendChoice;
using ui::pick::SendItem;
using ui::pick::SendKind;
using ui::pick::SendPreview;
using ui::pick::SendPreviewOptions;

// open() starts the preview and returns both the dialog and its pending task. A test then works
// the dialog through child widgets found by object name and finally awaits the task, which ends
// when the dialog closes: with a SendChoice when it was sent, with nullopt when it was cancelled.
class Preview : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QWidget window;

    void SetUp() override
    {
        window.resize(900, 700);
        window.show();
    }

    QString picture(const QString& name)
    {
        const QString path = dir.filePath(name);
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Positions matter to the tests: picture 0, video 1, file 2. Only the picture exists on disk;
    // the other two are mere paths, and the file's size of 2048 is just stated.
    QList<SendItem> mixed()
    {
        return {{picture("a.png"), SendKind::image, {}, 0},
                {dir.filePath("clip.mp4"), SendKind::video, {}, 0},
                {dir.filePath("notes.txt"), SendKind::file, QStringLiteral("notes.txt"), 2048}};
    }

    // Opens the preview; the dialog and the running task.
    std::pair<SendPreview*, QCoro::Task<std::optional<SendChoice>>> open(QList<SendItem> items, SendPreviewOptions options)
    {
        // Dialogs closed before are gone first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The task runs at once up to its first suspension, so the dialog already exists when
        // findChild looks for it. The deferred deletes above keep the search from returning the
        // closed dialog of an earlier round.
        auto task = ui::pick::showSendPreview(&window, std::move(items), std::move(options));
        SendPreview* dialog = window.findChild<SendPreview*>();
        EXPECT_NE(dialog, nullptr);
        return {dialog, std::move(task)};
    }

    // The label expected on the send button: a text without a number for one item, otherwise one
    // with the count, such as 3 for the mixed list.
    static QString sendText(int n)
    {
        return n == 1 ? t(QStringLiteral("chat.caption.send"))
                      : t(QStringLiteral("chat.caption.sendN"), {{QStringLiteral("n"), QString::number(n)}});
    }
};

TEST_F(Preview, TheCaptionKeepsToTheLimitAndCountsDownFromAHundred)
{
    // One code point but two UTF-16 units, so it tells counting characters apart from counting
    // QString length.
    const QString face = QString::fromUcs4(U"\U0001F600");
    // A seed, the number of code points left in the field after the limit is applied, whether the
    // counter shows, and the number it shows if it does.
    struct Case {
        const char* name;
        QString seed;
        qsizetype runes;
        bool counter;
        int left;
    };
    // With a limit of 1024, a seed of 923 leaves 101 and no counter, while 924 leaves 100 and the
    // counter appears. The emoji case has 900 + 24 = 924 code points in 948 UTF-16 units and must
    // behave like 924. A seed of 1100 is cut to 1024 and leaves 0.
    const QList<Case> cases{
        {"short", QStringLiteral("hi"), 2, false, 0},
        {"hundredOneLeft", QString(923, 'a'), 923, false, 0},
        {"hundredLeft", QString(924, 'a'), 924, true, 100},
        {"emojiCountOnce", QString(900, 'a') + QString(24, 'b').replace("b", face), 924, true, 100},
        {"cutTo1024", QString(1100, 'a'), 1024, true, 0},
    };
    for (const Case& c : cases) {
        auto [dialog, task] = open({{picture("a.png"), SendKind::image, {}, 0}}, {true, false, c.seed, {}, {}});
        auto* field = dialog->findChild<QPlainTextEdit*>(QStringLiteral("caption-input"));
        auto* left = dialog->findChild<QLabel*>(QStringLiteral("caption-left"));
        ASSERT_TRUE(field && left) << c.name;
        EXPECT_EQ(im::msg::runeCount(field->toPlainText()), c.runes) << c.name;
        // Visibility relative to the dialog, so the result does not depend on whether the dialog
        // itself is on screen.
        EXPECT_EQ(left->isVisibleTo(dialog), c.counter) << c.name;
        if (c.counter) {
            EXPECT_EQ(left->text(), t(QStringLiteral("chat.caption.left"), {{QStringLiteral("n"), QString::number(c.left)}}))
                << c.name;
        }
        // Cancelling ends the task with nullopt; awaiting it finishes this round before the next
        // dialog opens.
        dialog->reject();
        EXPECT_EQ(await(std::move(task)), std::nullopt);
    }
}

TEST_F(Preview, TypingAtTheLimitChangesNothingAndAPasteIsCut)
{
    auto [dialog, task] = open({{picture("a.png"), SendKind::image, {}, 0}}, {true, false, QString(1024, 'a'), {}, {}});
    auto* field = dialog->findChild<QPlainTextEdit*>(QStringLiteral("caption-input"));
    ASSERT_NE(field, nullptr);
    // The field is already full, so the keys must neither be added nor push out other characters.
    QTest::keyClicks(field, QStringLiteral("xyz"));
    EXPECT_EQ(field->toPlainText(), QString(1024, 'a'));

    field->setPlainText(QString(1000, 'b'));
    field->moveCursor(QTextCursor::Start);
    // 50 + 1000 is 26 over the limit. The cut is made at the end of the whole text, not in the
    // inserted part, so all 50 c's stay and 974 b's remain.
    field->insertPlainText(QString(50, 'c'));
    EXPECT_EQ(field->toPlainText(), QString(50, 'c') + QString(974, 'b'));
    // The cursor ends at the end of the text, not at 50 behind the inserted part.
    EXPECT_EQ(field->textCursor().position(), 1024);
    dialog->reject();
    await(std::move(task));
}

TEST_F(Preview, RemovingItemsRenamesTheButtonAndRemovingAllCancels)
{
    auto [dialog, task] = open(mixed(), {true, false, {}, {}, {}});
    auto* send = dialog->findChild<QPushButton*>(QStringLiteral("preview-send"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), sendText(3));
    // Keys are positions in the whole list: tiles 0 and 1, the file row 2.
    EXPECT_NE(dialog->findChild<QToolButton*>(QStringLiteral("preview-edit-0")), nullptr);
    // The video at position 1 has no edit button; the picture at 0 has one.
    EXPECT_EQ(dialog->findChild<QToolButton*>(QStringLiteral("preview-edit-1")), nullptr);
    auto* fileRemove = dialog->findChild<QToolButton*>(QStringLiteral("preview-remove-2"));
    ASSERT_NE(fileRemove, nullptr);
    EXPECT_EQ(fileRemove->toolTip(), t(QStringLiteral("chat.caption.remove")));

    // Keys are renumbered after each removal, so the same name hits the picture first and then the
    // video, which has moved up to 0. The button is looked up anew each time because the old one
    // may be gone.
    QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("preview-remove-0")), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("preview-remove-0")), Qt::LeftButton);
    EXPECT_EQ(send->text(), sendText(1));
    ASSERT_EQ(dialog->items().size(), 1);
    EXPECT_EQ(dialog->items()[0].kind, SendKind::file);
    // The file is now at 0. Removing the last item closes the dialog as a cancel, without a click
    // on any other button.
    QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("preview-remove-0")), Qt::LeftButton);
    EXPECT_EQ(await(std::move(task)), std::nullopt);
}

TEST_F(Preview, EnterSendsTheTrimmedCaptionAndModifiersBreakTheLine)
{
    const QList<SendItem> items = mixed();
    auto [dialog, task] = open(items, {true, false, QStringLiteral("  seed"), {}, {}});
    auto* field = dialog->findChild<QPlainTextEdit*>(QStringLiteral("caption-input"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Each of the three modifiers adds one line break and sends nothing, hence the three in the
    // expected text.
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::AltModifier, Qt::ControlModifier})
        QTest::keyClick(field, Qt::Key_Return, m);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("  seed\n\n\n"));

    // Enter while the input method composes belongs to the input method.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    // Only preedit text and no commit, so the field is in the middle of a composition when Enter
    // arrives.
    QApplication::sendEvent(field, &composing);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->choice().has_value());
    // Puts the text back to a known state, so the rest does not depend on what Enter did during
    // the composition.
    field->setPlainText(QStringLiteral("  seed\n\n\n"));
    field->moveCursor(QTextCursor::End);
    // A commit string with no preedit text ends the composition, so the next Enter belongs to the
    // dialog again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(field, &commit);

    QTest::keyClick(field, Qt::Key_Return);
    const std::optional<SendChoice> choice = await(std::move(task));
    ASSERT_TRUE(choice.has_value());
    // Only the outer blanks go. The three line breaks stay because the committed character follows
    // them and makes them inner text.
    EXPECT_EQ(choice->caption, QStringLiteral("seed\n\n\n你"));
    EXPECT_EQ(choice->items, items);
    EXPECT_FALSE(choice->scheduledAt.has_value());
}

TEST_F(Preview, ViewOnceHasNoCaptionNoCounterAndNoScheduleMenu)
{
    // The first option is false, so there is no caption field even though a seed is given, and the
    // seed must not reach the choice either.
    auto [dialog, task] = open({{picture("a.png"), SendKind::image, {}, 0}}, {false, true, QStringLiteral("x"), {}, {}});
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>(QStringLiteral("caption-input")), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("caption-left")), nullptr);
    auto* send = dialog->findChild<QPushButton*>(QStringLiteral("preview-send"));
    // The same right click opens the menu in the schedule test. The search below starts at the
    // dialog and is recursive, so it would also find a menu under the button.
    QTest::mouseClick(send, Qt::RightButton);
    EXPECT_EQ(dialog->findChild<QMenu*>(QStringLiteral("schedule-menu")), nullptr);
    QTest::mouseClick(send, Qt::LeftButton);
    const std::optional<SendChoice> choice = await(std::move(task));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->caption, QString());
}

TEST_F(Preview, TheScheduleMenuClosesWithTheChosenTime)
{
    const QDateTime at(QDate(2030, 3, 5), QTime(9, 7));
    SendPreviewOptions options{true, true, QStringLiteral("later"), {}, {}};
    // Answers at once with a fixed time, passed as a parameter so that it lives in the coroutine
    // frame.
    options.askTime = [at](QWidget*) {
        return [](QDateTime t) -> QCoro::Task<std::optional<QDateTime>> { co_return t; }(at);
    };
    auto [dialog, task] = open(mixed(), options);
    auto* send = dialog->findChild<QPushButton*>(QStringLiteral("preview-send"));
    QTest::mouseClick(send, Qt::RightButton);
    // The menu is a child of the send button, created by the right click.
    auto* menu = send->findChild<QMenu*>(QStringLiteral("schedule-menu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), t(QStringLiteral("channels.schedule")));
    // Triggering the action asks for the time, and the answer alone closes the dialog: the send
    // button is never clicked with the left button.
    menu->actions()[0]->trigger();
    const std::optional<SendChoice> choice = await(std::move(task));
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->scheduledAt, at);
    EXPECT_EQ(choice->caption, QStringLiteral("later"));
    EXPECT_EQ(choice->items.size(), 3);
}

TEST_F(Preview, AMarkedUpPictureReplacesItsItemAndACancelledOneKeepsIt)
{
    const QString marked = picture("marked.png");
    int calls = 0;
    SendPreviewOptions options{true, false, {}, {}, {}};
    // The first call gives nullopt, as if the editor was cancelled, and later ones give the marked
    // picture. The flag is worked out at the time of the call and passed in by value.
    options.markUp = [&calls, marked](QString) {
        ++calls;
        return [](QString out, bool give) -> QCoro::Task<std::optional<QString>> {
            if (!give)
                co_return std::nullopt;
            co_return out;
        }(marked, calls > 1);
    };
    const QList<SendItem> items = mixed();
    auto [dialog, task] = open(items, options);
    QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("preview-edit-0")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
    // Gives a wrong replacement the chance to arrive before the path is compared; checking right
    // after the call could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->items()[0].path, items[0].path);
    QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("preview-edit-0")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->items()[0].path == marked; }, 2000));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("preview-send")), Qt::LeftButton);
    const std::optional<SendChoice> choice = await(std::move(task));
    ASSERT_TRUE(choice.has_value());
    // Only the path may change; the kind and the other fields stay those of the original item.
    EXPECT_EQ(choice->items[0], items[0].withPath(marked));
}

TEST_F(Preview, TheCaptionEditorGivesEmptyTextOnSaveAndNothingOnCancel)
{
    {
        auto task = ui::pick::editCaption(&window, QStringLiteral("old"));
        auto* field = window.findChild<QPlainTextEdit*>(QStringLiteral("caption-edit-input"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->toPlainText(), QStringLiteral("old"));
        field->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("caption-edit-save")), Qt::LeftButton);
        // Blanks are trimmed to an empty string, yet the optional holds a value. That is how a
        // caller tells a cleared caption from a cancelled edit, which gives nullopt.
        EXPECT_EQ(await(std::move(task)), std::optional<QString>(QString()));
    }
    // The first editor may still be waiting for its deletion, and findChild could then return its
    // cancel button instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        auto task = ui::pick::editCaption(&window, QStringLiteral("old"));
        auto* cancel = window.findChild<QPushButton*>(QStringLiteral("caption-edit-cancel"));
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_EQ(await(std::move(task)), std::nullopt);
    }
}

} // namespace
} // namespace kesh::test
