/*
 * Draws the chat's sheets, live invitation cards and chat page in cramped windows and hands each
 * picture to the caller's save function under its own name. The sheets are painted together with
 * their window into one label, while the cards and pages are handed over as live windows. Each
 * widget is deleted right after its save, so the callback must be done with it when it returns.
 * The picker sources, the language and the preferences instance are shared by the whole process,
 * so each pass that changes one of them sets it again before it ends.
 */
#include "tests/ui_chat_page/fit_gallery.h"

#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/theme/build_theme.h"
#include "src/ui/viewer/live_widgets.h"
#include "src/ui/pick/mention_sheet.h"
#include "src/ui/pick/pickers.h"
#include "tests/ui/gallery_settle.h"
#include "tests/ui_chat/gallery_parts.h"
#include "tests/ui_chat_page/chat_page_samples.h"
#include "tests/ui_chat_page/live_card_samples.h"

namespace kesh::test {

namespace {

using namespace kesh::ui;

// The window as it shows with the sheet open: only what lies inside the
// window is drawn, so a sheet that runs past its bottom edge shows cut.
QWidget* openSheetShot(QWidget* window, QWidget* sheet)
{
    // Settled first, because the sizes and positions read below must be the final ones.
    settleGallery();
    // The label has no parent, so the caller owns it and must delete it.
    auto* shot = new QLabel;
    // Two pixels per logical unit: a window of 520 x 480 gives an image of 1040 x 960, while the
    // painter still works in 520 x 480.
    QPixmap out(window->size() * 2);
    out.setDevicePixelRatio(2);
    out.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is used below; a pixmap should not be
        // copied while it is still being painted on.
        QPainter p(&out);
        window->render(&p);
        // Alpha 90 of 255 darkens the window by about a third, which stands for the dimming behind
        // an open sheet.
        p.fillRect(QRect(QPoint(0, 0), window->size()), QColor(0, 0, 0, 90));
        // Both geometries are in screen coordinates, so their difference is the sheet's place in
        // the window: a window at y 30 and a sheet at y 200 put it at 170. What falls below the
        // pixmap is clipped. DrawChildren alone does not force the sheet's own background in, so
        // the dimmed window can show where its children paint nothing.
        sheet->render(&p, sheet->geometry().topLeft() - window->geometry().topLeft(), QRegion(),
                      QWidget::DrawChildren);
    }
    shot->setPixmap(out);
    shot->resize(window->size());
    return shot;
}

// Has nothing to wait for and so finishes within the call. The names mix Chinese, Latin,
// Vietnamese and Thai writing, so the rows show fonts of different heights.
QCoro::Task<QList<openim::GroupMembersInfo>> fitGalleryMembers(QString)
{
    const QStringList names{QStringLiteral("陈艾米"), QStringLiteral("Bruno"), QStringLiteral("韩梅梅"),
                            QStringLiteral("李雷"), QStringLiteral("Nguyễn Văn An"), QStringLiteral("สมชาย"),
                            QStringLiteral("王小明"), QStringLiteral("Sara"), QStringLiteral("周杰"),
                            QStringLiteral("田中"), QStringLiteral("Kim"), QStringLiteral("刘洋")};
    QList<openim::GroupMembersInfo> out;
    for (int i = 0; i < names.size(); ++i) {
        openim::GroupMembersInfo m;
        m.userID = QStringLiteral("m%1").arg(i);
        m.nickname = names[i];
        out << m;
    }
    co_return out;
}

QCoro::Task<QList<openim::GroupMembersInfo>> fitGalleryNoSearch(QString, QString) { co_return {}; }

QList<openim::ConversationInfo> fitGalleryChats()
{
    QList<openim::ConversationInfo> out;
    const QStringList names{QStringLiteral("周末徒步小分队"), QStringLiteral("Bruno"), QStringLiteral("家人"),
                            QStringLiteral("城市骑行日报"), QStringLiteral("韩梅梅"), QStringLiteral("设计评审"),
                            QStringLiteral("Sara"), QStringLiteral("读书会")};
    for (int i = 0; i < names.size(); ++i) {
        openim::ConversationInfo c;
        c.conversationID = QStringLiteral("si_gallery_%1").arg(i);
        c.userID = QStringLiteral("g%1").arg(i);
        c.showName = names[i];
        out << c;
    }
    return out;
}

// Both sheets share one window: the first sees it shrink, the second opens when it is already
// short, so their order matters.
void shortWindowSheets(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // The member sheet opened in a tall window that then shrinks to a short one.
    QWidget* win = chatBackdrop(b, QStringLiteral("周末徒步小分队"), QSize(520, 800));
    pick::MentionSources members;
    members.selfID = QStringLiteral("me");
    members.members = fitGalleryMembers;
    members.search = fitGalleryNoSearch;
    auto* mentions = new pick::MentionSheet(win, QStringLiteral("trip"), true, members);
    mentions->open();
    // The sheet has to be laid out at height 800 before the resize; without this step the picture
    // would not show that it follows a shrinking window.
    settleGallery();
    win->resize(520, 480);
    QWidget* shot = openSheetShot(win, mentions);
    save(shot, QStringLiteral("chat-mention-sheet-short"));
    delete shot;
    delete mentions;

    // The forward picker with its switch row opened in the short window.
    pick::PickerSources sources;
    sources.conversations = fitGalleryChats;
    // The sources are global to the pickers, so they are set before the picker is built and
    // emptied only after it is deleted.
    pick::setPickerSources(std::move(sources));
    // The options carry only a pointer to this value, so it must outlive the picker, which is
    // deleted before the function returns.
    Observable<bool> showAuthor(true);
    pick::PickConversationOptions options;
    options.showAuthor = &showAuthor;
    pick::PickerSheet* picker = pick::conversationPickerSheet(win, options);
    picker->open();
    shot = openSheetShot(win, picker);
    save(shot, QStringLiteral("chat-forward-picker-short"));
    delete shot;
    delete picker;
    pick::setPickerSources({});
    delete win;
}

void narrowLiveCards(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // Language choices go to a throw-away store.
    QTemporaryDir dir;
    // The instance is a pointer to a local object and has to be taken back before the function
    // returns. The directory is declared first so that it is removed after the preferences are
    // gone.
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    Preferences::setInstanceForTesting(&prefs);
    LiveFitChat chat;
    // The shares must be loaded before a card is built, since the cards take their state from this
    // store.
    QCoro::waitFor(chat.shares->refresh());
    constexpr int kCardWidth = 220;
    for (const char* code : {"en", "th", "vi"}) {
        // The language is set before the widgets are built, so that their texts and measured
        // heights belong to it from the start.
        QCoro::waitFor(setLang(QString::fromLatin1(code)));
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        setBrightness(win, b);
        win->setAutoFillBackground(true);
        QPalette pal = win->palette();
        pal.setColor(QPalette::Window, Tg::of(b).chatBackground);
        win->setPalette(pal);
        auto* column = new QVBoxLayout(win);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        for (const int at : chat.cards) {
            // The card gets a bare pointer to the shares, which chat owns; the window and its
            // cards are deleted in each round, well before chat goes.
            auto* card = new viewer::LiveInviteCard(chat.messages[at], QStringLiteral("u_me"), chat.shares.get(),
                                                  chat.messages, QStringLiteral("Benjamin Li"), {}, {}, win);
            // As the timeline gives it: the width and the height asked for that width.
            card->setFixedSize(kCardWidth, card->placedHeight(kCardWidth));
            column->addWidget(card);
        }
        // The layout has margins of 16 on both sides, so 220 + 32 = 252 leaves a card exactly its
        // 220.
        win->resize(kCardWidth + 32, column->totalSizeHint().height());
        win->show();
        save(win, QStringLiteral("live-card-narrow-") + QString::fromLatin1(code));
        delete win;
    }
    // The other pages show the built-in language, which the program starts in.
    QCoro::waitFor(setLang(QStringLiteral("zh-CN")));
    // Taken out after the language is set back, so that this last choice also goes to the
    // throw-away store and not to the real one.
    Preferences::setInstanceForTesting(nullptr);
}

// The chat page in the smallest window, with a long name, in the long languages.
void narrowChatPages(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    Preferences::setInstanceForTesting(&prefs);
    for (const char* code : {"en", "th", "vi"}) {
        QCoro::waitFor(setLang(QString::fromLatin1(code)));
        QWidget* win = fitChatWindow(b, QSize(380, 520));
        settleGallery();
        // Pending changes of the page are brought in before the picture is taken. A window without
        // a chat page is saved as it is.
        if (auto* page = win->findChild<chat::ChatPage*>())
            page->state().flush();
        save(win, QStringLiteral("chat-page-smallest-") + QString::fromLatin1(code));
        delete win;
    }
    QCoro::waitFor(setLang(QStringLiteral("zh-CN")));
    Preferences::setInstanceForTesting(nullptr);
}

} // namespace

// The sheet pass sets no language and draws in the one it finds; the two passes after it both end
// in zh-CN.
void fitGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    shortWindowSheets(b, save);
    narrowLiveCards(b, save);
    narrowChatPages(b, save);
}

} // namespace kesh::test
