/*
 * Lets the user tick friends and returns their ids to the page that asked. load() fetches once and
 * keeps the friends that are not excluded in offered_; refilter() narrows those to shown_ by the
 * search text and gives the list matching rows. Ticks live in selected_, apart from both.
 * pickFriends() wraps the page: it pushes it, awaits the value given to closePage() and turns that
 * into an optional list.
 */
#include "src/ui/groups/pick_friends_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/im/home/contacts.h"
#include "src/im/im.h"
#include "src/theme/tg.h"
#include "src/ui/app/error_report.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/widgets/bar_button.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

namespace kesh::ui::groups {
namespace {

constexpr qint64 kMaxFriends = 1000;

QCoro::Task<QList<openim::FriendInfo>> fetchImFriends(im::Im* im)
{
    auto ready = im->untilReady();
    co_await std::move(ready);
    auto listing = im->sdk().friendshipManager().getFriendListPage(0, kMaxFriends, true);
    co_return co_await std::move(listing);
}

} // namespace

FriendsFetch imFriends(im::Im* im)
{
    // Each call waits until the client is ready and fetches anew, so im must outlive the returned
    // function's use.
    return [im] { return fetchImFriends(im); };
}

PickFriendsPage::PickFriendsPage(QString title, QString buttonLabel, QStringList excluded, FriendsFetch fetch, QWidget* parent)
    : QWidget(parent), label_(std::move(buttonLabel)), excluded_(excluded.begin(), excluded.end()), fetch_(std::move(fetch))
{
    setObjectName(QStringLiteral("pickFriendsPage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(title, this);
    button_ = new BarButton(label_, [this] { closePage(this, selected_); }, header);
    button_->setObjectName(QStringLiteral("done"));
    header->addAction(button_);
    col->addWidget(header);
    col->addWidget(searchRow(t(QStringLiteral("components.friendsPicker.search")), this, &search_));
    list_ = new PersonListView(new PersonListModel, 40, this);
    list_->setObjectName(QStringLiteral("friends"));
    col->addWidget(list_, 1);
    empty_ = centredLine(QStringLiteral("empty"), t(QStringLiteral("app.groups.pickFriends.empty")), tg(this).textSecondary, this);
    col->addWidget(empty_, 1);
    // The empty line stands in for the list until load() finishes and refilter() chooses between
    // them.
    list_->hide();
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text.trimmed();
        refilter();
    });
    connect(list_, &PersonListView::rowClicked, this, [this](int row) { toggle(row); });
    updateButton();
    // A failed fetch is not caught here: it reaches the reporter of uncaught failures.
    runReported(load());
}

QCoro::Task<> PickFriendsPage::load()
{
    QPointer<PickFriendsPage> self(this);
    auto fetching = fetch_();
    const QList<openim::FriendInfo> friends = co_await std::move(fetching);
    if (!self)
        co_return;
    offered_.clear();
    for (const openim::FriendInfo& f : friends)
        if (!excluded_.contains(f.userID.value_or(QString())))
            offered_.append(f);
    refilter();
}

// Rebuilds shown_ and the model's rows together, so that a row number means the same friend in
// both. Checks are read from selected_, which keeps the ticks of friends the search hides.
void PickFriendsPage::refilter()
{
    shown_ = pick::pickableFriends(offered_, query_, {});
    QList<PersonRow> rows;
    for (const openim::FriendInfo& f : shown_) {
        PersonRow r;
        r.id = f.userID.value_or(QString());
        r.name = home::friendName(f);
        r.face = f.faceURL.value_or(QString());
        r.check = selected_.contains(r.id) ? 1 : 0;
        rows.append(r);
    }
    list_->rowsModel()->setRows(rows);
    // Decided by offered_, not shown_: a search without hits leaves a blank list instead of
    // bringing up the empty line.
    empty_->setVisible(offered_.isEmpty());
    list_->setVisible(!offered_.isEmpty());
}

void PickFriendsPage::toggle(int row)
{
    if (row < 0 || row >= shown_.size())
        return;
    const QString id = shown_.at(row).userID.value_or(QString());
    const bool on = !selected_.contains(id);
    // A friend ticked again goes to the end: ticking a, b and c, then b off and on, leaves a, c,
    // b.
    if (on)
        selected_.append(id);
    else
        selected_.removeAll(id);
    list_->rowsModel()->setCheck(row, on);
    updateButton();
}

// With nothing ticked the button is disabled, so it cannot return an empty list, and pickFriends()
// can read an empty one as leaving without it. With three ticked, a label of Done becomes Done(3).
void PickFriendsPage::updateButton()
{
    button_->setText(selected_.isEmpty() ? label_ : QStringLiteral("%1(%2)").arg(label_).arg(selected_.size()));
    button_->setEnabled(!selected_.isEmpty());
}

QCoro::Task<std::optional<QStringList>> pickFriends(QWidget* context, QString title, QString buttonLabel,
                                                    QStringList excluded, FriendsFetch fetch)
{
    auto pushing = push(context, new PickFriendsPage(std::move(title), std::move(buttonLabel), std::move(excluded), std::move(fetch)));
    const QVariant result = co_await std::move(pushing);
    const QStringList ids = result.toStringList();
    if (ids.isEmpty())
        co_return std::nullopt;
    co_return ids;
}

} // namespace kesh::ui::groups
