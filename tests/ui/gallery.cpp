// Renders every shared view in light and dark to PNG files for a person to look at.
//   kesh-gallery [output folder]   (default: ./gallery)
#include <QApplication>
#include "tests/ui/gallery_settle.h"
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "src/app_paths.h"
#include "src/i18n/i18n.h"
#include "src/theme/build_theme.h"
#include "src/util/util_text.h"
#include "src/ui/app/app_font.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/us/couple_heart.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/hscroll_strip.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/presence_text.h"
#include "src/ui/widgets/split.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/uid_text.h"
#include "tests/ui/gallery_auth.h"
#include "tests/ui_auth/area_code_gallery.h"
#include "tests/ui_calls/calls_gallery.h"
#include "tests/ui_calls/gcalls_gallery.h"
#include "tests/ui_notes/notes_gallery.h"
#include "tests/ui_home/gallery_home.h"
#include "tests/ui_contacts/gallery_contacts.h"
#include "tests/ui_moments/gallery_moments.h"
#include "tests/ui_feed/gallery_square.h"
#include "tests/ui_groups/gallery_groups.h"
#include "tests/ui_stories/gallery_stories.h"
#include "tests/ui/gallery_message.h"
#include "tests/ui_chat_rows/gallery_rows.h"
#include "tests/ui_chat_tr/gallery_tr.h"
#include "tests/ui_chat_once/gallery_once.h"
#include "tests/ui_chat_channel/gallery_channel.h"
#include "tests/ui_chat_channel/chips_gallery.h"
#include "tests/ui/gallery_chat_edit.h"
#include "tests/ui/gallery_send.h"
#include "tests/ui_chat_bars/bars_gallery.h"
#include "tests/ui_chat/gallery_parts.h"
#include "tests/ui_scan/gallery_scan.h"
#include "tests/ui_chat/live_gallery.h"
#include "tests/ui_chat_stack/camera_gallery.h"
#include "tests/ui_msg_pages/msg_pages_gallery.h"
#include "tests/ui_chat_bots/bot_chat_gallery.h"
#include "tests/ui_chat_menu/gallery_menu.h"
#include "tests/ui/gallery_media.h"
#include "tests/ui/gallery_composer.h"
#include "tests/ui_chat_page/fit_gallery.h"
#include "tests/ui_me/gallery_me.h"

using namespace kesh;
using namespace kesh::ui;

namespace {

// Output folder shared by save() and saveOver(). main sets it and creates the folder before the
// first page is drawn.
QString g_out;

// Writes the widget to a file named after the page and brightness, for example
// "gallery/bars-dark.png". The brightness only picks the suffix here; the widget must already
// carry the matching theme. A page name used twice for one brightness overwrites the earlier
// picture.
void save(QWidget* w, const QString& name, Brightness b)
{
    // Has to come before the grab, which captures the widget exactly as it stands at that moment.
    kesh::test::settleGallery();
    const QString file = QStringLiteral("%1/%2-%3.png").arg(g_out, name, b == Brightness::Dark ? "dark" : "light");
    w->grab().save(file);
    qInfo().noquote() << file;
}

// A dialog as it looks over its window: the window under a dim scrim, the dialog on top.
void saveOver(QWidget* window, QWidget* dialog, const QString& name, Brightness b)
{
    kesh::test::settleGallery();
    // The image is sized in device pixels but painted in logical ones. At a ratio of 2, a 520 x
    // 360 window needs a 1040 x 720 image, and setting the ratio on it keeps the coordinates below
    // in window units.
    const qreal dpr = window->devicePixelRatioF();
    QImage out(window->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    window->render(&out);
    QPainter p(&out);
    // Drawn after the window and before the dialog, so it dims only what lies behind. Alpha 90 of
    // 255 is about 35% black.
    p.fillRect(QRect(QPoint(0, 0), window->size()), QColor(0, 0, 0, 90));
    // Centres the dialog: one 320 wide in a 520 wide window starts at x = 100. A dialog larger
    // than the window would get a negative start and be cut off at the edges.
    const QPoint at((window->width() - dialog->width()) / 2, (window->height() - dialog->height()) / 2);
    // The flags leave out DrawWindowBackground, which render() would otherwise include, so the
    // dialog's window background is not forced over the scrim around its own painting.
    dialog->render(&p, at, QRegion(), QWidget::DrawChildren);
    // Painting on the image must be finished before it is saved.
    p.end();
    const QString file = QStringLiteral("%1/%2-%3.png").arg(g_out, name, b == Brightness::Dark ? "dark" : "light");
    out.save(file);
    qInfo().noquote() << file;
}

// Returns a hidden window without a parent, so the caller has to show it and delete it. The theme
// is applied before children are added, because the builders below read their colours from the
// window while they create their widgets.
QWidget* themedWindow(Brightness b, int w, int h)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(w, h);
    return win;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(12);
    l->setFont(f);
    // The colour is written into the style sheet as a fixed value, so the label keeps the theme it
    // was created under.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(tg(parent).textMuted.name()));
    return l;
}

// The context only supplies the colours and does not become the parent; the label is returned
// without one, and bars() passes it on to the strip.
QWidget* chip(const QString& text, QWidget* context)
{
    auto* l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPixelSize(14);
    l->setFont(f);
    const Tg& p = tg(context);
    l->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 6px 14px;")
                         .arg(p.fillRaised.name(), p.textPrimary.name()));
    return l;
}

// Draws section headers, avatars with names and presence lines, account numbers and a service
// account line in one window. The rows are children of that window, so deleting it at the end
// frees them too.
void identityViews(Brightness b)
{
    QWidget* win = themedWindow(b, 520, 420);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 16);
    lay->setSpacing(0);
    lay->addWidget(new SectionHeader(QStringLiteral("联系人"), win));
    const struct {
        const char* id;
        const char* name;
        // The rows cover a lower-case name, one with leading spaces, a Chinese one and an empty
        // one. The strings are UTF-8 bytes, so they are read with fromUtf8.
        const char* line;
    } people[] = {{"abc", "amy chen", "在线"}, {"10001", "  bruno", "今天 09:41 在线"},
                  {"u-2", "张三", "昨天 21:07 在线"}, {"xyz", "", "最近在线"}};
    for (const auto& person : people) {
        auto* row = new QWidget(win);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(20, 8, 20, 8);
        h->setSpacing(14);
        h->addWidget(new Avatar(QString::fromUtf8(person.id), QString::fromUtf8(person.name), QString(), 44, row));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        // The label trims the name and falls back to a placeholder if nothing is left: "  bruno"
        // shows as "bruno". The avatar above gets the untrimmed name.
        auto* name = new QLabel(QString::fromUtf8(person.name).trimmed().isEmpty() ? QStringLiteral("（未命名）")
                                                                                   : QString::fromUtf8(person.name).trimmed(), row);
        QFont nf = name->font();
        nf.setPixelSize(16);
        name->setFont(nf);
        text->addWidget(name);
        auto* line = new QLabel(QString::fromUtf8(person.line), row);
        QFont lf = line->font();
        lf.setPixelSize(13);
        line->setFont(lf);
        // Compares the whole line, not a part of it. The dated lines also end in the same word but
        // must stay muted; only the bare word is drawn green.
        const bool online = QString::fromUtf8(person.line) == QString::fromUtf8("在线");
        line->setStyleSheet(QStringLiteral("color: %1;").arg(online ? QStringLiteral("#2E9E5B") : tg(win).textMuted.name()));
        text->addWidget(line);
        h->addLayout(text, 1);
        lay->addWidget(row);
    }
    lay->addWidget(new SectionHeader(QStringLiteral("账号"), win));
    auto* uids = new QWidget(win);
    auto* uh = new QHBoxLayout(uids);
    uh->setContentsMargins(20, 4, 20, 4);
    uh->setSpacing(24);
    // Two numbers, one for each value of the flag.
    uh->addWidget(new UidText(1234567, false, uids));
    uh->addWidget(new UidText(8888, true, uids));
    uh->addStretch(1);
    lay->addWidget(uids);
    auto* service = new PresenceText(QString::fromLatin1(kServiceAccount), win);
    service->setContentsMargins(20, 4, 20, 4);
    lay->addWidget(service);
    lay->addStretch(1);
    win->show();
    save(win, QStringLiteral("identity"), b);
    delete win;
}

// Draws a title bar, tabs, a scrolled strip, the button kinds and three comment bars in one
// window. The strip and the focused field need a visible window and a running event loop, so the
// steps after show() have to stay in this order.
void bars(Brightness b)
{
    QWidget* win = themedWindow(b, 520, 470);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // A title bar with actions and tabs under it.
    auto* bar = new QWidget(win);
    bar->setFixedHeight(52);
    auto* bh = new QHBoxLayout(bar);
    bh->setContentsMargins(4, 0, 4, 0);
    bh->addWidget(new BarButton(QStringLiteral("取消"), [] {}, bar));
    bh->addStretch(1);
    auto* title = new QLabel(QStringLiteral("朋友圈"), bar);
    QFont tf = title->font();
    tf.setPixelSize(17);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    bh->addWidget(title);
    bh->addStretch(1);
    // No callback is given, so this button shows the disabled look, while the one on the left has
    // an empty lambda and looks live.
    bh->addWidget(new BarButton(QStringLiteral("发表"), {}, bar));
    lay->addWidget(bar);
    auto* tabs = new BarTabs({QStringLiteral("关注"), QStringLiteral("好友"), QStringLiteral("附近")}, win);
    // Selects a tab other than the first, so the picture shows the marker away from its starting
    // place.
    tabs->tabBar()->setCurrentIndex(1);
    lay->addWidget(tabs);

    auto* body = new QWidget(win);
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(8);
    v->addWidget(caption(QStringLiteral("横向滚动条（已滚到中间）"), body));
    QList<QWidget*> items;
    for (const char* w : {"happy", "doing", "great", "speechless", "hmph", "yay", "angry", "awkward", "what", "party"})
        items << chip(QString::fromLatin1(w), win);
    auto* strip = new HScrollStrip(items, 8, QMargins(4, 4, 4, 4), body);
    v->addWidget(strip);
    v->addSpacing(8);
    v->addWidget(caption(QStringLiteral("按钮"), body));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const std::pair<const char*, const char*> kinds[] = {
        {kFilledButton, "添加好友"}, {kOutlinedButton, "发消息"}, {kTextButton, "了解更多"}};
    for (const auto& [kind, label] : kinds) {
        auto* btn = new QPushButton(QString::fromUtf8(label), body);
        btn->setProperty("kind", kind);
        buttons->addWidget(btn);
    }
    buttons->addStretch(1);
    v->addLayout(buttons);
    v->addStretch(1);
    lay->addWidget(body, 1);

    // The three bars show the empty, the filled and the busy state. Their documents belong to the
    // window, because a bar does not own the document it edits.
    auto* empty = new QTextDocument(win);
    auto* bar1 = new CommentInputBar(empty, QStringLiteral("说点什么…"), [] {}, win);
    lay->addWidget(bar1);
    auto* filled = new QTextDocument(win);
    filled->setPlainText(QStringLiteral("这张的光线真好，是在哪里拍的？"));
    auto* bar2 = new CommentInputBar(filled, QStringLiteral("说点什么…"), [] {}, win);
    lay->addWidget(bar2);
    auto* busyDoc = new QTextDocument(win);
    // The line break makes this bar show two lines of text.
    busyDoc->setPlainText(QStringLiteral("正在发送这条\n两行的评论"));
    auto* bar3 = new CommentInputBar(busyDoc, QStringLiteral("说点什么…"), [] {}, win);
    bar3->setBusy(true);
    lay->addWidget(bar3);
    win->show();
    kesh::test::settleGallery();
    // Paging depends on the viewport's width, so it waits until the window is shown and settled.
    // The strip is the timer's context object, so the call is dropped if the strip is destroyed
    // first.
    QTimer::singleShot(0, strip, [strip] { strip->page(1); });
    QEventLoop loop;
    // Runs the event loop for 400 ms so the strip can move to its new offset; without it the
    // picture could catch the strip before or during the move.
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    // Focus is given after the scrolling, and the second loop lets the focused look take effect
    // before the picture is taken.
    bar2->field()->setFocus();
    QEventLoop loop2;
    QTimer::singleShot(250, &loop2, &QEventLoop::quit);
    loop2.exec();
    save(win, QStringLiteral("bars"), b);
    delete win;
}

// Takes three pictures of one window: a toast, a confirm dialog and a prompt. Each dialog is
// closed before the next step, so it does not appear in a later picture.
void toastAndDialogs(Brightness b)
{
    QWidget* win = themedWindow(b, 520, 360);
    auto* lay = new QVBoxLayout(win);
    lay->addWidget(new SectionHeader(QStringLiteral("通用"), win));
    auto* text = new QLabel(QStringLiteral("提示浮层位于所有页面之上，点击会穿透到下方。"), win);
    text->setWordWrap(true);
    text->setContentsMargins(16, 0, 16, 0);
    lay->addWidget(text);
    lay->addStretch(1);
    win->show();
    toast(win, QStringLiteral("发送失败：网络异常，请检查网络后重试"));
    QEventLoop loop;
    // Gives the toast 300 ms to appear before the picture is taken.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    save(win, QStringLiteral("toast"), b);

    // The result is kept but not read, because no one answers the dialog. It is found by object
    // name right after the call, so it must exist as soon as confirm() returns; if it is not
    // found, the picture is skipped.
    auto yes = confirm(win, QStringLiteral("删除此聊天？"),
                       {QStringLiteral("聊天记录将从本设备删除，且无法恢复。"), true,
                        QStringLiteral("删除")});
    if (auto* dlg = win->findChild<ModalDialog*>(QStringLiteral("confirmDialog"))) {
        saveOver(win, dlg, QStringLiteral("confirm"), b);
        dlg->reject();
    }
    // Lets the rejected dialog finish closing before the prompt opens over the same window.
    kesh::test::settleGallery();
    auto name = prompt(win, QStringLiteral("重命名分组"), 24, {QStringLiteral("分组名称"), QStringLiteral("工作")});
    if (auto* dlg = win->findChild<ModalDialog*>(QStringLiteral("promptDialog"))) {
        saveOver(win, dlg, QStringLiteral("prompt"), b);
        dlg->reject();
    }
    kesh::test::settleGallery();
    delete win;
}

// Draws a chat list beside an empty detail pane. The sidebar and placeholder are created without a
// parent and handed to the split view, which goes into a navigator inside the window.
void split(Brightness b)
{
    QWidget* win = themedWindow(b, 980, 420);
    auto* sidebar = new QWidget;
    auto* sl = new QVBoxLayout(sidebar);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(new SectionHeader(QStringLiteral("聊天"), sidebar));
    for (const char* n : {"Amy Chen", "Bruno", "设计组"}) {
        auto* row = new QWidget(sidebar);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 8, 16, 8);
        h->addWidget(new Avatar(QString::fromUtf8(n), QString::fromUtf8(n), QString(), 40, row));
        h->addWidget(new QLabel(QString::fromUtf8(n), row), 1);
        sl->addWidget(row);
    }
    sl->addStretch(1);
    auto* placeholder = new QLabel(QStringLiteral("选择一个聊天开始"));
    placeholder->setAlignment(Qt::AlignCenter);
    // The placeholder has no parent yet, so its colour is taken from the brightness directly and
    // not looked up through a widget as caption() does.
    placeholder->setStyleSheet(QStringLiteral("color: %1;").arg(Tg::of(b).textMuted.name()));
    auto* splitView = new SplitView(sidebar, placeholder);
    auto* nav = new Navigator(splitView, win);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(nav);
    win->show();
    save(win, QStringLiteral("split"), b);
    delete win;
    // The pane setting is not tied to the window just deleted, so it is cleared to keep it from
    // reaching the pages drawn next.
    setPane(std::nullopt);
}

// The couple heart at the sizes the screens use.
void coupleHearts(Brightness b)
{
    QWidget* win = themedWindow(b, 200, 80);
    auto* lay = new QHBoxLayout(win);
    lay->setContentsMargins(20, 20, 20, 20);
    lay->setSpacing(24);
    // The sizes are centred vertically so that they share one middle line and can be compared.
    for (int size : {16, 20, 30})
        lay->addWidget(new CoupleHeart(size, win), 0, Qt::AlignVCenter);
    lay->addStretch(1);
    win->show();
    save(win, QStringLiteral("couple-heart"), b);
    delete win;
}

// A chat page on a short conversation of yesterday and today.
QCoro::Task<openim::AdvancedMessage> galleryHistory(QList<openim::Message> list)
{
    // The list is taken by value, so the coroutine frame holds its own copy. isEnd marks this as
    // the last page of history.
    openim::AdvancedMessage page;
    page.messageList = list;
    page.isEnd = true;
    co_return page;
}

// Builds a conversation in memory and shows it in a real chat page. History comes from a callback
// that answers from the prepared list, so the messages need no server.
void chatPage(Brightness b)
{
    // The page's dependencies hold a pointer to this value. Being static, it outlives the page,
    // and the light and dark runs share it.
    static Observable<std::optional<QString>> me{std::optional<QString>(QStringLiteral("me"))};
    const QDateTime today(QDate::currentDate(), QTime(9, 12));
    struct Line {
        // Minutes relative to 09:12 today. -24 * 60 + 540 is -900, which is 15 hours earlier and
        // so 18:12 yesterday; 7 is 09:19 today. The list runs from oldest to newest.
        int minutes;
        const char* from;
        const char* text;
    };
    const Line lines[] = {
        {-24 * 60 + 540, "kai", "Are we still on for the hike on Saturday?"},
        {-24 * 60 + 541, "me", "Yes! Meeting at the trailhead at 8"},
        {-24 * 60 + 542, "me", "I'll bring coffee for everyone \u2615"},
        {-24 * 60 + 560, "kai", "Perfect. The forecast says sunny all day"},
        {0, "kai", "Morning! I just checked the route again"},
        {1, "kai", "The upper loop is closed, so let's take the river path instead. It's a bit longer but the views are "
                   "much better and there's a spot for lunch by the waterfall."},
        {4, "me", "Sounds great, I've never done that one"},
        {5, "me", "How long does it take?"},
        {7, "kai", "About four hours with breaks"},
    };
    QList<openim::Message> list;
    int n = 0;
    for (const Line& l : lines) {
        openim::Message m;
        // Gives each message its own ID, g0 to g8 for the nine lines.
        m.clientMsgID = QStringLiteral("g%1").arg(n++);
        m.sendID = QString::fromLatin1(l.from);
        // The receiver is whichever of the two did not send the message.
        m.recvID = QStringLiteral("me") == m.sendID ? QStringLiteral("kai") : QStringLiteral("me");
        m.sessionType = 1;
        m.contentType = 101;
        m.status = 2;
        m.isRead = true;
        // Offsets are minutes, addSecs takes seconds and the message stores milliseconds since the
        // epoch.
        m.sendTime = today.addSecs(qint64(l.minutes) * 60).toMSecsSinceEpoch();
        // The text element is optional, so it has to be created before its content is set.
        // fromUtf8 is needed because one line holds a character outside Latin-1.
        m.textElem.emplace().content = QString::fromUtf8(l.text);
        list.append(m);
    }
    chat::ChatDeps deps;
    deps.userID = &me;
    // The first request has an empty start ID and gets the whole list; a request that names a
    // start message gets an empty page. The list is captured by copy, so the callback does not
    // depend on this function's local.
    deps.history = [list](QString, QString start, int) {
        return galleryHistory(start.isEmpty() ? list : QList<openim::Message>());
    };
    openim::ConversationInfo c;
    c.conversationID = QStringLiteral("si_kai_me");
    c.conversationType = 1;
    c.userID = QStringLiteral("kai");
    c.showName = QStringLiteral("Kai Morgan");
    c.draftText = QStringLiteral("Can't wait!");
    QWidget* win = themedWindow(b, 560, 760);
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* page = new chat::ChatPage(c, deps, win);
    lay->addWidget(page);
    win->show();
    kesh::test::settleGallery();
    // Flushes the page's state after it has settled; save() then settles once more before it
    // grabs.
    page->state().flush();
    save(win, QStringLiteral("chat-page"), b);
    delete win;
}

} // namespace

int main(int argc, char** argv)
{
    // Both variables must be set before QApplication is constructed, because Qt reads them at
    // startup. The offscreen platform needs no display, and the scale of 2 turns a 520 x 420
    // window into a 1040 x 840 picture.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    QFont font = kesh::ui::appFont(QFont(QStringLiteral("Nimbus Sans"), 14));
    // Replaces the point size given above, so that 14 means pixels whatever the screen's
    // resolution. The font is set on the application before the first widget is created.
    font.setPixelSize(14);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    // Stickers and other bundled pictures come from the built bundle.
    app::setResourceFolder(QStringLiteral(KESH_BUNDLE_RESOURCES));
    kesh::setUtilTextLookup(&kesh::t);
    // Installed once for all comment bars, before bars() creates the first of them.
    CommentInputBar::setIdentitySource([] {
        return CommentInputBar::Identity{QStringLiteral("abc"), QStringLiteral("Amy"), QString()};
    });
    // Without an argument the folder is "gallery" under the current directory.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    // Also creates missing parent folders and accepts an existing one. It has to run before the
    // first save, since saving a picture does not create folders.
    QDir().mkpath(g_out);
    for (Brightness b : {Brightness::Light, Brightness::Dark}) {
        // Set before the pages of this pass are built, so that code reading the app-wide
        // brightness agrees with the b passed to each builder.
        setAppBrightness(b);
        identityViews(b);
        bars(b);
        toastAndDialogs(b);
        split(b);
        coupleHearts(b);
        chatPage(b);
        // The lambda binds the brightness, so a gallery only hands over a widget and a name.
        // Galleries with dialogs also get, or get instead, a callback to saveOver() that takes the
        // window and the dialog.
        authPages(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::areaCodeListGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::homeGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::contactsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::pairHistoryGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::momentsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::squareGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::scanGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        gallery::messagePages(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        gallery::editorAndLocationPages(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        gallery::sendPages(
            b, [b](QWidget* w, const QString& name) { save(w, name, b); },
            [b](QWidget* w, QWidget* d, const QString& name) { saveOver(w, d, name, b); });
        kesh::test::chatPartsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::liveGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::cameraRecorderGallery(
            b, [b](QWidget* w, QWidget* d, const QString& name) { saveOver(w, d, name, b); });
        kesh::test::msgPagesGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::botChatGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::chatBarsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::notesGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::chatMenuGallery(
            b, [b](QWidget* w, const QString& name) { save(w, name, b); },
            [b](QWidget* w, QWidget* d, const QString& name) { saveOver(w, d, name, b); });
        kesh::test::chatRowsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::chatTranslationGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::chatOnceGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::chatChannelStatsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::chatChipsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        // Gets the output folder itself instead of a save callback.
        gallery::mediaPages(b, g_out);
        gallery::composerPages(
            b, [b](QWidget* w, const QString& name) { save(w, name, b); },
            [b](QWidget* w, QWidget* dialog, const QString& name) { saveOver(w, dialog, name, b); });
        kesh::test::fitGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::callsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::gcallsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::groupsGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::storiesGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::groupPagesGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::channelPagesGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
        kesh::test::meGallery(b, [b](QWidget* w, const QString& name) { save(w, name, b); });
    }
    // The application's main event loop is not started here; the pages drawn in this file run
    // short loops of their own where they need one.
    return 0;
}
