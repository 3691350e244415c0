/*
 * Lists the pending group invitations and sends the answers. load() fetches the list, shares its
 * size through pendingCount and ends in rebuild(), which draws the rows anew from invites_,
 * failed_ and answering_. answer() marks an invitation as busy, sends the reply and loads again;
 * an accepted one leads on to the group's chat. Outside calls go through GroupInvitesDeps, so the
 * page itself does not depend on the IM service.
 */
#include "src/ui/groups/group_invites_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "src/api/groups/groups_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/home/pull_refresh.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/lifecycle.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::groups {
namespace {

constexpr int kEmptyTop = 160;

QPushButton* answerButton(const QString& name, const QString& text, bool filled, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("kind", filled ? kFilledButton : kTextButton);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The QPointer is passed by value and so lives in the coroutine itself. A pull that fires after
// the page is gone finishes at once with nothing done.
QCoro::Task<> reloadInvites(QPointer<GroupInvitesPage> page)
{
    if (!page)
        co_return;
    auto loading = page->load();
    co_await std::move(loading);
}

} // namespace

GroupInvitesDeps GroupInvitesDeps::fromIm(im::Im* im)
{
    GroupInvitesDeps d;
    d.list = [im] { return im->biz().groups().groupInvites(); };
    d.accept = [im](QString id) { return im->biz().groups().acceptGroupInvite(std::move(id)); };
    // The wrapper waits for the reply and hands no value on, as the Task<> of decline requires. It
    // reads im before the first suspension, so the captured pointer is not needed after the wait.
    d.decline = [im](QString id) -> QCoro::Task<> {
        auto declining = im->biz().groups().declineGroupInvite(std::move(id));
        co_await std::move(declining);
    };
    // This is a pointer into the IM service, not a copy, so im must outlive every page built on
    // these deps.
    d.pendingCount = &im->groupInvites;
    d.openChat = [](QWidget* context, QString groupID) { return ui::openChat(context, ChatTarget{QString(), groupID}); };
    return d;
}

// The calendar date decides, not the hours passed. With now at 5 March 00:10, an invitation of 5
// March 00:05 gives "00:05", while one of 4 March 23:59 is only minutes older but gets month 3,
// day 4 and "23:59". The year is not passed to the text.
QString inviteTimeLabel(const QDateTime& createdAt, const QDateTime& now)
{
    const QString hm = createdAt.toString(QStringLiteral("HH:mm"));
    if (createdAt.date() == now.date())
        return hm;
    return t(QStringLiteral("groupInvites.dateTime"), {{QStringLiteral("m"), QString::number(createdAt.date().month())},
                                                       {QStringLiteral("d"), QString::number(createdAt.date().day())},
                                                       {QStringLiteral("hm"), hm}});
}

GroupInvitesPage::GroupInvitesPage(GroupInvitesDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("groupInvitesPage"), t(QStringLiteral("groupInvites.title")));
    body_ = loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    QVBoxLayout* unused = nullptr;
    area_ = rowsArea(QStringLiteral("invites"), this, &unused);
    area_->hide();
    col->addWidget(area_, 1);
    // Pulling the list down past its top loads again.
    new home::PullRefresh(area_, [self = QPointer<GroupInvitesPage>(this)] { return reloadInvites(self); }, [] { return true; },
                          this);
    // With this as the context object, Qt drops the connection when the page is destroyed, so the
    // handler never runs on a dead page.
    connect(&AppLifecycle::I(), &ObservableSignal::changed, this, [this] {
        if (AppLifecycle::I().value() == Lifecycle::Resumed) {
            auto loading = load();
            Q_UNUSED(loading);
        }
    });
    // The constructor cannot wait, so the task is dropped and the load goes on by itself. Until it
    // ends, the loading indicator stands in for the hidden area_.
    auto loading = load();
    Q_UNUSED(loading);
}

QCoro::Task<> GroupInvitesPage::load()
{
    QPointer<GroupInvitesPage> self(this);
    try {
        auto listing = deps_.list();
        QList<kesh::GroupInvite> list = co_await std::move(listing);
        if (deps_.pendingCount)
            deps_.pendingCount->set(list.size());
        if (!self)
            co_return;
        invites_ = std::move(list);
        failed_ = false;
    } catch (const std::exception&) {
        if (!self)
            co_return;
        // A failed load leaves the invitations already shown in place and is then not reported.
        // Only with nothing to show does failed_ become true, and rebuild() words the empty line
        // as a failure instead of "no invitations".
        failed_ = invites_.isEmpty();
    }
    loaded_ = true;
    rebuild();
}

void GroupInvitesPage::rebuild()
{
    const Tg& c = tg(this);
    body_->hide();
    area_->show();
    // The rows are drawn anew in the same scrolling area, which keeps its position.
    const int scrolled = area_->verticalScrollBar()->value();
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 8, 0, 24);
    rows->setSpacing(0);
    if (invites_.isEmpty()) {
        rows->addSpacing(kEmptyTop);
        rows->addWidget(centredLine(QStringLiteral("empty"),
                                    (failed_ ? t(QStringLiteral("app.groups.groupInvitesPage.loadFailedPull"))
                                             : t(QStringLiteral("groupInvites.empty"))),
                                    c.textMuted, content));
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (const kesh::GroupInvite& invite : invites_) {
        auto* row = new QWidget(content);
        row->setObjectName(QStringLiteral("invite-") + invite.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(12);
        line->addWidget(new Avatar(invite.groupID, invite.groupName.isEmpty() ? invite.groupID : invite.groupName, QString(), 44, row),
                        0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* text = new QLabel(invite.text(), row);
        text->setObjectName(QStringLiteral("text"));
        text->setWordWrap(true);
        // The text is held to about three lines: with a line spacing of 17 pixels the limit is 17
        // * 3 + 2 = 53 pixels.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 2);
        texts->addWidget(text);
        if (invite.createdAt) {
            auto* when = new QLabel(inviteTimeLabel(*invite.createdAt, now), row);
            when->setObjectName(QStringLiteral("time"));
            when->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c.textMuted.name(QColor::HexArgb)));
            texts->addWidget(when);
        }
        line->addLayout(texts, 1);
        // The busy state is kept by id in answering_ and not in the buttons, because a rebuild
        // replaces the buttons. Only this invitation's pair is disabled; the others can still be
        // answered.
        const bool busy = answering_.contains(invite.id);
        auto* decline = answerButton(QStringLiteral("decline"), t(QStringLiteral("groupInvites.decline")), false, row);
        auto* agree = answerButton(QStringLiteral("agree"), t(QStringLiteral("groupInvites.agree")), true, row);
        decline->setEnabled(!busy);
        agree->setEnabled(!busy);
        connect(decline, &QPushButton::clicked, this, [this, invite] {
            auto answering = answer(invite, false);
            Q_UNUSED(answering);
        });
        connect(agree, &QPushButton::clicked, this, [this, invite] {
            auto answering = answer(invite, true);
            Q_UNUSED(answering);
        });
        line->addWidget(decline, 0, Qt::AlignVCenter);
        line->addWidget(agree, 0, Qt::AlignVCenter);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    area_->setWidget(content);
    content->setAutoFillBackground(false); // the area turned it on
    area_->verticalScrollBar()->setValue(scrolled);
}

// The invitation is taken by value because load() replaces invites_ while this coroutine is
// suspended, and a reference into the list would dangle.
QCoro::Task<> GroupInvitesPage::answer(kesh::GroupInvite invite, bool accept)
{
    QPointer<GroupInvitesPage> self(this);
    // A second answer to the same invitation stops here while the first is still under way.
    if (answering_.contains(invite.id))
        co_return;
    // The id goes in before rebuild(), which reads answering_ to draw both buttons disabled.
    answering_.insert(invite.id);
    rebuild();
    try {
        if (accept) {
            auto accepting = deps_.accept(invite.id);
            const QString joined = co_await std::move(accepting);
            if (!self)
                co_return;
            // Loading before the chat opens brings the list and the pending count up to date while
            // the page is still here.
            auto reloading = load();
            co_await std::move(reloading);
            // Someone who has moved to another page during the two waits gets neither the toast
            // nor a chat opened over what they are now looking at.
            if (!self || !Navigator::isStillShown(self))
                co_return;
            toast(this, t(QStringLiteral("groupInvites.joined"),
                          {{QStringLiteral("name"), invite.groupName.isEmpty() ? joined : invite.groupName}}));
            self->answering_.remove(invite.id);
            // The reply may carry no id. With joined empty the chat opens on the invitation's own
            // groupID; otherwise the id from the reply wins.
            auto opening = deps_.openChat(this, joined.isEmpty() ? invite.groupID : joined);
            co_await std::move(opening);
            co_return;
        }
        auto declining = deps_.decline(invite.id);
        co_await std::move(declining);
        if (!self)
            co_return;
        toast(this, t(QStringLiteral("groupInvites.declined")));
    } catch (const std::exception& e) {
        // Failures of accepting, of declining and of opening the chat all arrive here, and then go
        // on to the reload below.
        if (!self)
            co_return;
        toast(this, errText(e));
    }
    auto reloading = load();
    co_await std::move(reloading);
    if (!self)
        co_return;
    // The id is released only after the reload, so the buttons stay disabled until the list is
    // fresh. load() has drawn its rows with the id still marked as busy, hence the second
    // rebuild(), which enables them if the invitation is still listed.
    answering_.remove(invite.id);
    rebuild();
}

} // namespace kesh::ui::groups
