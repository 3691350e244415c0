/*
 * Builds the main frame: a sidebar with a header, a stack of tab pages and a tab bar, beside a
 * pane for the open chat. HomeServices supplies the data and actions as pointers and callbacks,
 * and most of them may be absent. Changes arrive through listeners set up in the constructor; they
 * end in refreshBars, which rebuilds the tab entries and badges, and refreshHeader, which restyles
 * and rearranges the header. A tab change goes through setTab, which updates tab_ before both
 * refreshes, and crossing the width limit flips wide_ and runs them again. Several coroutines
 * outlive a single call, so those that use the page after a wait hold it through a QPointer.
 */
#include "src/ui/home/home_page.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "src/api/account/account_client.h"
#include "src/api/square/square_client.h"
#include "src/api/users/users_client.h"
#include "src/desktop/activity.h"
#include "src/desktop/desktop_keys.h"
#include "src/desktop/shortcuts.h"
#include "src/i18n/i18n.h"
#include "src/im/home/chat_list.h"
#include "src/im/im.h"
#include "src/im/notifier/notifier.h"
#include "src/square/video_preload.h"
#include "src/theme/tg.h"
#include "src/ui/home/add_friend_page.h"
#include "src/ui/home/chats_tab.h"
#include "src/ui/home/folders_page.h"
#include "src/ui/home/home_icons.h"
#include "src/ui/nav/pages.h"
#include "src/ui/home/new_chat_menu.h"
#include "src/ui/home/tab_bar.h"
#include "src/ui/home/us_add_button.h"
#include "src/ui/home/us_space.h"
#include "src/ui/home/spin_mark.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui::home {

using kesh::home::Conversations;
using kesh::home::startTab;
using kesh::home::TabLayout;
using kesh::home::TabPrefs;
using kesh::home::tabBadgeText;
using kesh::home::tabName;
using kesh::home::kChats;
using kesh::home::kContacts;
using kesh::home::kSettings;
using kesh::home::kMoments;
using kesh::home::kSquare;
using kesh::home::kUs;
using kesh::square::refreshSquareMe;
using kesh::square::squareOff;

namespace {

// The narrow title's progress mark while the connection is not up.
class HomeTitleSpinner : public home::SpinMark {
public:
    explicit HomeTitleSpinner(QWidget* parent) : SpinMark(parent)
    {
        setObjectName(QStringLiteral("titleSpinner"));
        // A 10-pixel gap from the title, then the 14-pixel mark.
        setFixedSize(24, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(tg(this).textMuted, 2, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // A three-quarter ring. Qt counts angles counter-clockwise, so the minus sign makes the
        // mark turn clockwise as angle() grows. With the 2-pixel pen the ring covers x 10.5 to
        // 23.5, just inside the 24-pixel width.
        p.drawArc(QRectF(11.5, 1.5, 11, 11), -angle() * 16, 270 * 16);
    }
};

// The header's title on one line, cut with an ellipsis when the row is short.
class HomeTitleLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A zero minimum width lets the header row squeeze the label below the length of its text;
    // paintEvent then shortens what it draws. With QLabel's own minimum a long title would push
    // the side buttons out instead.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // Wrapping (the narrow layout's connection line) is the label's own.
        if (wordWrap()) {
            QLabel::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        const QRect r = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
        // Left-aligned text, as in the narrow layout, needs no centring over the bar and is drawn
        // in the label's own rectangle.
        if (!(alignment() & Qt::AlignHCenter) || !parentWidget()) {
            p.drawText(r, int(alignment()), shown);
            return;
        }
        // Centred over the whole bar, not the room between the side buttons,
        // moved aside only as far as it must to stay clear of them.
        const int width = fontMetrics().horizontalAdvance(shown);
        // The bar's middle in the label's coordinates. With a 300-pixel bar, a 150-pixel label at
        // x 100 and a 120-pixel text, the middle is 50 and the wanted left edge -10, which the
        // clamp below raises to 0.
        const int barMiddle = parentWidget()->width() / 2 - x();
        // QRect::right() is one less than the true edge, hence the + 1. The inner max keeps the
        // upper bound from falling below the lower one, which std::clamp does not allow.
        const int left = std::clamp(barMiddle - width / 2, r.left(), std::max(r.left(), r.right() + 1 - width));
        p.drawText(QRect(left, r.top(), width, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

// The right pane while nothing is open: a rounded chip with a hint.
class EmptyPane : public QWidget {
public:
    EmptyPane() { setObjectName(QStringLiteral("emptyPane")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const Tg& pal = tg(this);
        p.fillRect(rect(), pal.chatBackground);
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        const QString hint = t(QStringLiteral("components.emptyPane.hint"));
        const QFontMetricsF fm(f);
        // Leaves 12 pixels beside the text and 5 above and below it.
        const QSizeF size(fm.horizontalAdvance(hint) + 24, fm.height() + 10);
        const QRectF chip(QPointF(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2), size);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.chatChip);
        p.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        p.setPen(Qt::white);
        p.drawText(chip, Qt::AlignCenter, hint);
    }
};

// The sidebar's backdrop, in the colours of the brightness it is drawn with.
class Paper : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), tg(this).paper);
    }
};

// Tabs without a case of their own, kChats and kMoments among them, get the chats glyph.
Glyph glyphOf(int id)
{
    switch (id) {
    case kContacts: return Glyph::contacts;
    case kSettings: return Glyph::person;
    case kSquare: return Glyph::compass;
    case kUs: return Glyph::heart;
    default: return Glyph::chats;
    }
}

QString labelKey(int id) { return QStringLiteral("components.tabBar.") + tabName(id); }

// Builds a flat icon button whose tooltip doubles as its accessible name. The icon is painted
// here, in the colour the parent's theme gives at this moment.
QToolButton* headerButton(QWidget* parent, Glyph g, const QString& tip, const QString& name)
{
    auto* b = new QToolButton(parent);
    // refreshHeader and placeHeaderActions find several of these buttons by object name, so a name
    // changed at the call has to change there as well.
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setIcon(glyphIcon(g, tg(parent).textPrimary, 22));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(36, 36);
    return b;
}

QCoro::Task<QJsonValue> fetchTabPrefs()
{
    auto call = im::Im::I().biz().account().tabPrefs();
    co_return co_await std::move(call);
}

// Taking prefs by value matters in a coroutine: the copy lives in its frame, so the object is
// still there after the call suspends.
QCoro::Task<QJsonValue> saveTabPrefs(QJsonObject prefs)
{
    auto call = im::Im::I().biz().account().saveTabPrefs(prefs);
    co_return co_await std::move(call);
}

// One activity report. Errors end here, so a failed request does not reach whoever runs the timer.
QCoro::Task<> reportActive()
{
    try {
        auto reporting = im::Im::I().biz().users().reportActive();
        co_await std::move(reporting);
    } catch (...) {
        // The next tick reports again.
    }
}

QCoro::Task<> imReady()
{
    auto call = im::Im::I().untilReady();
    co_await std::move(call);
}

// Translates the client's connection states into the frame's own Conn values, held as int. The
// observable is created on the first call and is not deleted, so the pointer handed out in
// HomeServices stays valid for the life of the process. States without a case count as offline.
Observable<int>& connOfIm()
{
    static auto* conn = [] {
        auto* o = new Observable<int>(int(Conn::offline));
        auto map = [](im::ConnState s) {
            switch (s) {
            case im::ConnState::connecting: return Conn::connecting;
            case im::ConnState::connected: return Conn::connected;
            case im::ConnState::syncing: return Conn::syncing;
            case im::ConnState::failed: return Conn::failed;
            default: return Conn::offline;
            }
        };
        // The current state is copied first, because the listener below reports changes and a
        // connection already up might not change again soon.
        o->set(int(map(im::Im::I().conn())));
        im::Im::I().conn.listen(o, [o, map](im::ConnState s) { o->set(int(map(s))); });
        return o;
    }();
    return *conn;
}

} // namespace

// Wires the frame to the signed-in client. The result mostly holds borrowed pointers into
// long-lived objects, and calling this also registers the add-friend, folder and contacts pages,
// so it has an effect beyond its return value.
HomeServices HomeServices::fromIm()
{
    auto& im = im::Im::I();
    HomeServices s;
    s.chats = ChatsSource::fromIm();
    s.contacts = ContactsTab::Source::fromIm();
    installAddFriendPage();
    installFolderPages(FolderPagesSource::fromIm());
    installContactsPage();
    s.conn = &connOfIm();
    s.unreadTotal = &im.unreadTotal;
    s.friendRequests = &im.friendRequests;
    s.groupInvites = &im.groupInvites;
    s.prefs = &TabPrefs::I();
    s.untilReady = &imReady;
    s.squareMe = &kesh::square::squareMe();
    s.fetchSquareMe = [] { return im::Im::I().biz().square().squareMe(); };
    s.startVideoPreload = [](std::function<bool()> gate) { return kesh::square::VideoPreload::I().start(std::move(gate)); };
    s.stopVideoPreload = [](int generation) { kesh::square::VideoPreload::I().stop(generation); };
    s.fetchPrefs = &fetchTabPrefs;
    s.savePrefs = &saveTabPrefs;
    s.setPrivateChatTest = [](PrivateChatTest test) { im::Notifier::I().setMaskRule(std::move(test)); };
    s.startServices = [](QWidget* frame) -> std::function<void()> {
        // The guarded pointer lets the shortcut code ask for the frame at any time and get null
        // once the frame is destroyed. The returned function stops the activity reports; HomePage
        // keeps it and calls it in its destructor.
        QPointer<QWidget> view(frame);
        DesktopKeys::start([view]() -> QObject* { return view.data(); });
        return startActivityReports(&reportActive);
    };
    return s;
}

// Works in a fixed order: widgets first, then listeners, then the start tab and the first refresh,
// and at the end the background work. The refreshes use the header, the stack and the tab bar, so
// they can't run before these exist.
HomePage::HomePage(QString userID, HomeServices services, QWidget* parent)
    : QWidget(parent), userID_(std::move(userID)), s_(std::move(services))
{
    setObjectName(QStringLiteral("homePage"));
    setFocusPolicy(Qt::StrongFocus);
    // A contacts source without its own counter shares the frame's, so the tab and its badge read
    // the same number.
    if (!s_.contacts.friendRequests)
        s_.contacts.friendRequests = s_.friendRequests;
    if (!s_.chats.us.prefs)
        s_.chats.us.prefs = s_.prefs;
    sidebar_ = new Paper;
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    auto* col = new QVBoxLayout(sidebar_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    header_ = new QWidget(sidebar_);
    header_->setObjectName(QStringLiteral("homeHeader"));
    header_->setFixedHeight(52);
    auto* headRow = new QHBoxLayout(header_);
    headRow->setContentsMargins(12, 0, 8, 0);
    // Wide: a left slot of fixed width (the compact stories header on the chats
    // tab, the add-friend button on the contacts tab), the title centred, the
    // right slot. Narrow: the title, then the actions.
    leftSlot_ = new QWidget(header_);
    leftLay_ = new QHBoxLayout(leftSlot_);
    leftLay_->setContentsMargins(0, 0, 0, 0);
    leftLay_->setSpacing(0);
    leftLay_->addStretch(1);
    headRow->addWidget(leftSlot_);
    if (s_.storiesHeader) {
        // Created without a place in a row: placeHeaderActions puts it into the left slot when
        // wide and the right slot when narrow.
        storiesHeader_ = s_.storiesHeader();
        // Its width follows the friends with stories: the slots follow it.
        storiesHeader_->installEventFilter(this);
    }
    title_ = new HomeTitleLabel(header_);
    title_->setObjectName(QStringLiteral("homeTitle"));
    headRow->addWidget(title_, 1);
    spinner_ = new HomeTitleSpinner(header_);
    spinner_->hide();
    headRow->addWidget(spinner_);
    // Narrow: the title keeps its width and this stretch takes the rest.
    headRow->addStretch(0);
    rightSlot_ = new QWidget(header_);
    rightLay_ = new QHBoxLayout(rightSlot_);
    rightLay_->setContentsMargins(0, 0, 0, 0);
    rightLay_->setSpacing(2);
    // This leading stretch pushes the buttons to the right and keeps index 0; placeHeaderActions
    // relies on that when it inserts at index 1.
    rightLay_->addStretch(1);
    auto* newGroup = headerButton(rightSlot_, Glyph::group, t(QStringLiteral("conversations.newGroup")), "newGroup");
    connect(newGroup, &QToolButton::clicked, this,
            [this, newGroup] { openNewGroupControl(this, newGroup->mapToGlobal(QPoint(0, newGroup->height()))); });
    auto* startChat =
        headerButton(rightSlot_, Glyph::edit, t(QStringLiteral("conversations.startChat")), "startChat");
    // Wide: the add-friend page; narrow: the new-chat menu.
    connect(startChat, &QToolButton::clicked, this, [this, startChat] {
        if (wide_)
            push(this, nav::pages().addFriend());
        else
            showNewChatMenu(this, startChat->mapToGlobal(QPoint(0, startChat->height())));
    });
    addFriend_ = headerButton(rightSlot_, Glyph::addPerson, t(QStringLiteral("contacts.addFriend")), "addFriend");
    connect(addFriend_, &QToolButton::clicked, this, [this] { push(this, nav::pages().addFriend()); });
    auto* lockNow = headerButton(rightSlot_, Glyph::lock, t(QStringLiteral("us.lock.lockNow")), "us-lock-now");
    connect(lockNow, &QToolButton::clicked, this, [this] {
        if (s_.chats.us.lock)
            s_.chats.us.lock->lock();
    });
    UsAddButton::Actions usActions;
    // The couple space installs both flows; without it they open the stand-in page.
    usActions.invitePair = [this] { nav::pages().invitePair(this); };
    usActions.addChat = [this] { nav::pages().usAdd(this); };
    usAdd_ = new UsAddButton(std::move(usActions), rightSlot_);
    // The moments buttons are optional, so every later use of momentsActions_ checks for null.
    if (s_.momentsActions) {
        momentsActions_ = s_.momentsActions(rightSlot_);
        momentsActions_->setObjectName(QStringLiteral("moments-actions"));
        rightLay_->addWidget(momentsActions_);
    }
    auto* contacts = new ContactsButton(s_.friendRequests, rightSlot_);
    rightLay_->addWidget(contacts);
    rightLay_->addWidget(newGroup);
    rightLay_->addWidget(startChat);
    rightLay_->addWidget(addFriend_);
    rightLay_->addWidget(lockNow);
    rightLay_->addWidget(usAdd_);
    headRow->addWidget(rightSlot_);
    col->addWidget(header_);

    stack_ = new QStackedWidget(sidebar_);
    stack_->setObjectName(QStringLiteral("tabStack"));
    chats_ = new ChatsTab(s_.chats);
    stack_->addWidget(chats_);
    // built_, the stack and the tab ids share one numbering: the chats page is index 0 and the
    // loop adds kContacts to kUs in order. A new tab id has to keep that sequence free of gaps, as
    // setTab and ensureTab use the id directly as an index.
    built_ = {true};
    // The other tabs' stand-ins until they are built.
    for (int id = kContacts; id <= kUs; ++id) {
        stack_->addWidget(new QWidget);
        built_ << false;
    }
    // The returned task is dropped, but the coroutine has already started. Without untilFirstFrame
    // it finishes right here, before tabBar_ and split_ are created, so ensureTab must not touch
    // either of them.
    buildOtherTabs();
    col->addWidget(stack_, 1);
    auto* divider = new QWidget(sidebar_);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(tg(this).hairline.name(QColor::HexArgb)));
    col->addWidget(divider);
    tabBar_ = new TabBar(sidebar_);
    tabBar_->setObjectName(QStringLiteral("home-tabs"));
    // A click on the bar counts as the user's own choice, which stops openStart from changing the
    // tab afterwards.
    connect(tabBar_, &TabBar::picked, this, [this](int id) { setTab(id, true); });
    col->addWidget(tabBar_);

    split_ = new SplitView(sidebar_, new EmptyPane);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(split_);

    // Chats of a locked or hidden couple space stay out of notifications.
    if (s_.setPrivateChatTest)
        s_.setPrivateChatTest(s_.chats.us.privateChatTest());
    if (s_.prefs) {
        // Loaded first, because openStart below reads both the layout and the last tab.
        s_.prefs->load();
        s_.prefs->layout.listen(this, [this](const TabLayout&) { onTabs(); });
    }
    if (s_.conn)
        s_.conn->listen(this, [this](int) { refreshHeader(); });
    // The three counters feed different badges, but each change rebuilds the whole bar. Sources
    // that were not supplied are skipped.
    for (auto* count : {s_.unreadTotal, s_.friendRequests, s_.groupInvites})
        if (count)
            count->listen(this, [this](qint64) { refreshBars(); });
    if (s_.chats.conversations)
        s_.chats.conversations->listen(this, [this](const auto&) { refreshBars(); });
    // Locking, unlocking or hiding the couple space can make the current tab unavailable, so this
    // goes through onTabs and not just the refreshes.
    s_.chats.us.listen(this, [this] { onTabs(); });
    // An open request switches to the couple space even while hidden mode keeps it off the bar.
    usOpenRequests().listen(this, [this](int) { setTab(kUs); });
    if (s_.squareMe)
        s_.squareMe->listen(this, [this](const auto&) { onTabs(); });
    AppLifecycle::I().listen(this, [this](Lifecycle) { onLifecycle(); });
    if (s_.chats.userID)
        s_.chats.userID->listen(this, [this](const std::optional<QString>&) { syncAccount(); });

    // openStart calls setTab, and with it both refreshes, just when the start tab differs from the
    // current one. The two calls below cover the case where it does not.
    openStart();
    refreshBars();
    refreshHeader();
    if (s_.startServices)
        stopServices_ = s_.startServices(this);
    if (s_.fetchSquareMe)
        refreshSquareMe(s_.fetchSquareMe, s_.squareMe);
    if (s_.startVideoPreload) {
        // The preloader may ask its gate after the page is gone; the guarded pointer then makes
        // the answer false. The number kept in preloadGen_ tells the destructor which run to stop.
        QPointer<HomePage> self(this);
        preloadGen_ = s_.startVideoPreload([self] { return self && self->videoPreloadWanted(); });
    }
    syncAccount();
}

// Videos are preloaded while the square tab can be reached: neither switched off for the account
// nor hidden in the layout. A missing square source does not count as off, and missing preferences
// mean the default layout.
bool HomePage::videoPreloadWanted() const
{
    if (s_.squareMe && squareOff(s_.squareMe->value()))
        return false;
    return !(s_.prefs ? s_.prefs->layout() : TabLayout()).isHidden(kSquare);
}

// Undoes what reaches beyond the page's own widgets: observers of the moments tab learn that it is
// no longer shown, and the services and the video preload are stopped.
HomePage::~HomePage()
{
    if (s_.momentsShown)
        s_.momentsShown->set(false);
    if (stopServices_)
        stopServices_();
    if (s_.stopVideoPreload && s_.startVideoPreload)
        s_.stopVideoPreload(preloadGen_);
}

QWidget* HomePage::tabPage(int id)
{
    ensureTab(id);
    return stack_->widget(id);
}

// Creates the page for a tab id. kChats does not get here, since the constructor marks it as
// built; the default branch serves kUs.
QWidget* HomePage::buildTab(int id)
{
    switch (id) {
    case kContacts: return new ContactsTab(s_.contacts);
    case kSettings: return s_.mePage ? s_.mePage() : nav::pages().meTab();
    case kMoments: return nav::pages().momentsTab();
    case kSquare: return nav::pages().squareTab();
    default: return nav::pages().usTab();
    }
}

void HomePage::ensureTab(int id)
{
    if (id < 0 || id >= built_.size() || built_[id])
        return;
    // Marked before building, so a nested call for the same tab while its page is being made
    // returns at once and no second page appears.
    built_[id] = true;
    QWidget* page = buildTab(id);
    // Tabs are roots: no way back.
    if (auto* back = page->findChild<QWidget*>(QStringLiteral("back")))
        back->hide();
    QWidget* standIn = stack_->widget(id);
    stack_->insertWidget(id, page);
    stack_->removeWidget(standIn);
    delete standIn;
}

QCoro::Task<> HomePage::buildOtherTabs()
{
    // The page can be destroyed during the wait. From then on the loop goes through self and
    // checks it before each tab.
    QPointer<HomePage> self(this);
    // Without a wait, before the constructor returns.
    if (s_.untilFirstFrame) {
        auto frame = s_.untilFirstFrame();
        co_await std::move(frame);
    }
    for (int id = kContacts; self && id <= kUs; ++id)
        self->ensureTab(id);
}

// The tabs on offer, in layout order. Besides the bar, the header uses this list: with contacts
// missing from it, the chats tab shows its own contacts button and a wider right slot.
QList<int> HomePage::visibleTabs() const
{
    QList<int> out = s_.prefs ? s_.prefs->layout().visible() : TabLayout().visible();
    if (s_.squareMe && squareOff(s_.squareMe->value()))
        out.removeAll(kSquare);
    // In hidden mode the couple space is reached only through open requests.
    if (s_.chats.us.hiddenMode())
        out.removeAll(kUs);
    return out;
}

// Makes id the current tab. Choosing the tab that is already current runs through everything
// again, which for the couple space includes another load. The order matters: the lock compares
// the old tab_ with the new id, and the refreshes need the new tab_.
void HomePage::setTab(int id, bool picked)
{
    if (id < 0 || id >= stack_->count())
        return;
    // Stays set for the life of the page, so a late account sync can't pull the user away from a
    // chosen tab.
    if (picked)
        picked_ = true;
    // The couple-space lock counts the time spent away from its tab.
    if (auto* lock = s_.chats.us.lock) {
        if (tab_ == kUs && id != kUs)
            lock->left();
        else if (tab_ != kUs && id == kUs)
            lock->entered();
    }
    tab_ = id;
    ensureTab(id);
    if (s_.momentsShown)
        s_.momentsShown->set(id == kMoments);
    stack_->setCurrentIndex(id);
    refreshBars();
    refreshHeader();
    if (id == kUs) {
        loadCircle();
        // Returning here leaves the remembered tab as it was, so a visit in hidden mode is not
        // recorded.
        if (s_.chats.us.hiddenMode())
            return;
    }
    // The moments tab is left out, so the next start goes by the tab used before it.
    if (s_.prefs && id != kMoments)
        s_.prefs->rememberLast(id);
}

// Asks the couple space to load its data; without a loader it ends at once. Nothing of the page is
// touched after the wait.
QCoro::Task<> HomePage::loadCircle()
{
    if (!s_.chats.us.loadCircle)
        co_return;
    auto loading = s_.chats.us.loadCircle();
    co_await std::move(loading);
}

void HomePage::onLifecycle()
{
    const Lifecycle now = AppLifecycle::I().value();
    if (now == Lifecycle::Resumed) {
        // The account sync ends with the circle's load.
        if (s_.prefs && s_.fetchPrefs)
            syncAccount();
        else
            loadCircle();
    } else if ((now == Lifecycle::Hidden || now == Lifecycle::Paused) && s_.chats.us.lock) {
        // Both ways of leaving the foreground are reported to the lock; the remaining lifecycle
        // states do nothing here.
        s_.chats.us.lock->background();
    }
}

// The number for the chats tab. While the couple space is active its members go into the
// calculation, and usBadge counts their unread messages for the other tab. Missing sources count
// as zero and as an empty list.
qint64 HomePage::chatsBadge() const
{
    const qint64 total = s_.unreadTotal ? s_.unreadTotal->value() : 0;
    const Conversations list = s_.chats.conversations ? s_.chats.conversations->value() : Conversations{};
    return kesh::im::chatsUnread(total, list, s_.chats.us.members(), s_.chats.us.active());
}

qint64 HomePage::usBadge() const
{
    if (!s_.chats.us.active() || !s_.chats.conversations)
        return 0;
    return kesh::im::usUnread(s_.chats.conversations->value(), s_.chats.us.members());
}

// Goes to the tab the preferences name as the start. It runs in the constructor and again after
// each account sync, which may have brought a different layout.
void HomePage::openStart()
{
    if (!s_.prefs)
        return;
    int start = startTab(s_.prefs->layout(), s_.prefs->lastTab());
    // In hidden mode a start in the couple space would give it away, so the chats open instead.
    if (start == kUs && s_.chats.us.hiddenMode())
        start = kChats;
    if (!picked_ && start != tab_)
        setTab(start, false);
}

// Runs when the layout, the couple space or the square's state changes, and falls back to the
// chats if the current tab is no longer available.
void HomePage::onTabs()
{
    const TabLayout l = s_.prefs ? s_.prefs->layout() : TabLayout();
    bool leave = false;
    // In hidden mode the couple space is missing from the bar by design, so its absence is no
    // reason to leave; being locked is. Otherwise the layout decides, as for other tabs.
    if (tab_ == kUs)
        leave = s_.chats.us.hiddenMode() ? s_.chats.us.locked() : l.isHidden(kUs);
    else
        leave = l.isHidden(tab_);
    if (tab_ == kSquare && s_.squareMe && squareOff(s_.squareMe->value()))
        leave = true;
    // The chats tab is the fallback and is not left itself. setTab refreshes the bar and header on
    // its own, so the other branch has to do it here.
    if (leave && tab_ != kChats)
        setTab(kChats);
    else {
        refreshBars();
        refreshHeader();
    }
}

// Brings the tab preferences in line with the account, then applies the start tab and loads the
// couple space's data. Started by the constructor, by a change of user and by a return to the
// foreground. An error at any step skips the rest.
QCoro::Task<> HomePage::syncAccount()
{
    QPointer<HomePage> self(this);
    try {
        if (s_.untilReady) {
            auto waiting = s_.untilReady();
            co_await std::move(waiting);
        }
        // After the wait the page may be gone, so it is reached through self. Without preferences
        // or a way to fetch them it stops here, and the circle is not loaded either.
        if (!self || !self->s_.prefs || !self->s_.fetchPrefs)
            co_return;
        // The session's current user wins over the one given to the constructor, which serves
        // while the session has none.
        const QString user =
            self->s_.chats.userID ? self->s_.chats.userID->value().value_or(self->userID_) : self->userID_;
        auto syncing = self->s_.prefs->sync(self->s_.fetchPrefs, self->s_.savePrefs, user);
        co_await std::move(syncing);
        if (!self)
            co_return;
        self->openStart();
        auto loading = self->loadCircle();
        co_await std::move(loading);
    } catch (...) {
        // The frame keeps the layout it has.
    }
}

// Rebuilds every entry of the tab bar from current state, so it can be called after any change, in
// any order, without keeping track of what changed.
void HomePage::refreshBars()
{
    const bool narrow = !wide_;
    QList<TabBar::Entry> entries;
    for (int id : visibleTabs()) {
        TabBar::Entry e;
        e.id = id;
        e.glyph = glyphOf(id);
        e.label = t(labelKey(id));
        qint64 count = 0;
        if (id == kChats)
            count = chatsBadge();
        else if (id == kContacts && s_.friendRequests)
            count = s_.friendRequests->value();
        else if (id == kSettings && s_.groupInvites)
            count = s_.groupInvites->value();
        // The narrow bar caps only the chats count.
        e.badge = (narrow && id != kChats) ? (count > 0 ? QString::number(count) : QString()) : tabBadgeText(count);
        // Replaces the badge computed above: the couple space shows a dot or a text depending on
        // its unread count, hidden mode and lock.
        if (id == kUs) {
            const UsBadgeLook look = usBadgeLook(usBadge(), s_.chats.us.hiddenMode(), s_.chats.us.locked());
            e.dot = look.kind == UsBadgeLook::Kind::dot;
            e.badge = look.text;
        }
        if (id == kSquare)
            e.badge.clear();
        entries.append(e);
    }
    // The narrow bar marks its first entry while the current tab is not offered
    // (the couple space opened in hidden mode); the wide row marks none.
    int selected = tab_;
    if (narrow && !entries.isEmpty() && std::none_of(entries.begin(), entries.end(), [this](const TabBar::Entry& e) {
            return e.id == tab_;
        }))
        selected = entries.first().id;
    tabBar_->setEntries(entries, selected);
}

// While the connection is not up, its state takes the place of the tab's name. Without a
// connection source the frame counts as connected.
QString HomePage::titleText() const
{
    const Conn c = s_.conn ? Conn(s_.conn->value()) : Conn::connected;
    switch (c) {
    case Conn::offline:
    case Conn::connecting: return t(QStringLiteral("conversations.connecting"));
    case Conn::syncing: return t(QStringLiteral("app.homePage.syncing"));
    case Conn::failed: return t(QStringLiteral("app.homePage.waitingNetwork"));
    case Conn::connected: break;
    }
    // The moments tab carries the chats title.
    return t(labelKey(tab_ == kMoments ? kChats : tab_));
}

// The right slot's preferred width in the wide layout; fitWideSlots may reduce it. The chats tab
// needs 140 instead of 96 when its extra contacts button is shown.
int HomePage::rightSlotWidth() const
{
    if (tab_ == kChats)
        return visibleTabs().contains(kContacts) ? 96 : 140;
    if (tab_ == kUs)
        return 96;
    if (tab_ == kMoments && momentsActions_)
        return 96;
    return 52;
}

int HomePage::leftSlotWidth() const
{
    if (tab_ != kChats)
        return 52;
    // A 12-pixel gap plus the stories header at its hint or its minimum width, whichever is
    // larger. Without stories just the gap remains.
    return 12 + (storiesHeader_ ? storiesHeader_->sizeHint().expandedTo(storiesHeader_->minimumSize()).width() : 0);
}

// Moves the stories header and the add-friend button between the two slots when the layout flips.
// The left slot exists for the wide layout; narrow keeps everything on the right.
void HomePage::placeHeaderActions()
{
    // Moves w into a row: before the widget before, or before the row's last
    // item (its stretch) when before is none; a negative at counts from the end.
    const auto moveInto = [](QWidget* w, QHBoxLayout* to, QWidget* before, int at) {
        // Taken out of its old row before the index is worked out, since removing a widget from
        // the same row would shift the positions after it.
        if (w->parentWidget() && w->parentWidget()->layout())
            w->parentWidget()->layout()->removeWidget(w);
        // For at = -1 in a row of stories and stretch, count() is 2, so the widget goes to index
        // 1, between them.
        const int index = before ? to->indexOf(before) : (at < 0 ? to->count() + at : at);
        to->insertWidget(index, w);
    };
    auto* lockNow = rightSlot_->findChild<QWidget*>(QStringLiteral("us-lock-now"));
    // refreshHeader calls this each time, so the last placement is remembered and the widgets move
    // on a change of layout alone.
    const bool moved = placedWide_ != int(wide_);
    placedWide_ = int(wide_);
    if (wide_) {
        // Before the left slot's stretch: left-aligned.
        if (moved) {
            if (storiesHeader_)
                moveInto(storiesHeader_, leftLay_, nullptr, 0);
            moveInto(addFriend_, leftLay_, nullptr, -1);
        }
    } else {
        // The actions: the stories header first, the add-friend button before the lock.
        if (moved) {
            if (storiesHeader_)
                moveInto(storiesHeader_, rightLay_, nullptr, 1);
            moveInto(addFriend_, rightLay_, lockNow, 0);
        }
        // Lifts the fixed width that fitWideSlots set, which would otherwise stay in force after
        // the switch to narrow.
        rightSlot_->setMinimumWidth(0);
        rightSlot_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    leftSlot_->setVisible(wide_);
}

// Brings the whole header in line with the tab, the connection, the layout and the couple space.
// Like refreshBars it works from current state and can be repeated freely.
void HomePage::refreshHeader()
{
    const bool connected = !s_.conn || Conn(s_.conn->value()) == Conn::connected;
    title_->setText(titleText());
    QFont f = title_->font();
    // The large title is for tab names in the narrow layout. Connection messages are longer and
    // take the small font in both layouts.
    if (!wide_ && connected) {
        f.setPixelSize(28);
        f.setWeight(QFont::Bold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    } else {
        f.setPixelSize(17);
        f.setWeight(QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    }
    title_->setFont(f);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(
        (connected ? tg(this).textPrimary : tg(this).textMuted).name(QColor::HexArgb)));
    title_->setAlignment(wide_ ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    // The wide header keeps one line, cut short; the narrow one gives the
    // connection line a second line rather than cut it.
    title_->setWordWrap(!wide_ && !connected);
    header_->setVisible(tab_ != kSquare);
    header_->setFixedHeight(wide_ ? 52 : 60);
    placeHeaderActions();
    const bool onChats = tab_ == kChats, onContacts = tab_ == kContacts;
    const bool contactsHidden = !visibleTabs().contains(kContacts);
    // Narrow: the new-chat menu holds the new group, and the start button opens that menu.
    rightSlot_->findChild<QWidget*>(QStringLiteral("newGroup"))->setVisible(onChats && wide_);
    auto* startChat = rightSlot_->findChild<QWidget*>(QStringLiteral("startChat"));
    startChat->setVisible(onChats);
    startChat->setToolTip(t(wide_ ? QStringLiteral("conversations.startChat") : QStringLiteral("app.homePage.newChatTip")));
    if (storiesHeader_)
        storiesHeader_->setVisible(onChats);
    addFriend_->setVisible(onContacts);
    if (momentsActions_)
        momentsActions_->setVisible(tab_ == kMoments);
    rightSlot_->findChild<QWidget*>(QStringLiteral("chats-contacts"))->setVisible(onChats && contactsHidden);
    // The lock-now button while the couple-space lock is on and the space open.
    const UsSpace& us = s_.chats.us;
    auto* lockNow = rightSlot_->findChild<QWidget*>(QStringLiteral("us-lock-now"));
    lockNow->setVisible(tab_ == kUs && us.lockOn() && !us.locked());
    // The add button while the space is open: after the lock-now button when
    // wide, before it when narrow.
    usAdd_->setVisible(tab_ == kUs && !us.locked());
    // Removed first, so that indexOf(lockNow) is counted without it. With the lock button then at
    // index 5, the add button goes to 6 when wide; when narrow it takes 5 and moves the lock
    // button on to 6.
    rightLay_->removeWidget(usAdd_);
    rightLay_->insertWidget(rightLay_->indexOf(lockNow) + (wide_ ? 1 : 0), usAdd_);
    spinner_->setVisible(!wide_ && !connected);
    if (auto* row = qobject_cast<QHBoxLayout*>(header_->layout())) {
        // Narrow: the title 20 pixels in from the side. Wide: 8 pixels, and the
        // slots hold their own gaps, so the title has all the room between them.
        row->setContentsMargins(wide_ ? 8 : 20, 0, 8, 0);
        // A spacing of -1 returns the row to the style's default.
        row->setSpacing(wide_ ? 0 : -1);
        row->setStretchFactor(title_, wide_ ? 1 : 0);
        // The item after the spinner is the stretch added in the constructor. Exactly one of the
        // title and that stretch takes the spare room, so an item put between spinner and stretch
        // would break this.
        row->setStretch(row->indexOf(spinner_) + 1, wide_ ? 0 : 1);
    }
    // Last, because it measures the title's text and font, the margins and the buttons'
    // visibility, all set above.
    if (wide_)
        fitWideSlots();
}

void HomePage::fitWideSlots()
{
    // The slots keep their set widths while the title fits between them. When
    // friends' stories fill the left slot, the right slot gives up its spare
    // room (down to the buttons it shows), then the left slot its gap after
    // the stories, so the title stays readable.
    int left = leftSlotWidth();
    int right = rightSlotWidth();
    // The room the visible buttons really need. Two 36-pixel buttons with a spacing of 2 come to
    // 74; the first one adds no spacing. isVisibleTo also counts buttons while the window itself
    // is not yet on screen.
    int buttons = 0;
    for (QWidget* w : rightSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(rightSlot_))
            buttons += w->sizeHint().expandedTo(w->minimumSize()).width() + (buttons > 0 ? rightLay_->spacing() : 0);
    const QMargins margins = header_->layout()->contentsMargins();
    const int room = SplitView::kSidebarWidth - margins.left() - margins.right() - left - right;
    // Whole pixels and a little air: the label cuts a text a fraction too wide.
    const int need = int(std::ceil(QFontMetricsF(title_->font()).horizontalAdvance(title_->text()))) + 4;
    // Say the title lacks 30 pixels, the right slot has 96 and its buttons need 74. The right slot
    // gives 22 and shrinks to 74; the other 8 come out of the left slot's 12-pixel gap.
    int missing = need - room;
    if (missing > 0) {
        // The inner min keeps the spare room at zero or more when the buttons need more than the
        // slot's set width.
        const int give = std::min(missing, right - std::min(right, buttons));
        right -= give;
        missing -= give;
    }
    if (missing > 0 && storiesHeader_ && storiesHeader_->isVisibleTo(leftSlot_))
        left -= std::min(missing, std::max(0, left - storiesHeader_->width()));
    leftSlot_->setFixedWidth(left);
    rightSlot_->setFixedWidth(right);
}

// Follows size changes of the stories header, the one object this filter is installed on. The
// event is passed on, not consumed.
bool HomePage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == storiesHeader_ && e->type() == QEvent::Resize && wide_)
        fitWideSlots();
    return QWidget::eventFilter(watched, e);
}

void HomePage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    const bool wide = e->size().width() >= kWideWidth;
    // Most resizes stay on one side of kWideWidth and end here; the header and the bar are redone
    // when the limit is crossed.
    if (wide == wide_)
        return;
    wide_ = wide;
    refreshHeader();
    refreshBars();
}

// Handles a desktop shortcut and returns whether it was used. On false, keyPressEvent hands the
// event to the base class, so an unused combination can still serve elsewhere.
bool HomePage::onKey(QKeyEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    // Only while nothing is pushed or shown over the frame.
    if (!Navigator::isOnTop(this))
        return false;
    const auto shortcut = shortcutFor(comboOfEvent(e->key(), e->modifiers()), DesktopKeys::bindings().value());
    if (!shortcut)
        return false;
    // A held key repeats for moving through the chats; repeating the other actions would reopen
    // pages or close one thing after another.
    if (e->isAutoRepeat() && shortcut->kind != ShortcutKind::move)
        return false;
    // The chats list's order without the couple space's chats while the space stands apart.
    const Conversations list =
        kesh::im::chatListChats(s_.chats.conversations ? s_.chats.conversations->value() : Conversations{},
                                s_.chats.us.members(), s_.chats.us.active());
    const auto open = [this](const openim::ConversationInfo& c) {
        showChat(Navigator::of(this), Conversation{c.conversationID.value_or(QString()), QVariant(c.toJson())});
    };
    switch (shortcut->kind) {
    case ShortcutKind::search:
        // The tab comes first, so the search field is on the visible page when it gets the focus.
        setTab(kChats);
        chats_->focusSearch();
        return true;
    case ShortcutKind::newChat: push(this, nav::pages().addFriend()); return true;
    case ShortcutKind::settings: setTab(kSettings); return true;
    case ShortcutKind::jump:
        // The argument is a zero-based position. Past the end of the list the key counts as
        // unused.
        if (shortcut->arg >= list.size())
            return false;
        setTab(kChats);
        open(list[shortcut->arg]);
        return true;
    case ShortcutKind::move: {
        if (list.isEmpty())
            return false;
        const QString shown = paneConversationID();
        // Stays -1 when the pane is empty or its chat is not in the list.
        int at = -1;
        for (int i = 0; i < list.size() && !shown.isEmpty(); ++i)
            if (list[i].conversationID.value_or(QString()) == shown)
                at = i;
        const int n = int(list.size());
        // With five chats and none open, a step down opens index 0 and a step up index 4. From
        // index 4 a step down is held at 4; nothing opens again, but the key still counts as used.
        const int target = at < 0 ? (shortcut->arg > 0 ? 0 : n - 1) : qBound(0, at + shortcut->arg, n - 1);
        if (target != at)
            open(list[target]);
        return true;
    }
    case ShortcutKind::close:
        if (!wideLayout() || !pane().value())
            return false;
        // Closes one layer at a time: pages pushed inside the pane go first, then the chat itself.
        if (Navigator* nav = split_->paneNavigator(); nav && nav->canPop())
            nav->pop();
        else
            closePaneChat();
        return true;
    }
    return false;
}

void HomePage::keyPressEvent(QKeyEvent* e)
{
    if (onKey(e))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

} // namespace kesh::ui::home

#include "moc_home_page.cpp"
