/*
 * Builds two pages: the people the user follows, and a waterfall of the notes they saved. The
 * followed list is fetched as ids first and people's details second, and only then are rows drawn
 * from the store's names and faces. A single rebuild step turns the current state into rows; it
 * runs after loading, after a successful follow change and when the store reports new people. The
 * saved notes have no state of their own here: a paged list feeds the card view directly.
 */
#include "src/ui/feed/people_pages.h"

#include "src/api/square/square_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kesh::ui::feed {

namespace {

using kesh::ui::moments::momentsEnv;
using kesh::ui::moments::momentsStore;

} // namespace

// Three levels matter to callers: the returned layout sits on host, setWidget moves host under the
// scroll area's viewport, and the viewport belongs to the scroll area. FollowingPage::rebuild
// climbs exactly that chain to show or hide the scroll area, so a wrapper added between them would
// break it.
QVBoxLayout* paperColumn(QWidget* page, QVBoxLayout* into, int verticalMargin)
{
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    QPalette pal = host->palette();
    pal.setColor(QPalette::Window, tg(page).paper);
    host->setPalette(pal);
    host->setAutoFillBackground(true);
    auto* list = new QVBoxLayout(host);
    list->setContentsMargins(16, verticalMargin, 16, verticalMargin);
    scroll->setWidget(host);
    scroll->hide();
    into->addWidget(scroll, 1);
    return list;
}

FollowingPage::FollowingPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("following-page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("feed.me.following")), this));
    status_ = new QLabel(t(QStringLiteral("common.loading")), this);
    status_->setObjectName(QStringLiteral("following-status"));
    status_->setAlignment(Qt::AlignCenter);
    QPalette pal = status_->palette();
    pal.setColor(QPalette::WindowText, tg(this).textSecondary);
    status_->setPalette(pal);
    col->addWidget(status_, 1);
    list_ = paperColumn(this, col, 8);
    listHost_ = list_->parentWidget();
    // Rows copy names and faces when they are built, so a change in the store shows up only
    // through a new build. Ticks that come before load has finished do nothing, because users_ is
    // still unset.
    momentsStore().peopleTick.listen(this, [this](const auto&) { rebuild(); });
    load();
}

// Waits for the people's details before setting users_, so the first rows can be built with them.
// If either request throws, the error is shown as a toast and the page falls to its empty state.
QCoro::Task<> FollowingPage::load()
{
    // The page can be destroyed while a request is pending. Each path that resumes checks this
    // pointer before it touches a member.
    QPointer<FollowingPage> self(this);
    try {
        auto fetching = momentsEnv().biz().square().followingList();
        const QStringList ids = co_await std::move(fetching);
        auto people = momentsStore().ensurePeople(QSet<QString>(ids.begin(), ids.end()));
        co_await std::move(people);
        if (!self)
            co_return;
        users_ = ids;
    } catch (...) {
        if (!self)
            co_return;
        toast(this, errText(std::current_exception()));
        // An empty list, not an unset one: rebuild returns early on unset, which would leave the
        // loading text up.
        users_ = QStringList();
    }
    rebuild();
}

// Replaces all rows from users_ and unfollowed_. Unset users_ means still loading, while an empty
// list means there is nobody to show, and then the status label takes the place of the scroll
// area.
void FollowingPage::rebuild()
{
    if (!users_)
        return;
    QWidget* scroll = listHost_->parentWidget() ? listHost_->parentWidget()->parentWidget() : nullptr;
    status_->setVisible(users_->isEmpty());
    if (scroll)
        scroll->setVisible(!users_->isEmpty());
    status_->setText(t(QStringLiteral("feed.me.followingEmpty")));
    // takeAt hands the item over to the caller, and a layout item doesn't own its widget, so both
    // are deleted. For the closing stretch widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = list_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& id : std::as_const(*users_)) {
        auto* row = new QPushButton(listHost_);
        row->setObjectName(QStringLiteral("following-") + id);
        row->setFlat(true);
        // The shared button style's height and padding would squeeze the face.
        row->setProperty("personRow", true);
        row->setStyleSheet(QStringLiteral("QPushButton[personRow=\"true\"]{min-height:56px;padding:0;border-radius:0}"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* face = new Avatar(id, momentsStore().nameOf(id), momentsStore().faceOf(id), 40, row);
        // Lets clicks on the face fall through to the row, which opens the profile; the name label
        // does the same. The toggle button keeps its own clicks.
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(face);
        auto* name = new QLabel(momentsStore().nameOf(id), row);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(name, 1);
        const bool off = unfollowed_.contains(id);
        auto* button = new QPushButton(t(off ? QStringLiteral("feed.follow") : QStringLiteral("feed.following")), row);
        button->setObjectName(QStringLiteral("following-toggle-") + id);
        button->setProperty("filled", off);
        if (off)
            button->setStyleSheet(QStringLiteral("background:%1;color:%2;border:none;border-radius:14px;padding:4px 14px;")
                                      .arg(tg(this).accent.name(), tg(this).onAccent.name()));
        connect(button, &QPushButton::clicked, this, [this, id] { toggle(id); });
        line->addWidget(button);
        connect(row, &QPushButton::clicked, this, [this, id] {
            if (const auto& open = momentsEnv().openProfile)
                open(this, id);
        });
        list_->addWidget(row);
    }
    list_->addStretch(1);
}

// The old state doubles as the wanted one: for a followed id wasUnfollowed is false, so
// setFollow(id, false) unfollows and the id joins unfollowed_. The next click sends true and
// removes it. The set changes only after the request succeeds, so a failure leaves the row as it
// was. Taking id by value keeps it in the coroutine's frame across the wait.
QCoro::Task<> FollowingPage::toggle(QString id)
{
    QPointer<FollowingPage> self(this);
    const bool wasUnfollowed = unfollowed_.contains(id);
    try {
        auto setting = momentsEnv().biz().square().setFollow(id, wasUnfollowed);
        co_await std::move(setting);
        if (!self)
            co_return;
        if (wasUnfollowed)
            unfollowed_.remove(id);
        else
            unfollowed_.insert(id);
        rebuild();
    } catch (...) {
        if (self)
            toast(this, errText(std::current_exception()));
    }
}

// Each page fetch asks the environment for biz anew instead of keeping one from construction. The
// null tracker leaves the cards without "not interested" and without visibility reports.
SavedNotesView::SavedNotesView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("saved-notes"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto biz = [] { return momentsEnv().biz(); };
    auto* list = notesList([biz](QString cursor) { return biz().square().savedNotes(std::move(cursor)); }, this);
    auto* fall = new NoteFall(list, nullptr, t(QStringLiteral("feed.me.savesEmpty")), this);
    fall->setObjectName(QStringLiteral("saved-notes-fall"));
    col->addWidget(fall, 1);
}

} // namespace kesh::ui::feed
