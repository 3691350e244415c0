/*
 * Drives a Composer widget with synthetic key, mouse, input-method and menu events and checks what
 * it reports to its owner. ComposerRig supplies callbacks that append one tagged string per report
 * to a shared log, so the log's content and length show both what fired and what stayed silent.
 * The arguments given at construction or through update() choose the mode: editing, replying, bot
 * commands or disabled. The rig's callbacks only log, so a mode stays on until a test passes new
 * arguments. Clipboard reads and recordings finish asynchronously, so checks on them wait with a
 * deadline.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/ui/composer/composer.h"
#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/composer/emoji_panel.h"
#include "src/im/stickers/sticker_suggest.h"
#include "src/ui/message/sticker_views.h"
#include "src/ui/widgets/toast.h"
#include "tests/ui/a11y_walk.h"
#include "tests/ui_chat/composer_fakes.h"

using namespace kesh;
using namespace kesh::ui::composer;
using kesh::test::FakeRecorder;

namespace {

// The nickname is fixed to "Amy" whatever the sender ID, and the reply bar's title is checked
// against it. The text is decoded as UTF-8, the two IDs as Latin-1.
openim::Message message(const char* id, const char* sender, const char* text)
{
    openim::Message m;
    m.clientMsgID = QString::fromLatin1(id);
    m.sendID = QString::fromLatin1(sender);
    m.senderNickname = QStringLiteral("Amy");
    m.contentType = 101;
    openim::TextElem elem;
    elem.content = QString::fromUtf8(text);
    m.textElem = elem;
    return m;
}

// A composer in a window, with every callback logged and the clipboard, the
// recorder and the clock under the test's control.
class ComposerRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The toolbar layout is shared by the whole process and one test below rearranges it, so
        // it is reset both before and after each test.
        resetDesktopToolbarForTesting();
        window_.resize(820, 600);
        // The script is shared between the rig and every FakeRecorder made from it, so a test can
        // change the outcome of the next recording, or read the file's path, after the composer is
        // built.
        script_ = std::make_shared<FakeRecorder::Script>();
    }
    void TearDown() override
    {
        // The composer is also a child of window_. Destroying it here takes it off the window's
        // child list, so the window does not delete it a second time.
        composer_.reset();
        resetDesktopToolbarForTesting();
        // The clipboard belongs to the application, so text left on it would reach the paste of a
        // later test.
        QGuiApplication::clipboard()->clear();
    }

    // A static coroutine with the rig as a parameter: parameters are copied into the coroutine's
    // frame, while the captures of a lambda coroutine would be lost with the lambda object.
    static QCoro::Task<QStringList> filesOf(ComposerRig* rig)
    {
        // Thrown inside a coroutine, the exception is kept in the task and surfaces where the
        // composer awaits it, not at the call that made the task.
        if (rig->clipboardFails_)
            throw std::runtime_error("no host");
        co_return rig->clipboardFiles_;
    }
    static QCoro::Task<QByteArray> imageOf(ComposerRig* rig)
    {
        if (rig->clipboardFails_)
            throw std::runtime_error("no host");
        co_return rig->clipboardImage_;
    }

    // Returned by value, so a test can clear or replace single callbacks before passing the set to
    // make(). Clearing one is how the tests check that a feature disappears when its owner does
    // not support it.
    ComposerCallbacks callbacks()
    {
        ComposerCallbacks cb;
        // The callback carries no text, so the log reads it from the composer at that moment. This
        // needs composer_ to be set and the text to be still in the field when the callback runs.
        cb.onSendText = [this] { log_ << QStringLiteral("send:") + composer_->text(); };
        cb.onSendVoice = [this](const VoiceNote& n) { log_ << QStringLiteral("voice:%1").arg(n.seconds); };
        cb.onAttach = [this](const QString& kind) { log_ << QStringLiteral("attach:") + kind; };
        cb.onCancelReply = [this] { log_ << QStringLiteral("cancelReply"); };
        cb.onOpenQuoted = [this] { log_ << QStringLiteral("openQuoted"); };
        cb.onStopEditing = [this] { log_ << QStringLiteral("stopEditing"); };
        cb.onEditLast = [this] { log_ << QStringLiteral("editLast"); };
        cb.onMention = [this] { log_ << QStringLiteral("mention"); };
        cb.onPasteImage = [this](const QByteArray& png) { log_ << QStringLiteral("image:") + QString::fromLatin1(png); };
        cb.onDropFiles = [this](const QStringList& files) { log_ << QStringLiteral("files:") + files.join(','); };
        cb.onScreenshot = [this] { log_ << QStringLiteral("screenshot"); };
        cb.onToggleDraft = [this] { log_ << QStringLiteral("draft"); };
        cb.onSchedule = [this] { log_ << QStringLiteral("schedule"); };
        cb.onOpenScheduled = [this] { log_ << QStringLiteral("openScheduled"); };
        cb.onCommand = [this](const QString& c) { log_ << QStringLiteral("command:") + c; };
        cb.onSticker = [this](const im::Sticker& s) { log_ << QStringLiteral("sticker:") + s.key(); };
        return cb;
    }

    // Builds, shows and focuses a composer, replacing the previous one. A reference from an
    // earlier make() dangles after the next call. The old composer is destroyed only once the new
    // one is constructed, so both share the window for a moment.
    Composer& make(ComposerArgs args = {}, std::optional<ComposerCallbacks> cb = std::nullopt)
    {
        ComposerDeps deps;
        // These hooks read the rig's fields at each call, so a test can change the clipboard, the
        // failure flag or the clock after the composer exists.
        deps.clipboardFiles = [this] { return filesOf(this); };
        deps.clipboardImage = [this] { return imageOf(this); };
        deps.recorder = [this] { return std::make_unique<FakeRecorder>(script_); };
        deps.clock = [this] { return now_; };
        composer_ = std::make_unique<Composer>(cb ? *cb : callbacks(), std::move(args), &window_, deps);
        composer_->setGeometry(0, 200, 820, 400);
        window_.show();
        composer_->show();
        // A widget gets keyboard focus only in the active window, and activation may take some
        // turns of the event loop, hence the wait. It is an EXPECT because the ASSERT macros
        // return without a value and cannot be used in a function that returns one.
        QApplication::setActiveWindow(&window_);
        EXPECT_TRUE(QTest::qWaitFor([&] { return composer_->field()->hasFocus(); }, 2000));
        return *composer_;
    }

    // Searches the whole tree below the composer and gives nullptr unless both name and type
    // match. Tests use that null to show that a bar or strip was not built at all, rather than
    // merely hidden.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return composer_->findChild<T*>(name);
    }
    // Sends the key straight to the text field, even when the focus is elsewhere or the field is
    // hidden.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(composer_->field(), Qt::Key(key), mods);
    }

    // Declared before composer_, so it is destroyed after it.
    QWidget window_;
    std::unique_ptr<Composer> composer_;
    QStringList log_;
    QStringList clipboardFiles_;
    QByteArray clipboardImage_;
    bool clipboardFails_ = false;
    std::shared_ptr<FakeRecorder::Script> script_;
    // Milliseconds. The clock moves only when a test adds to it, so recording lengths are exact:
    // adding 1500 makes a recording of one and a half seconds.
    qint64 now_ = 5'000'000;
};

} // namespace

TEST_F(ComposerRig, EnterSendsTextAndNeverABlankLine)
{
    Composer& c = make();
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("composer-send"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("tool-emoji"))->isVisible());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("composer-send"))->isEnabled());
    // Text of spaces only counts as empty for sending: the button stays disabled and Return is
    // swallowed, so the three spaces are neither sent nor followed by a newline.
    QTest::keyClicks(c.field(), QStringLiteral("   "));
    press(Qt::Key_Return);
    EXPECT_TRUE(log_.isEmpty());
    EXPECT_EQ(c.text(), QStringLiteral("   ")); // no line break either
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("composer-send"))->isEnabled());

    c.setText(QStringLiteral("hi"));
    // Return with Shift and Return with Meta each add one newline, so "hi" becomes "hi\n\n" before
    // "there" is typed. This also relies on setText() leaving the cursor at the end.
    press(Qt::Key_Return, Qt::ShiftModifier);
    press(Qt::Key_Return, Qt::MetaModifier); // the control key here
    QTest::keyClicks(c.field(), QStringLiteral("there"));
    EXPECT_EQ(c.text(), QStringLiteral("hi\n\nthere"));
    press(Qt::Key_Return, Qt::ControlModifier); // the command key: left to the field
    EXPECT_TRUE(log_.isEmpty());
    // The keypad's Enter has its own key code and carries KeypadModifier, so a test for "no
    // modifiers at all" in the field would miss it. It has to send like the plain Return.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(log_.size(), 1);
    EXPECT_TRUE(log_.last().startsWith(QStringLiteral("send:hi\n\nthere")));

    auto* send = find<QPushButton>(QStringLiteral("composer-send"));
    // The send above did not clear the field, because the rig's callback only logs. The text is
    // therefore still there, the button is enabled, and a click sends a second time.
    ASSERT_TRUE(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(log_.size(), 2);
}

// While an input method composes (choosing characters), Enter belongs to it.
TEST_F(ComposerRig, EnterDuringAnInputMethodCompositionDoesNotSend)
{
    Composer& c = make();
    // A preedit string without a commit string leaves "ni" pending: shown in the field but not yet
    // part of its text.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(c.field(), &preedit);
    ASSERT_TRUE(c.field()->composing());
    press(Qt::Key_Return);
    EXPECT_TRUE(log_.isEmpty());

    // The default event has an empty preedit, so this one event both ends the composition and
    // inserts the committed character. The next Return is then an ordinary one and sends.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(c.field(), &commit);
    EXPECT_FALSE(c.field()->composing());
    EXPECT_TRUE(c.text().endsWith(QStringLiteral("你")));
    press(Qt::Key_Return);
    ASSERT_EQ(log_.size(), 1);
    EXPECT_TRUE(log_.first().endsWith(QStringLiteral("你")));
}

TEST_F(ComposerRig, EscapeAndUpFollowTheMode)
{
    ComposerArgs args;
    args.myUserID = QStringLiteral("me");
    // Both modes are set on purpose: editing wins, so only the edit bar is built and Escape stops
    // the edit without touching the reply.
    args.editing = message("m2", "me", "typo here");
    args.replyingTo = message("m1", "amy", "hello there");
    Composer& c = make(args);
    ASSERT_NE(find(QStringLiteral("composer-edit-bar")), nullptr);
    EXPECT_EQ(find(QStringLiteral("composer-reply-bar")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("composer-bar-text"))->text(), QStringLiteral("typo here"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("composer-bar-text"))->isVisible());
    press(Qt::Key_Escape);
    EXPECT_EQ(log_, QStringList{QStringLiteral("stopEditing")});

    args.editing.reset();
    // With the edit gone, the same composer falls back to the reply that was hidden behind it.
    // Escape only reports the wish to cancel, so the reply bar is still there for the click on its
    // quote.
    c.update(args);
    ASSERT_NE(find(QStringLiteral("composer-reply-bar")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("composer-bar-title"))->text(), QStringLiteral("Amy"));
    press(Qt::Key_Escape);
    EXPECT_EQ(log_.last(), QStringLiteral("cancelReply"));
    QTest::mouseClick(find(QStringLiteral("composer-quote")), Qt::LeftButton);
    EXPECT_EQ(log_.last(), QStringLiteral("openQuoted"));

    args.replyingTo.reset();
    c.update(args);
    EXPECT_EQ(find(QStringLiteral("composer-reply-bar")), nullptr);
    log_.clear();
    press(Qt::Key_Escape);
    EXPECT_TRUE(log_.isEmpty());
    // Up asks to edit the last message only when the field is completely empty. A single space is
    // enough to keep the key in the field, although the same space would not count as text to
    // send.
    press(Qt::Key_Up);
    EXPECT_EQ(log_, QStringList{QStringLiteral("editLast")});
    c.setText(QStringLiteral(" "));
    press(Qt::Key_Up);
    EXPECT_EQ(log_.size(), 1);
}

// Tab leaves the field for the tools (no tab character is typed); Escape
// closes the innermost layer first: the emoji panel, then the reply, wherever
// in the composer the focus is.
TEST_F(ComposerRig, TabMovesOnAndEscapeClosesTheInnermostLayer)
{
    ComposerArgs args;
    args.myUserID = QStringLiteral("me");
    args.replyingTo = message("m1", "amy", "hello there");
    Composer& c = make(args);
    QTest::keyClicks(c.field(), QStringLiteral("hi"));
    press(Qt::Key_Tab);
    EXPECT_EQ(c.text(), QStringLiteral("hi"));
    // The next widget is not named, so the order of the tools may change. It only has to be
    // another widget inside the composer from which Shift+Tab leads back to the field.
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, c.field());
    EXPECT_TRUE(c.isAncestorOf(next)) << next->objectName().toStdString();
    QTest::keyClick(next, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(c.field()->hasFocus());

    QTest::mouseClick(find(QStringLiteral("tool-emoji")), Qt::LeftButton);
    ASSERT_TRUE(c.emojiOpen());
    EXPECT_TRUE(c.hasInnerLayer());
    QTest::keyClick(c.emojiPanel(), Qt::Key_Escape); // from inside the panel
    EXPECT_FALSE(c.emojiOpen());
    EXPECT_TRUE(log_.isEmpty()); // the reply stays
    QTest::mouseClick(find(QStringLiteral("tool-emoji")), Qt::LeftButton);
    press(Qt::Key_Escape); // from the field
    EXPECT_FALSE(c.emojiOpen());
    EXPECT_TRUE(log_.isEmpty());
    // Third Escape: the panel is already closed, so the key now reaches the reply. Had either of
    // the first two passed through, the log would hold more than this one entry.
    press(Qt::Key_Escape);
    EXPECT_EQ(log_, QStringList{QStringLiteral("cancelReply")});
    // The callback only logged, so the reply is removed here by hand before checking that no layer
    // is left.
    args.replyingTo.reset();
    c.update(args);
    EXPECT_FALSE(c.hasInnerLayer());
    EXPECT_FALSE(c.closeInnerLayer()); // nothing left: the key goes on to the page
}

// Every control of the composer, its tools included, is named for assistive tools.
TEST_F(ComposerRig, EveryControlHasAName)
{
    ComposerArgs args;
    args.myUserID = QStringLiteral("me");
    args.replyingTo = message("m1", "amy", "hello there");
    // Offers the optional "once" tool too, so that it is part of the check.
    args.onceOffered = true;
    Composer& c = make(args);
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // controls that have no name. The second walk runs with the emoji panel open, to take in its
    // controls.
    EXPECT_EQ(test::a11yUnnamedControls(&c), std::vector<std::string>());
    QTest::mouseClick(find(QStringLiteral("tool-emoji")), Qt::LeftButton);
    ASSERT_TRUE(c.emojiOpen());
    EXPECT_EQ(test::a11yUnnamedControls(&c), std::vector<std::string>());
}

TEST_F(ComposerRig, PasteTakesFilesThenAPictureThenText)
{
    Composer& c = make();
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    c.setText(QStringLiteral("ab"));
    // Files, a picture and text are on offer at the same time, so the single log entry proves the
    // order of preference: files win, the picture is not reported as well, and the field keeps
    // "ab".
    clipboardFiles_ = {QStringLiteral("/tmp/a.png"), QStringLiteral("/tmp/b.pdf")};
    clipboardImage_ = "PNG";
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.isEmpty(); }, 2000));
    EXPECT_EQ(log_, QStringList{QStringLiteral("files:/tmp/a.png,/tmp/b.pdf")});
    EXPECT_EQ(c.text(), QStringLiteral("ab"));

    clipboardFiles_.clear();
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log_.size() == 2; }, 2000));
    EXPECT_EQ(log_.last(), QStringLiteral("image:PNG"));

    // Failing host requests count as empty: the text goes in at the selection.
    clipboardFails_ = true;
    // The cursor goes between "a" and "b" with nothing selected, so pasting "clip" gives "aclipb".
    // The fake picture is still set, so only the failing request keeps it from being pasted again.
    QTextCursor cursor = c.field()->textCursor();
    cursor.setPosition(1);
    c.field()->setTextCursor(cursor);
    press(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.text() == QStringLiteral("aclipb"); }, 2000));
    EXPECT_EQ(log_.size(), 2);
}

TEST_F(ComposerRig, TypedAtAsksForAMention)
{
    Composer& c = make();
    QTest::keyClicks(c.field(), QStringLiteral("hi @"));
    EXPECT_EQ(log_, QStringList{QStringLiteral("mention")});
    // An "@" inserted by the program does not ask for a mention, nor does typing a letter right
    // after it. The request comes from the typed key, not from finding "@" before the cursor.
    c.insert(QStringLiteral(" x@"));
    QTest::keyClicks(c.field(), QStringLiteral("a"));
    EXPECT_EQ(log_.size(), 1);
}

TEST_F(ComposerRig, BotCommandsListPickAndDismiss)
{
    ComposerArgs args;
    args.botCommands = {{QStringLiteral("start"), QStringLiteral("Begin")},
                        {QStringLiteral("help"), QStringLiteral("Help")},
                        {QStringLiteral("settings"), QStringLiteral("Settings")}};
    Composer& c = make(args);
    // A lone slash matches all the commands and highlights the first. The highlight wraps at both
    // ends: Up goes from 0 to 2 and Down from 2 back to 0.
    QTest::keyClicks(c.field(), QStringLiteral("/"));
    ASSERT_EQ(c.shownCommands().size(), 3);
    press(Qt::Key_Up); // from the first to the last
    EXPECT_EQ(c.highlightedCommand(), 2);
    press(Qt::Key_Down);
    EXPECT_EQ(c.highlightedCommand(), 0);
    // While the list is open, Return picks the highlighted command instead of sending the text.
    // The slash is added to the stored name "start", and the field is emptied.
    press(Qt::Key_Return);
    EXPECT_EQ(log_, QStringList{QStringLiteral("command:/start")});
    EXPECT_EQ(c.text(), QString());

    // Matching is by prefix: "/s" keeps "start" and "settings". Escape hides the list but leaves
    // the text, and the next typed letter brings the list back, where "/se" leaves only
    // "settings".
    QTest::keyClicks(c.field(), QStringLiteral("/s"));
    ASSERT_EQ(c.shownCommands().size(), 2);
    press(Qt::Key_Escape);
    EXPECT_TRUE(c.shownCommands().isEmpty());
    EXPECT_EQ(c.text(), QStringLiteral("/s"));
    QTest::keyClicks(c.field(), QStringLiteral("e"));
    ASSERT_EQ(c.shownCommands().size(), 1);
    EXPECT_EQ(c.shownCommands().first().command, QStringLiteral("settings"));

    // The commands button opens the full list; text that is no command closes it.
    c.setText(QString());
    QTest::mouseClick(find(QStringLiteral("tool-commands")), Qt::LeftButton);
    EXPECT_EQ(c.shownCommands().size(), 3);
    QTest::keyClicks(c.field(), QStringLiteral("x"));
    EXPECT_TRUE(c.shownCommands().isEmpty());
}

TEST_F(ComposerRig, ToolsFollowTheOffersAndTheLayout)
{
    ComposerArgs args;
    Composer& c = make(args);
    EXPECT_EQ(c.barTools(), defaultBarTools());
    // The "once" tool has to be offered through the arguments, and the defaults do not offer it.
    EXPECT_FALSE(c.moreTools().contains(QStringLiteral("once")));
    QTest::mouseClick(find(QStringLiteral("tool-media")), Qt::LeftButton);
    QTest::mouseClick(find(QStringLiteral("tool-screenshot")), Qt::LeftButton);
    QTest::mouseClick(find(QStringLiteral("tool-translate")), Qt::LeftButton);
    EXPECT_EQ(log_, (QStringList{QStringLiteral("attach:media"), QStringLiteral("screenshot"), QStringLiteral("draft")}));

    // Scheduling: the typed text, else the chat's list, else a hint.
    c.setText(QStringLiteral("later"));
    QCoreApplication::processEvents();
    c.runTool(QStringLiteral("schedule"));
    EXPECT_EQ(log_.last(), QStringLiteral("schedule"));
    c.setText(QString());
    // With an empty field, the count of scheduled messages decides: 2 makes the same tool open the
    // list instead of scheduling.
    args.scheduledCount = 2;
    c.update(args);
    c.runTool(QStringLiteral("schedule"));
    EXPECT_EQ(log_.last(), QStringLiteral("openScheduled"));
    ComposerCallbacks noSchedule = callbacks();
    noSchedule.onSchedule = nullptr;
    // This replaces the composer, so c must not be used from here on. Without a schedule callback,
    // the tool is left out of the bar altogether.
    Composer& bare = make(ComposerArgs{}, noSchedule);
    EXPECT_FALSE(bare.barTools().contains(QStringLiteral("schedule")));

    // While editing: no voice, translate or schedule, in the bar or the more menu.
    args.editing = message("m1", "me", "x");
    args.onceOffered = true;
    Composer& editing = make(args);
    EXPECT_EQ(editing.barTools(), (QStringList{QStringLiteral("emoji"), QStringLiteral("media"), QStringLiteral("file"),
                                               QStringLiteral("screenshot")}));
    EXPECT_EQ(editing.moreTools().last(), QStringLiteral("once"));
    // Moving "voice" to the more list must not bring it back: the filter for editing applies to
    // both lists. The existing composer picks up the new layout without an update().
    desktopToolbar().set(ToolbarLayout::defaults().moveTo(QStringLiteral("voice"), true));
    EXPECT_FALSE(editing.moreTools().contains(QStringLiteral("voice")));

    QMenu* more = editing.openMore();
    QStringList entries;
    // Separators are written as "|", so a single comparison checks the entries, their order and
    // the divider before the customise entry.
    for (QAction* a : more->actions())
        entries << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
    EXPECT_EQ(entries, (QStringList{"more-camera", "more-location", "more-contact", "more-article", "more-favorite",
                                    "more-once", "|", "more-customize"}));
    more->actions().first()->trigger();
    EXPECT_EQ(log_.last(), QStringLiteral("attach:camera"));
    more->close();

    // A more list without offered tools holds only the customise entry.
    QStringList all = toolIds();
    // With every tool ID in the bar, normalize() has none left for the more list. The size of 1
    // below shows that the separator goes too, not only the tools.
    desktopToolbar().set(ToolbarLayout::normalize(QJsonObject{{"bar", QJsonArray::fromStringList(all)}}));
    QMenu* only = editing.openMore();
    ASSERT_EQ(only->actions().size(), 1);
    EXPECT_EQ(only->actions().first()->objectName(), QStringLiteral("more-customize"));
    only->close();
}

TEST_F(ComposerRig, ScheduleWithNothingToOpenSaysSo)
{
    ComposerCallbacks cb = callbacks();
    cb.onSchedule = nullptr;
    cb.onOpenChannelScheduled = nullptr;
    ComposerArgs args;
    // The count starts at 1 and drops to 0 through update(), so when the tool runs there is
    // neither text to schedule nor a list to open. Only the hint remains.
    args.scheduledCount = 1;
    Composer& c = make(args, cb);
    args.scheduledCount = 0;
    c.update(args);
    c.runTool(QStringLiteral("schedule"));
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_EQ(ui::currentToast()->text(), t(QStringLiteral("composer.desk.scheduleNeedText")));
}

TEST_F(ComposerRig, DisabledComposerShowsOnlyTheReason)
{
    ComposerArgs args;
    args.disabledReason = QStringLiteral("You can't post here");
    // Built by hand because make() waits for the field to get the focus, which cannot happen while
    // the field is hidden.
    composer_ = nullptr;
    ComposerDeps deps;
    deps.recorder = [this] { return std::make_unique<FakeRecorder>(script_); };
    composer_ = std::make_unique<Composer>(callbacks(), args, &window_, deps);
    window_.show();
    auto* reason = find<QLabel>(QStringLiteral("composer-disabled"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), QStringLiteral("You can't post here"));
    EXPECT_EQ(reason->height(), 52);
    EXPECT_FALSE(composer_->field()->isVisible());
    EXPECT_FALSE(find(QStringLiteral("desktop-toolbar"))->isVisible());
    QTest::keyClick(composer_->field(), Qt::Key_Return);
    EXPECT_TRUE(log_.isEmpty());
}

TEST_F(ComposerRig, RecordingRowSendsCancelsAndWarns)
{
    Composer& c = make();
    // Text typed before the recording has to survive it: it is hidden along with the field and is
    // back unchanged after the voice note is sent.
    c.setText(QStringLiteral("draft"));
    QTest::mouseClick(find(QStringLiteral("tool-voice")), Qt::LeftButton);
    auto* row = find(QStringLiteral("composer-recording"));
    // The recorder starts asynchronously, so the row appears some time after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible(); }, 2000));
    EXPECT_FALSE(c.field()->isVisible());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("composer-send"))->isEnabled());
    EXPECT_EQ(find<QLabel>(QStringLiteral("composer-recording-time"))->text(), QStringLiteral("0:00"));
    // The running time drops the fraction while the finished note rounds: 1500 ms shows as "0:01"
    // but is sent as 2 seconds. tick() is called directly, so the label is redrawn without waiting
    // for a timer.
    now_ += 1500;
    c.recording().tick();
    EXPECT_EQ(find<QLabel>(QStringLiteral("composer-recording-time"))->text(), QStringLiteral("0:01"));
    QTest::mouseClick(find(QStringLiteral("composer-recording-send")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.isEmpty(); }, 2000));
    EXPECT_EQ(log_, QStringList{QStringLiteral("voice:2")});
    EXPECT_TRUE(c.field()->isVisible());
    EXPECT_EQ(c.text(), QStringLiteral("draft"));
    // The rig's send callback leaves the recorded file alone, so the test deletes it. A cancelled
    // recording must remove its own file, as checked below.
    QFile::remove(script_->path);

    // Escape cancels a running recording; a short one is refused with a toast.
    c.runTool(QStringLiteral("voice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible(); }, 2000));
    QTest::keyClick(row, Qt::Key_Escape);
    EXPECT_FALSE(c.recording().recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(script_->path); }, 2000));
    c.runTool(QStringLiteral("voice"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isVisible(); }, 2000));
    // 900 ms is too short to send: the toast appears and the log stays at the one note sent
    // earlier.
    now_ += 900;
    QTest::mouseClick(find(QStringLiteral("composer-recording-send")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui::currentToast() != nullptr; }, 2000));
    EXPECT_EQ(ui::currentToast()->text(), t(QStringLiteral("chat.talkTooShort")));
    EXPECT_EQ(log_.size(), 1);

    // No encoder: a toast, and nothing recorded.
    script_->result = RecordStart::noEncoder;
    c.runTool(QStringLiteral("voice"));
    // The toast from the short recording may still be showing, so the wait compares the text
    // rather than checking that some toast exists.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ui::currentToast() && ui::currentToast()->text() == t(QStringLiteral("app.chat.composer.voiceUnsupported")); },
        2000));
    EXPECT_FALSE(row->isVisible());
}

TEST_F(ComposerRig, StickerSuggestionsShowForShortTextsOnly)
{
    ComposerArgs args;
    args.mascot = QStringLiteral("vaz");
    Composer& c = make(args);
    QTest::keyClicks(c.field(), QStringLiteral("hug"));
    // The expected stickers come from the same lookup the app uses, so a change to the catalogue
    // does not break the test as long as "hug" still matches something.
    const QList<im::Sticker> expected = im::stickerSuggestions(QStringLiteral("hug"), QStringLiteral("vaz"));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(c.suggestions(), expected);
    auto* strip = find<ui::message::StickerSuggestBar>(QStringLiteral("sticker-suggest"));
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->tiles().first()->sticker().mascot, QStringLiteral("vaz"));
    // Picking a tile sends that sticker and empties the field, which in turn clears the
    // suggestions. The word typed again below therefore starts from an empty field.
    QTest::mouseClick(strip->tiles().first(), Qt::LeftButton);
    EXPECT_EQ(log_, QStringList{QStringLiteral("sticker:") + expected.first().key()});
    EXPECT_EQ(c.text(), QString());
    EXPECT_TRUE(c.suggestions().isEmpty());

    // Not while replying, and not at all without the sticker callback.
    args.replyingTo = message("m1", "amy", "hi");
    c.update(args);
    QTest::keyClicks(c.field(), QStringLiteral("hug"));
    // During a reply the matches are still computed and only the strip is left out. Without the
    // sticker callback, the list itself stays empty.
    EXPECT_FALSE(c.suggestions().isEmpty());
    EXPECT_EQ(find(QStringLiteral("sticker-suggest")), nullptr);
    ComposerCallbacks noStickers = callbacks();
    noStickers.onSticker = nullptr;
    Composer& plain = make(ComposerArgs{}, noStickers);
    QTest::keyClicks(plain.field(), QStringLiteral("hug"));
    EXPECT_TRUE(plain.suggestions().isEmpty());
}

// The page answers a bar's close button by rebuilding the composer at once:
// the button that was clicked goes away safely.
TEST_F(ComposerRig, ClosingTheReplyBarRebuildsWithinTheClick)
{
    ComposerArgs args;
    args.replyingTo = message("m1", "amy", "hello");
    ComposerCallbacks cb = callbacks();
    cb.onCancelReply = [this] {
        log_ << QStringLiteral("cancelReply");
        composer_->update(ComposerArgs{});
    };
    Composer& c = make(args, cb);
    auto* close = find(QStringLiteral("composer-bar-close"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // deleteLater() needs a pass of the event loop, which the test does not reach by itself. This
    // carries out all pending deletions now, so a crash over the clicked button would show here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log_, QStringList{QStringLiteral("cancelReply")});
    EXPECT_EQ(find(QStringLiteral("composer-reply-bar")), nullptr);
    EXPECT_FALSE(c.args().replyingTo.has_value());
}

TEST_F(ComposerRig, SendButtonOffersSchedulingWithText)
{
    Composer& c = make();
    // Looks the menu up afresh at each call, since a popup is a top-level window and not found
    // below the composer. The cast on the last line gives both returns the type QMenu*, as the
    // lambda's deduced return type requires.
    auto menuOpen = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("schedule-menu") && w->isVisible())
                return qobject_cast<QMenu*>(w);
        return static_cast<QMenu*>(nullptr);
    };
    QTest::keyClicks(c.field(), QStringLiteral("see you at 9"));
    auto* send = find<QPushButton>(QStringLiteral("composer-send"));
    QTest::mouseClick(send, Qt::RightButton);
    QMenu* menu = menuOpen();
    ASSERT_NE(menu, nullptr);
    menu->actions().first()->trigger();
    EXPECT_EQ(log_, QStringList{QStringLiteral("schedule")});
    menu->close();

    // A long press opens the same menu, and its release sends nothing.
    QTest::mousePress(send, Qt::LeftButton);
    // Nothing but this wait lets time pass, so the deadline has to be longer than the hold that
    // counts as a long press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuOpen() != nullptr; }, 3000));
    QTest::mouseRelease(send, Qt::LeftButton);
    EXPECT_EQ(log_.size(), 1);
    menuOpen()->close();
    // Only the release that ended the long press is ignored. A normal click afterwards sends
    // again.
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_EQ(log_.last(), QStringLiteral("send:see you at 9"));

    // Without text Send has no menu.
    c.setText(QString());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("composer-send"))->contextMenuPolicy(), Qt::PreventContextMenu);
}

// The context menu's Paste keeps its place and label but pastes as Ctrl+V does.
TEST_F(ComposerRig, ContextMenuPasteRunsTheComposerPaste)
{
    Composer& c = make();
    // Files and text are both available: the text field's own paste would insert "text too", while
    // the composer's paste prefers the files and leaves the field empty.
    clipboardFiles_ = {QStringLiteral("/tmp/report.pdf")};
    QGuiApplication::clipboard()->setText(QStringLiteral("text too"));
    QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(10, 10), c.field()->mapToGlobal(QPoint(10, 10)));
    // The text field is a scroll area, which receives mouse and context-menu events through its
    // viewport, so the event is sent there.
    QApplication::sendEvent(c.field()->viewport(), &open);
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
            menu = m;
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("edit-paste"))
            paste = a;
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log_.isEmpty(); }, 2000));
    EXPECT_EQ(log_, QStringList{QStringLiteral("files:/tmp/report.pdf")});
    EXPECT_EQ(c.text(), QString());
}
