/*
 * Renders the message composer in its main states, and the toolbar dialog, for the gallery. Each
 * block in composerPages takes fresh arguments from base(), builds a window through shot(), puts
 * the composer into one state, saves it and deletes the window. Callbacks do nothing and the
 * recorder is a fake, so no message or sound leaves the gallery. The desktop toolbar layout is
 * shared state outside the windows, so it is reset before the first shot and after the block that
 * changes it.
 */
#include "tests/ui/gallery_composer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/composer/composer.h"
#include "src/ui/composer/desktop_toolbar.h"
#include "src/ui/composer/desktop_toolbar_dialog.h"
#include "src/ui/composer/emoji_panel.h"
#include "src/ui/message/sticker_views.h"
#include "tests/ui_chat/composer_fakes.h"

namespace kesh::gallery {

using namespace ui::composer;

namespace {

// Names and text are read as UTF-8 because the samples hold Chinese and emoji; the ids are plain
// Latin-1.
openim::Message sample(const char* id, const char* sender, const char* nick, const char* text)
{
    openim::Message m;
    m.clientMsgID = QString::fromLatin1(id);
    m.sendID = QString::fromLatin1(sender);
    m.senderNickname = QString::fromUtf8(nick);
    m.contentType = 101;
    openim::TextElem elem;
    elem.content = QString::fromUtf8(text);
    m.textElem = elem;
    return m;
}

// Fills the callbacks with empty functions, so that a composer which checks whether one is set
// finds it there, while a click leads nowhere.
ComposerCallbacks allCallbacks()
{
    ComposerCallbacks cb;
    cb.onSendText = [] {};
    cb.onSendVoice = [](const VoiceNote&) {};
    cb.onAttach = [](const QString&) {};
    cb.onCall = [](const QString&) {};
    cb.onCancelReply = [] {};
    cb.onOpenQuoted = [] {};
    cb.onStopEditing = [] {};
    cb.onEditLast = [] {};
    cb.onScreenshot = [] {};
    cb.onToggleDraft = [] {};
    cb.onSchedule = [] {};
    cb.onOpenScheduled = [] {};
    cb.onCommand = [](const QString&) {};
    cb.onSticker = [](const im::Sticker&) {};
    return cb;
}

// The caller deletes window; composer is its child, so the pointer must not be used after that.
struct Shot {
    QWidget* window;
    Composer* composer;
};

// A window with the chat's background above the composer, as the page shows it.
Shot shot(Brightness b, ComposerArgs args, int height, std::shared_ptr<test::FakeRecorder::Script> script = {},
          qint64* clock = nullptr)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    setBrightness(win, b);
    win->resize(820, height);
    auto* v = new QVBoxLayout(win);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* chat = new QWidget(win);
    chat->setAutoFillBackground(true);
    QPalette pal = chat->palette();
    pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
    chat->setPalette(pal);
    // The stretch of 1 gives the chat area the height the composer does not need, which keeps the
    // composer at the bottom as it grows.
    v->addWidget(chat, 1);
    ComposerDeps deps;
    // Recorders made by the factory share one script. A block that passes its own can keep hold of
    // it; the others get a fresh one here.
    if (!script)
        script = std::make_shared<test::FakeRecorder::Script>();
    deps.recorder = [script] { return std::make_unique<test::FakeRecorder>(script); };
    // Reads the caller's variable at each call, so changing it moves time for the composer. The
    // variable must outlive the window.
    if (clock)
        deps.clock = [clock] { return *clock; };
    auto* composer = new Composer(allCallbacks(), std::move(args), win, deps);
    v->addWidget(composer);
    win->show();
    return {win, composer};
}

// Runs several passes because handling one event can post others. It does not wait for timers that
// are not yet due.
void settleComposer()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

} // namespace

void composerPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save,
                   const std::function<void(QWidget*, QWidget*, const QString&)>& saveOver)
{
    resetDesktopToolbarForTesting();
    const QString me = QStringLiteral("u_me");
    // Builds new arguments on each call, so a change made by one block does not reach the next.
    // value() gives an empty id if the sticker list is shorter than the index.
    auto base = [&] {
        ComposerArgs a;
        a.myUserID = me;
        a.scheduledCount = 2;
        a.recentStickers = {{QStringLiteral("ruv"), im::stickerIds().value(0)},
                            {QStringLiteral("rariza"), im::stickerIds().value(4)},
                            {QStringLiteral("vaz"), im::stickerIds().value(9)}};
        return a;
    };

    {
        Shot s = shot(b, base(), 300);
        s.composer->setText(QStringLiteral("明天下午三点在会议室见，记得带上季度报告 📊"));
        save(s.window, QStringLiteral("composer"));
        delete s.window;
    }
    {
        ComposerArgs a = base();
        a.replyingTo = sample("m1", "u_amy", "林小雨", "周末一起去爬山吗？天气预报说是晴天 ☀️");
        Shot s = shot(b, a, 320);
        save(s.window, QStringLiteral("composer-reply"));
        delete s.window;
    }
    {
        ComposerArgs a = base();
        // The sender is the same id as myUserID, which makes this the user's own message.
        a.editing = sample("m2", "u_me", "", "我们九点出发");
        Shot s = shot(b, a, 320);
        s.composer->setText(QStringLiteral("我们八点半出发，别迟到"));
        save(s.window, QStringLiteral("composer-edit"));
        delete s.window;
    }
    {
        ComposerArgs a = base();
        a.disabledReason = QStringLiteral("你已被移出该群聊，无法发送消息");
        Shot s = shot(b, a, 160);
        save(s.window, QStringLiteral("composer-disabled"));
        delete s.window;
    }
    {
        ComposerArgs a = base();
        a.botCommands = {{QStringLiteral("start"), QStringLiteral("开始使用")},
                         {QStringLiteral("weather"), QStringLiteral("查询今天的天气")},
                         {QStringLiteral("help"), QStringLiteral("查看帮助")}};
        Shot s = shot(b, a, 420);
        s.composer->setText(QStringLiteral("/"));
        save(s.window, QStringLiteral("composer-commands"));
        delete s.window;
    }
    {
        auto script = std::make_shared<test::FakeRecorder::Script>();
        qint64 now = 1'000'000;
        Shot s = shot(b, base(), 300, script, &now);
        s.composer->runTool(QStringLiteral("voice"));
        // Recording starts through queued work, so events are run until it is on. The limit of 50
        // passes keeps a failed start from hanging the gallery.
        for (int i = 0; i < 50 && !s.composer->recording().recording(); ++i)
            QCoreApplication::processEvents();
        // Moves the fake clock from 1,000,000 to 1,007,400 and ticks by hand, so the elapsed time
        // in the shot is the same on each run.
        now += 7400;
        s.composer->recording().tick();
        save(s.window, QStringLiteral("composer-recording"));
        // Ends the recording and lets its events run before the window, and the composer in it,
        // are deleted.
        s.composer->recording().cancel();
        settleComposer();
        delete s.window;
    }
    {
        Shot s = shot(b, base(), 560);
        settleComposer(); // the field takes the focus first, as on screen
        s.composer->toggleEmoji();
        // Sticker tabs come first, so their count is the index of the first emoji tab. With three
        // sticker tabs that is tab 3, and the food tab is 3 + 4 = 7. Tabs 2 and 0 below are
        // sticker tabs.
        s.composer->emojiPanel()->selectTab(s.composer->emojiPanel()->stickerTabs());
        save(s.window, QStringLiteral("composer-emoji"));
        s.composer->emojiPanel()->selectTab(s.composer->emojiPanel()->stickerTabs() + 4);
        save(s.window, QStringLiteral("composer-emoji-food"));
        s.composer->emojiPanel()->selectTab(2);
        save(s.window, QStringLiteral("composer-stickers"));
        s.composer->emojiPanel()->selectTab(0);
        save(s.window, QStringLiteral("composer-stickers-recent"));
        delete s.window;
    }
    {
        Shot s = shot(b, base(), 760);
        // The layout is changed before the dialog is built, so the dialog opens on a toolbar that
        // differs from the defaults.
        desktopToolbar().set(ToolbarLayout::defaults().moveTo(QStringLiteral("translate"), true));
        auto* dialog = new ToolbarCustomizeDialog(s.window);
        dialog->show();
        settleComposer();
        // Passes the window and the dialog separately, since the dialog has to be drawn over the
        // window. Deleting the window then takes the dialog with it.
        saveOver(s.window, dialog, QStringLiteral("toolbar-customize"));
        delete s.window;
        resetDesktopToolbarForTesting();
    }
}

} // namespace kesh::gallery
