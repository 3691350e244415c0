/*
 * Shows two lists of people, incoming friend requests and blocked users, whose rows carry action
 * buttons. Both pages draw from their own list and reach the IM client through a set of
 * replaceable functions. A button goes through act(), which marks the user ID as running, redraws
 * with that row disabled, awaits the call, reloads the list and then clears the mark. Redrawing
 * builds a fresh scroll area each time and carries the scroll position over from the old one.
 */
#include "src/ui/contacts/people_lists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::contacts {

namespace {

constexpr int kPeopleEmptyTop = 160;

// Turns a client that no longer exists into an exception. It is thrown as soon as one of the
// functions from fromIm() is called, not when its task is awaited, so the call itself has to stand
// inside the caller's try block.
im::Im& signedIn(const QPointer<im::Im>& im)
{
    if (!im)
        throw std::runtime_error("signed out");
    return *im;
}

QPushButton* peopleButton(const QString& name, const QString& text, bool filled, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("kind", filled ? kFilledButton : kTextButton);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The rows of a list page: the busy indicator before the first load, then a
// scrolling column (kept at its position across rebuilds) or the empty line.
class PeopleRows {
public:
    // Lives for one rebuild: begin(), then the rows or the empty line, then end(). body_ is a
    // reference to the page's own pointer, so the swap in end() updates the page. emptyLine() and
    // content() use the area that begin() creates.
    PeopleRows(QWidget* page, QWidget*& body) : page_(page), body_(body) {}

    QVBoxLayout* begin()
    {
        // A body that is not a scroll area, such as the busy indicator before the first load,
        // gives null here and a start position of 0.
        auto* old = qobject_cast<QScrollArea*>(body_);
        scrolled_ = old ? old->verticalScrollBar()->value() : 0;
        QVBoxLayout* column = nullptr;
        area_ = groups::rowsArea(QStringLiteral("rows"), page_, &column);
        return column;
    }
    void emptyLine(QVBoxLayout* column, const QString& text)
    {
        column->addSpacing(kPeopleEmptyTop);
        column->addWidget(groups::centredLine(QStringLiteral("empty"), text, tg(page_).textMuted, area_->widget()));
    }
    // The position is restored last because a scroll bar limits its value to its current range,
    // and a new area has no useful range until it is shown and laid out. If rows have gone, the
    // same limit applies: a saved 300 with a new maximum of 120 becomes 120.
    void end(QVBoxLayout* column)
    {
        column->addStretch(1);
        groups::swapBody(page_, body_, area_);
        area_->show(); // at once, not on the layout's next pass
        area_->verticalScrollBar()->setValue(scrolled_);
    }
    QWidget* content() const { return area_->widget(); }

private:
    QWidget* page_;
    QWidget*& body_;
    QScrollArea* area_ = nullptr;
    int scrolled_ = 0;
};

// Lays out the face, then the texts with all the stretch, and hands the row's layout back through
// trailing, so whatever the caller adds lands at the right end. trailing must not be null. An
// empty subtitle creates no second label.
QWidget* personRow(const QString& name, const QString& id, const QString& nickname, const QString& face,
                   const QString& subtitle, QWidget* parent, QHBoxLayout** trailing)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(12);
    line->addWidget(new Avatar(id, nickname, face, 44, row), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(nickname, row);
    title->setObjectName(QStringLiteral("title"));
    texts->addWidget(title);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(row);
        sub->setObjectName(QStringLiteral("subtitle"));
        sub->setWordWrap(true);
        sub->setTextFormat(Qt::PlainText);
        // At most two lines, the second ending in an ellipsis.
        const QFontMetrics fm = sub->fontMetrics();
        // With a line spacing of 17 this allows 36 pixels. The text itself is cut at 440 pixels,
        // two lines of 220, and the tooltip keeps the whole of it.
        sub->setMaximumHeight(fm.lineSpacing() * 2 + 2);
        sub->setText(fm.elidedText(subtitle, Qt::ElideRight, 2 * 220));
        sub->setToolTip(subtitle);
        sub->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textMuted.name(QColor::HexArgb)));
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    *trailing = line;
    return row;
}

// A tap on a request row opens the sender's profile.
class TapRow : public QObject {
public:
    // Owned by the row, so the filter is deleted with it and the caller keeps no pointer. The
    // callback is called unchecked and must not be empty.
    TapRow(QWidget* row, std::function<void()> tap) : QObject(row), tap_(std::move(tap))
    {
        row->installEventFilter(this);
        row->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QWidget*>(watched)->rect().contains(
                                                           static_cast<QMouseEvent*>(e)->position().toPoint()))
            tap_();
        // The event is only observed, so the row still handles it as usual.
        return false;
    }

private:
    std::function<void()> tap_;
};

} // namespace

// Each function holds a guarded pointer instead of a reference, because a page can keep its copy
// after the client is destroyed. signedIn() tests the pointer at every call, and the page then
// deals with the exception like any other failed request.
FriendshipCalls FriendshipCalls::fromIm()
{
    QPointer<im::Im> im(&im::Im::I());
    FriendshipCalls c;
    c.untilReady = [im] { return signedIn(im).untilReady(); };
    c.requests = [im] { return signedIn(im).sdk().friendshipManager().getFriendApplicationListAsRecipient(); };
    c.accept = [im](QString id) { return signedIn(im).sdk().friendshipManager().acceptFriendApplication(id); };
    c.refuse = [im](QString id) { return signedIn(im).sdk().friendshipManager().refuseFriendApplication(id); };
    c.recount = [im] { return signedIn(im).refreshFriendRequests(); };
    c.blacklist = [im] { return signedIn(im).sdk().friendshipManager().getBlacklist(); };
    c.unblock = [im](QString id) { return signedIn(im).sdk().friendshipManager().removeBlacklist(id); };
    return c;
}

// A missing time counts as 0, and the stable sort keeps equal times in the order received: A at 5,
// B without a time, C at 9 and D at 5 become C, A, D, B.
QList<openim::FriendApplicationInfo> sortedRequests(QList<openim::FriendApplicationInfo> list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.createTime.value_or(0) > b.createTime.value_or(0);
    });
    return list;
}

PeopleListPage::PeopleListPage(FriendshipCalls calls, QWidget* parent) : QWidget(parent), calls_(std::move(calls)) {}

// The ID and the action are taken by value, because the first rebuild() replaces the row whose
// click passed them in. A second call for an ID already running returns at once, while different
// IDs may run side by side.
QCoro::Task<> PeopleListPage::act(QString id, std::function<QCoro::Task<>()> action)
{
    QPointer<PeopleListPage> self(this);
    if (acting_.contains(id))
        co_return;
    acting_.insert(id);
    rebuild();
    try {
        auto running = action();
        co_await std::move(running);
        if (!self)
            co_return;
        // The ID stays marked during the reload, so the buttons do not come back to life on a row
        // whose request was just answered. Both load() overrides log their own errors, so the
        // toast below reports a failed action and not a failed reload.
        auto reloading = load();
        co_await std::move(reloading);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    // Done after success and failure alike; after a failure this redraw enables the buttons again
    // for another try.
    acting_.remove(id);
    rebuild();
}

FriendRequestsPage::FriendRequestsPage(FriendshipCalls calls, QWidget* parent) : PeopleListPage(std::move(calls), parent)
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-friendRequests"), t(QStringLiteral("friendRequests.title")));
    setProperty("pageName", QStringLiteral("friendRequests"));
    body_ = groups::loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    // Started here and not in the base constructor, where load() is still pure virtual.
    auto loading = load();
    Q_UNUSED(loading);
}

// Two separate steps, the list and then the recount. A list that arrives when the page is no
// longer shown is dropped, yet the recount still runs as long as the page exists. After a failed
// read the earlier requests stay, and loaded_ is set so that the busy indicator gives way to them
// or to the empty line.
QCoro::Task<> FriendRequestsPage::load()
{
    QPointer<FriendRequestsPage> self(this);
    try {
        auto waiting = calls_.untilReady();
        co_await std::move(waiting);
        if (!self)
            co_return;
        auto asking = calls_.requests();
        QList<openim::FriendApplicationInfo> list = co_await std::move(asking);
        if (self && Navigator::isStillShown(self)) {
            requests_ = sortedRequests(std::move(list));
            loaded_ = true;
            rebuild();
        }
    } catch (const std::exception& e) {
        qWarning("friend requests not loaded: %s", e.what());
        if (self && Navigator::isStillShown(self)) {
            loaded_ = true;
            rebuild();
        }
    }
    if (!self)
        co_return;
    // The badge follows even when the list could not be read.
    try {
        // The last use of the page: nothing after this wait touches a member, so no further check
        // of self is needed.
        auto recounting = calls_.recount();
        co_await std::move(recounting);
    } catch (const std::exception& e) {
        qWarning("friend requests not recounted: %s", e.what());
    }
}

void FriendRequestsPage::rebuild()
{
    PeopleRows rows(this, body_);
    QVBoxLayout* column = rows.begin();
    if (requests_.isEmpty())
        rows.emptyLine(column, t(QStringLiteral("app.contacts.friendRequestsPage.empty")));
    for (const openim::FriendApplicationInfo& a : std::as_const(requests_)) {
        const QString from = a.fromUserID.value_or(QString());
        QHBoxLayout* trailing = nullptr;
        QWidget* row = personRow(QStringLiteral("request-") + from, from, a.fromNickname.value_or(QString()),
                                 a.fromFaceURL.value_or(QString()), a.reqMsg.value_or(QString()), rows.content(), &trailing);
        // 1 is drawn as added and -1 as refused. Every other value, including a missing one read
        // as 0, counts as pending and gets the two buttons.
        const int result = int(a.handleResult.value_or(0));
        if (result == 1 || result == -1) {
            auto* handled = new QLabel(t(result == 1 ? QStringLiteral("friendRequests.added") : QStringLiteral("friendRequests.refused")), row);
            handled->setObjectName(QStringLiteral("handled"));
            handled->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name(QColor::HexArgb)));
            trailing->addWidget(handled, 0, Qt::AlignVCenter);
        } else {
            // Both buttons follow the same mark, so refusing also blocks agreeing until the first
            // answer is through.
            const bool waiting = acting(from);
            auto* refuse = peopleButton(QStringLiteral("refuse"), t(QStringLiteral("friendRequests.refuse")), false, row);
            auto* agree = peopleButton(QStringLiteral("agree"), t(QStringLiteral("app.contacts.friendRequestsPage.agree")), true, row);
            refuse->setEnabled(!waiting);
            agree->setEnabled(!waiting);
            connect(refuse, &QPushButton::clicked, this, [this, from] {
                auto answering = act(from, [c = calls_, from] { return c.refuse(from); });
                Q_UNUSED(answering);
            });
            connect(agree, &QPushButton::clicked, this, [this, from] {
                auto answering = act(from, [c = calls_, from] { return c.accept(from); });
                Q_UNUSED(answering);
            });
            trailing->addWidget(refuse, 0, Qt::AlignVCenter);
            trailing->addWidget(agree, 0, Qt::AlignVCenter);
        }
        new TapRow(row, [this, from] {
            auto pushing = push(this, nav::pages().userProfile(from));
            Q_UNUSED(pushing);
        });
        column->addWidget(row);
    }
    rows.end(column);
}

BlacklistPage::BlacklistPage(FriendshipCalls calls, QWidget* parent) : PeopleListPage(std::move(calls), parent)
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-blacklist"), t(QStringLiteral("blacklist.title")));
    setProperty("pageName", QStringLiteral("blacklist"));
    body_ = groups::loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    auto loading = load();
    Q_UNUSED(loading);
}

// Success and failure meet at the end: a failed read keeps the earlier entries but still sets
// loaded_ and redraws. If the page is gone or no longer shown, both paths return without changing
// anything.
QCoro::Task<> BlacklistPage::load()
{
    QPointer<BlacklistPage> self(this);
    try {
        auto waiting = calls_.untilReady();
        co_await std::move(waiting);
        if (!self)
            co_return;
        auto asking = calls_.blacklist();
        QList<openim::BlacklistInfo> list = co_await std::move(asking);
        if (!self || !Navigator::isStillShown(self))
            co_return;
        entries_ = std::move(list);
    } catch (const std::exception& e) {
        qWarning("block list not loaded: %s", e.what());
        if (!self || !Navigator::isStillShown(self))
            co_return;
    }
    loaded_ = true;
    rebuild();
}

void BlacklistPage::rebuild()
{
    PeopleRows rows(this, body_);
    QVBoxLayout* column = rows.begin();
    if (entries_.isEmpty())
        rows.emptyLine(column, t(QStringLiteral("blacklist.empty")));
    for (const openim::BlacklistInfo& b : std::as_const(entries_)) {
        const QString id = b.userID.value_or(QString());
        QHBoxLayout* trailing = nullptr;
        QWidget* row = personRow(QStringLiteral("blocked-") + id, id, b.nickname.value_or(QString()), b.faceURL.value_or(QString()),
                                 QString(), rows.content(), &trailing);
        auto* remove = peopleButton(QStringLiteral("remove"), t(QStringLiteral("app.contacts.blacklistPage.remove")), false, row);
        remove->setEnabled(!acting(id));
        // The row is not taken out here. It disappears when act() reloads the list, so a failed
        // call leaves the user listed.
        connect(remove, &QPushButton::clicked, this, [this, id] {
            auto removing = act(id, [c = calls_, id] { return c.unblock(id); });
            Q_UNUSED(removing);
        });
        trailing->addWidget(remove, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    rows.end(column);
}

} // namespace kesh::ui::contacts
