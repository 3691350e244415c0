/*
 * Drives two pages: a directory of bots and a picker that adds one bot to a chat. The directory
 * runs two independent loads, one for the public answer and one for the user's own bots; each
 * stores its result in a field and calls rebuild, which redraws the whole body from those fields.
 * The picker reads all joined groups once, filters them locally on each keystroke and turns a row
 * tap into a confirmed request. The loads and the add action are coroutines that can outlive their
 * page, so they hold a QPointer to it and test it after waiting, before touching a member.
 */
#include "src/ui/contacts/bot_square_page.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "src/api/bots/bots_client.h"
#include "src/api/channels/channels_client.h"
#include "src/i18n/i18n.h"
#include "src/im/bots/bot_rules.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/contacts/bot_pages.h"
#include "src/ui/contacts/bot_settings_page.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::contacts {

namespace {

// Also the end marker of the paging loop in load(): a page with fewer entries than this is taken
// as the last one.
constexpr int kJoinedGroupsPage = 200;

// A tappable row of the square: face, a title line and a muted second line.
class SquareRow : public QWidget {
public:
    // Both texts are plain text, so markup in a bot's name or description shows literally. The
    // minimum width of 1 overrides the label's own minimum, which is the full text width; without
    // it a long name would force the row wider than the page.
    SquareRow(const QString& name, const QString& id, const QString& title, const QString& subtitle,
              std::function<void()> tap, QWidget* parent)
        : QWidget(parent), tap_(std::move(tap))
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(12);
        line->addWidget(new Avatar(id, title, QString(), 40, this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        titleLine_ = new QHBoxLayout;
        titleLine_->setSpacing(6);
        auto* t1 = new QLabel(title, this);
        t1->setObjectName(QStringLiteral("title"));
        t1->setTextFormat(Qt::PlainText);
        t1->setMinimumWidth(1);
        titleLine_->addWidget(t1, 1);
        texts->addLayout(titleLine_);
        auto* t2 = new QLabel(subtitle, this);
        t2->setObjectName(QStringLiteral("subtitle"));
        t2->setTextFormat(Qt::PlainText);
        t2->setMinimumWidth(1);
        t2->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(tg(parent).textSecondary.name(QColor::HexArgb)));
        texts->addWidget(t2);
        line->addLayout(texts, 1);
        auto* chevron = new QLabel(this);
        chevron->setPixmap(lineIcon(QStringLiteral("chevronRight"), tg(parent).textMuted, 18).pixmap(18, 18));
        line->addWidget(chevron);
    }
    // Found by object name, so the title label must keep the name given in the constructor.
    QLabel* title() const { return findChild<QLabel*>(QStringLiteral("title")); }
    // Index 1 is directly after the title, which is the only item the constructor puts in this
    // line and takes all the stretch, so the badge sits at the right end.
    void addBadge(QWidget* badge) { titleLine_->insertWidget(1, badge); }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The release must fall inside the row, so pressing and then dragging off it cancels the
        // tap. An empty callback makes the row inert.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && tap_)
            tap_();
    }

private:
    std::function<void()> tap_;
    QHBoxLayout* titleLine_;
};

QLabel* featuredBadge(QWidget* parent)
{
    const Tg& c = tg(parent);
    auto* badge = new QLabel(t(QStringLiteral("botSquare.featured")), parent);
    badge->setObjectName(QStringLiteral("featured"));
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 1px 6px; font-size: 11px;"
                                        " font-weight: 600;")
                             .arg(c.onAccent.name(QColor::HexArgb), c.accent.name(QColor::HexArgb)));
    return badge;
}

QLabel* squareHint(QWidget* parent)
{
    QLabel* hint = groups::noteLabel(QStringLiteral("howPublic"), t(QStringLiteral("botSquare.howPublic")), parent);
    hint->setContentsMargins(16, 4, 16, 8);
    return hint;
}

} // namespace

// Surrounding blanks are trimmed first, since strict parsing rejects malformed text instead of
// repairing it. The host test refuses an address that has a scheme but names no server, and the
// scheme test turns ftp or file into an empty QUrl. An empty result is what makes rebuild() leave
// the button out.
QUrl botDocsUrl(const QString& docs)
{
    const QUrl url(docs.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

BotSquarePage::BotSquarePage(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-botSquare"), t(QStringLiteral("botSquare.title")));
    setProperty("pageName", QStringLiteral("botSquare"));
    // The search row lives across rebuilds, so its text and focus stay.
    QWidget* searchBox = groups::searchRow(t(QStringLiteral("botSquare.searchPh")), this, &search_);
    searchBox->setObjectName(QStringLiteral("searchRow"));
    search_->setObjectName(QStringLiteral("search"));
    // The query changes on Return only, so typing sends nothing and a reload started some other
    // way still uses the last submitted text. Blank input submits an empty query.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        query_ = search_->text().trimmed();
        auto loading = loadSquare();
        Q_UNUSED(loading);
    });
    body_ = new QWidget(this);
    col->addWidget(body_, 1);
    // search_ and body_ must exist by now: rebuild() places the search row and swaps the body.
    // This first pass draws the page with its loading indicator, because loading_ starts out true.
    // The two loads then run side by side, and neither waits for the other.
    rebuild();
    auto square = loadSquare();
    Q_UNUSED(square);
    auto mine = loadMine();
    Q_UNUSED(mine);
}

// Spontaneous events come from the window system, for example when the window is minimised or
// restored, and cause no reload. On the very first show hidden_ is still false, so the load begun
// by the constructor is not repeated.
void BotSquarePage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Back from a creation or settings page it opened: my bots may have changed.
    if (hidden_ && !e->spontaneous()) {
        hidden_ = false;
        auto loading = loadMine();
        Q_UNUSED(loading);
    }
}

void BotSquarePage::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    if (!e->spontaneous())
        hidden_ = true;
}

void BotSquarePage::open(QWidget* page)
{
    auto pushing = push(this, page);
    Q_UNUSED(pushing);
}

// Redraws twice: at the start to put the indicator in place of the bot rows, and at the end with
// the outcome. square_ is replaced only by a complete answer, so after a failure the previous bots
// come back, or the empty line if there were none.
QCoro::Task<> BotSquarePage::loadSquare()
{
    QPointer<BotSquarePage> self(this);
    loading_ = true;
    rebuild();
    try {
        auto asking = botsClient().botSquare(query_);
        api::BotList answer = co_await std::move(asking);
        if (!self)
            co_return;
        square_ = std::move(answer);
    } catch (const std::exception& e) {
        qWarning("bot square not loaded: %s", e.what());
        // The toast needs the page to be on screen, but the redraw below needs it only to exist: a
        // covered page must not be left with its indicator running.
        if (self && Navigator::isStillShown(self))
            toast(this, t(QStringLiteral("botSquare.loadFailed")));
    }
    if (!self)
        co_return;
    loading_ = false;
    rebuild();
}

// A failure is only logged: the rows already shown stay, and no redraw is needed because nothing
// changed.
QCoro::Task<> BotSquarePage::loadMine()
{
    QPointer<BotSquarePage> self(this);
    try {
        auto asking = botsClient().myBots();
        api::BotList answer = co_await std::move(asking);
        if (!self)
            co_return;
        mine_ = std::move(answer.bots);
        rebuild();
    } catch (const std::exception& e) {
        qWarning("my bots not loaded: %s", e.what());
    }
}

// Builds a complete new scroll area beside the old body and swaps it in at the end. Callbacks
// capture IDs by value, because a later load replaces square_ and mine_ while the rows drawn from
// them may still be there.
void BotSquarePage::rebuild()
{
    const Tg& c = tg(this);
    QVBoxLayout* column = nullptr;
    QScrollArea* area = groups::rowsArea(QStringLiteral("rows"), this, &column);
    QWidget* content = area->widget();
    if (square_.father) {
        const api::BotProfile father = *square_.father;
        auto* row = new SquareRow(QStringLiteral("father"), father.id, t(QStringLiteral("botSquare.father")),
                                  t(QStringLiteral("botSquare.fatherSub")), [this, id = father.id] {
                                      auto opening = openChat(this, ChatTarget{id, {}});
                                      Q_UNUSED(opening);
                                  }, content);
        row->title()->setStyleSheet(QStringLiteral("font-weight: 600;"));
        column->addWidget(row);
    }
    auto* mineHead = new QWidget(content);
    auto* mineLine = new QHBoxLayout(mineHead);
    mineLine->setContentsMargins(0, 0, 8, 0);
    mineLine->addWidget(botSectionTitle(QStringLiteral("mineTitle"), t(QStringLiteral("botSquare.mine")), mineHead), 1);
    auto* create = new QPushButton(t(QStringLiteral("bots.create")), mineHead);
    create->setObjectName(QStringLiteral("create"));
    create->setProperty("kind", kTextButton);
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QPushButton::clicked, this, [this] { open(new BotCreatePage); });
    mineLine->addWidget(create);
    column->addWidget(mineHead);
    for (const api::SquareBot& bot : std::as_const(mine_))
        column->addWidget(new MyBotRow(bot, [this, id = bot.profile.id] { open(new BotSettingsPage(id)); }, content));
    // The hint appears once per rebuild: here under the user's own bots, or after the square when
    // there are none.
    if (!mine_.isEmpty())
        column->addWidget(squareHint(content));
    column->addWidget(botSectionTitle(QStringLiteral("squareTitle"), t(QStringLiteral("botSquare.square")), content));
    // Adding the row to the new column moves it out of the old body. This has to come before
    // swapBody(), so that the line edit does not go away with the body being replaced.
    column->addWidget(search_->parentWidget());
    // Tested before the empty case, so a search still running is not reported as having no
    // results.
    if (loading_) {
        column->addWidget(groups::loadingIndicator(content), 0, Qt::AlignHCenter);
    } else if (square_.bots.isEmpty()) {
        column->addWidget(groups::centredLine(QStringLiteral("empty"), t(QStringLiteral("botSquare.empty")), c.textSecondary, content));
    } else {
        for (const api::SquareBot& bot : std::as_const(square_.bots)) {
            const api::BotProfile& p = bot.profile;
            // The second line falls back to the handle: a bot with username helper and no
            // description shows @helper.
            auto* row = new SquareRow(QStringLiteral("square-") + p.id, p.id, p.name,
                                      p.about.isEmpty() ? QStringLiteral("@") + p.username : p.about, [this, id = p.id] {
                                          open(nav::pages().userProfile(id));
                                      }, content);
            if (bot.featured)
                row->addBadge(featuredBadge(row));
            column->addWidget(row);
        }
    }
    if (mine_.isEmpty())
        column->addWidget(squareHint(content));
    const QUrl docs = botDocsUrl(square_.docs);
    if (!docs.isEmpty()) {
        auto* button = new QPushButton(t(QStringLiteral("botSquare.docs")), content);
        button->setObjectName(QStringLiteral("docs"));
        button->setProperty("kind", kTextButton);
        button->setCursor(Qt::PointingHandCursor);
        // Captures the checked URL, not the raw text, so a click opens exactly the address that
        // passed botDocsUrl().
        connect(button, &QPushButton::clicked, this, [docs] { QDesktopServices::openUrl(docs); });
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    const bool hadFocus = search_->hasFocus();
    groups::swapBody(this, body_, area);
    area->show();
    if (hadFocus)
        search_->setFocus();
}

BotAddToChatPage::BotAddToChatPage(QString username, QString start, QWidget* parent)
    : QWidget(parent), username_(std::move(username)), start_(std::move(start))
{
    QVBoxLayout* col = groups::pageColumn(this, QStringLiteral("page-botAddToChat"), t(QStringLiteral("bots.addToChat")));
    setProperty("pageName", QStringLiteral("botAddToChat"));
    QLineEdit* field = nullptr;
    col->addWidget(groups::searchRow(t(QStringLiteral("bots.searchChats")), this, &field));
    field->setObjectName(QStringLiteral("filter"));
    // Filtering asks the server nothing; rebuild() runs the new text over the groups already
    // loaded.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_ = text;
        rebuild();
    });
    spinner_ = groups::loadingIndicator(this);
    col->addWidget(spinner_, 0, Qt::AlignHCenter);
    none_ = groups::centredLine(QStringLiteral("none"), t(QStringLiteral("bots.noChats")), tg(this).textSecondary, this);
    col->addWidget(none_, 1);
    list_ = new groups::PersonListView(new groups::PersonListModel, 40, this);
    list_->setObjectName(QStringLiteral("targets"));
    col->addWidget(list_, 1);
    connect(list_, &groups::PersonListView::rowClicked, this, [this](int row) {
        auto adding = add(row);
        Q_UNUSED(adding);
    });
    // Needs spinner_, none_ and list_, which it shows or hides, so it comes after all three are
    // made.
    rebuild();
    auto loading = load();
    Q_UNUSED(loading);
}

// Collects the pages in a local list and assigns groups_ after the last one, so a failure halfway
// leaves no partial list. loaded_ is set after a failure too, which replaces the spinner with the
// empty line.
QCoro::Task<> BotAddToChatPage::load()
{
    QPointer<BotAddToChatPage> self(this);
    try {
        auto waiting = im::Im::I().untilReady();
        co_await std::move(waiting);
        if (!self)
            co_return;
        QList<openim::GroupInfo> all;
        // With 450 groups the offsets 0, 200 and 400 return 200, 200 and 50 entries, and the short
        // page ends the loop. With exactly 400, a third request returns nothing and ends it.
        for (qint64 offset = 0;; offset += kJoinedGroupsPage) {
            auto asking = im::Im::I().sdk().groupManager().getJoinedGroupListPage(offset, kJoinedGroupsPage);
            const QList<openim::GroupInfo> page = co_await std::move(asking);
            if (!self)
                co_return;
            all.append(page);
            if (page.size() < kJoinedGroupsPage)
                break;
        }
        groups_ = std::move(all);
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
    if (!self)
        co_return;
    loaded_ = true;
    rebuild();
}

// shown_, channel_ and the model's rows are refilled together in the same order, because add()
// uses the clicked row number as an index into the first two. Any change that skips or reorders an
// entry must do so in all three.
void BotAddToChatPage::rebuild()
{
    const QString me = im::Im::I().userID.value().value_or(QString());
    const QList<bots::BotTarget> targets = bots::botTargets(groups_, me, filter_);
    shown_.clear();
    channel_.clear();
    QList<groups::PersonRow> rows;
    for (const bots::BotTarget& target : targets) {
        const openim::GroupInfo& g = target.group;
        shown_.append(g);
        channel_.append(target.isChannel);
        rows.append({g.groupID.value_or(QString()), g.groupName.value_or(QString()), g.faceURL.value_or(QString()), {},
                     t(target.isChannel ? QStringLiteral("bots.channelTag") : QStringLiteral("bots.groupTag")), {}, -1});
    }
    list_->rowsModel()->setRows(std::move(rows));
    // The three conditions exclude each other, so exactly one of spinner, empty line and list is
    // visible.
    spinner_->setVisible(!loaded_);
    none_->setVisible(loaded_ && shown_.isEmpty());
    list_->setVisible(loaded_ && !shown_.isEmpty());
}

// Ignores a row number outside the current list and any tap while a request runs. The group and
// its kind are copied before the dialog, since a rebuild during the wait can refill shown_ and
// channel_ and make the row number mean another chat.
QCoro::Task<> BotAddToChatPage::add(int row)
{
    if (busy_ || row < 0 || row >= shown_.size())
        co_return;
    QPointer<BotAddToChatPage> self(this);
    const openim::GroupInfo group = shown_.at(row);
    const bool channel = channel_.at(row);
    const QString groupID = group.groupID.value_or(QString());
    auto asking = confirm(this, t(QStringLiteral("bots.addToChat")),
                          ConfirmOptions{t(QStringLiteral("bots.addAsk"), {{QStringLiteral("bot"), QStringLiteral("@") + username_},
                                                                           {QStringLiteral("chat"), group.groupName.value_or(QString())}}),
                                         false, t(QStringLiteral("bots.addBtn"))});
    // The order matters: the answer is awaited first, then the page is checked, and only then is
    // busy_ read. busy_ is tested again because it is not set while the dialog is open, so another
    // add may have started meanwhile.
    if (!co_await std::move(asking) || !self || busy_)
        co_return;
    busy_ = true;
    try {
        // Channels and groups are served by different clients, and the channel call takes no start
        // parameter.
        if (channel) {
            auto adding = im::Im::I().biz().channels().addChannelBot(groupID, username_);
            co_await std::move(adding);
        } else {
            auto adding = botsClient().addBotToChat(username_, groupID, start_);
            co_await std::move(adding);
        }
        // If the user has left the page, the finished request is not announced and nothing is
        // closed.
        if (self && Navigator::isStillShown(self)) {
            toast(this, t(QStringLiteral("bots.added")));
            groups::closePage(this);
        }
    } catch (const std::exception& e) {
        if (self && Navigator::isStillShown(self))
            toast(this, errText(e));
    }
    // Reached after success and failure alike, so a failed attempt can be repeated.
    if (self)
        busy_ = false;
}

} // namespace kesh::ui::contacts

#include "moc_bot_square_page.cpp"
