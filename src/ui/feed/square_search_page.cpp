/*
 * Searches the square for notes, people and topics, and shows the notes of a single topic. The
 * search page swaps two bodies in one layout: suggestions (recent searches and hot topics) and
 * tabbed results. Submitting text cleans it, stores it among the recent searches and builds the
 * results; emptying the field brings the suggestions back. People and topics share one
 * cursor-driven row list, while notes go through the card view. Hot topics arrive on their own and
 * redraw the suggestions only if those are on display.
 */
#include "src/ui/feed/square_search_page.h"

#include "src/api/square/square_client.h"
#include "src/feed/feed_helpers.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/post_list.h"
#include "src/platform/preferences.h"
#include "src/theme/tg.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kesh::ui::feed {

namespace {

constexpr int kSearchMaxChars = 30;
// Counted in the list's scroll bar units: with a maximum of 1000, any value above 600 asks for the
// next page.
constexpr int kSearchMoreWithin = 400;

// A missing, non-string or empty "next" all read as an empty string and mean the last page. An
// empty cursor must not be passed on as one, since it would ask for the first page again.
std::optional<QString> searchNext(const QJsonObject& reply)
{
    const QString next = reply.value("next").toString();
    return next.isEmpty() ? std::nullopt : std::optional<QString>(next);
}

void openTopic(QWidget* context, const QString& topic) { push(context, new TopicNotesPage(topic)); }

QLabel* searchHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, tg(parent).textSecondary);
    label->setPalette(pal);
    return label;
}

} // namespace

// The user's id ends the key, so accounts sharing a device keep separate recent searches: id "u1"
// gives "feed.search.recent.u1".
QString squareRecentKey()
{
    return QStringLiteral("feed.search.recent.") + kesh::ui::moments::myID();
}

// Scrolling near the end, the retry button and construction itself all go through more(), whose
// guards sort out overlapping calls. Each row carries its id in Qt::UserRole, and that id, not the
// visible text, is what open receives.
PagedRows::PagedRows(Fetch fetch, QString emptyText, std::function<void(const QString&)> open, QWidget* parent)
    : QWidget(parent), fetch_(std::move(fetch)), emptyText_(std::move(emptyText)), list_(new QListWidget(this)),
      footer_(new QLabel(this)), retry_(new QPushButton(t(QStringLiteral("common.retry")), this))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(list_, 1);
    col->addWidget(footer_, 0, Qt::AlignHCenter);
    col->addWidget(retry_, 0, Qt::AlignHCenter);
    footer_->setAlignment(Qt::AlignCenter);
    footer_->setObjectName(QStringLiteral("paged-footer"));
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, [this] { more(); });
    connect(list_, &QListWidget::itemActivated, this, [open = std::move(open)](QListWidgetItem* item) {
        open(item->data(Qt::UserRole).toString());
    });
    // Forwards a plain click as an activation, so mouse and keyboard share the one handler above.
    connect(list_, &QListWidget::itemClicked, list_, &QListWidget::itemActivated);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (list_->verticalScrollBar()->maximum() - value < kSearchMoreWithin)
            more();
    });
    more();
}

// Fetches one page and appends it. loading_ drops the repeated calls that scrolling produces while
// a request is pending, and done_ stops requests after the last page. A failure leaves cursor_ and
// the rows already shown untouched, so retry asks for the same page again.
QCoro::Task<> PagedRows::more()
{
    if (loading_ || done_)
        co_return;
    loading_ = true;
    retry_->hide();
    footer_->setText(QStringLiteral("…"));
    // The list may be deleted during the wait, for instance when a new query replaces the results.
    // No member may be used after the wait until this has been checked.
    QPointer<PagedRows> self(this);
    try {
        auto fetching = fetch_(cursor_);
        const Page page = co_await std::move(fetching);
        if (!self)
            co_return;
        for (const auto& [id, text] : page.rows) {
            // Passing list_ as the parent both appends the item and gives the list ownership of
            // it.
            auto* item = new QListWidgetItem(text, list_);
            item->setData(Qt::UserRole, id);
        }
        // With next "c2" the following call fetches from "c2". Without a next the cursor is
        // cleared and done_ is set, so that empty cursor is never sent as a request for the first
        // page.
        cursor_ = page.next.value_or(QString());
        done_ = !page.next;
        // The empty text appears only if the last page has come and no page brought rows;
        // otherwise this just clears the waiting dots.
        footer_->setText(done_ && list_->count() == 0 ? emptyText_ : QString());
    } catch (...) {
        if (!self)
            co_return;
        footer_->setText(errText(std::current_exception()));
        retry_->show();
    }
    // Reached after success and failure alike. If a failure skipped it, the guard at the top would
    // block the retry button.
    loading_ = false;
}

SquareSearchPage::SquareSearchPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("square-search-page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new PageHeader(QString(), this);
    col->addWidget(header);
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    field_ = new QLineEdit(bar);
    field_->setObjectName(QStringLiteral("search-field"));
    field_->setPlaceholderText(t(QStringLiteral("feed.search.ph")));
    field_->setMaxLength(kSearchMaxChars);
    field_->setClearButtonEnabled(true);
    go_ = new QPushButton(t(QStringLiteral("feed.search.go")), bar);
    go_->setObjectName(QStringLiteral("search-go"));
    row->addWidget(field_, 1);
    row->addWidget(go_);
    col->addWidget(bar);
    // Holds either the suggestions or the results; showSuggestions and showResults each delete the
    // other's widget before adding their own.
    body_ = new QVBoxLayout;
    col->addLayout(body_, 1);
    connect(go_, &QPushButton::clicked, this, [this] { go(field_->text()); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { go(field_->text()); });
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Reacts only if a search is on display, so emptying the field before any search rebuilds
        // nothing. Editing to other non-empty text leaves the current results up until the next
        // submit.
        if (text.isEmpty() && !query_.isEmpty()) {
            query_.clear();
            showSuggestions();
        }
    });
    // Must come before showSuggestions, which builds the chips from recent_. No stored value
    // counts as an empty list.
    recent_ = kesh::Preferences::I().getStringList(squareRecentKey()).value_or(QStringList());
    showSuggestions();
    loadHot();
    // Focused once shown.
    QTimer::singleShot(0, field_, [f = field_] { f->setFocus(); });
}

// The button, the return key and the recent chips all end here. Text that is empty after cleaning
// leaves the page as it is. query_ has to be set before showResults, which reads it.
void SquareSearchPage::go(const QString& text)
{
    const QString q = kesh::feed::searchText(text);
    if (q.isEmpty())
        return;
    if (field_->text() != q) {
        field_->setText(q);
        field_->setCursorPosition(int(q.size()));
    }
    field_->clearFocus();
    saveRecent(kesh::feed::addRecent(recent_, q));
    query_ = q;
    showResults();
}

// Updates the list in memory first, so a failed write still leaves the page correct. An empty list
// removes the key, and the constructor reads a missing key back as empty.
void SquareSearchPage::saveRecent(const QStringList& list)
{
    recent_ = list;
    try {
        if (list.isEmpty())
            kesh::Preferences::I().remove(squareRecentKey());
        else
            kesh::Preferences::I().setStringList(squareRecentKey(), list);
    } catch (const std::exception&) {
        // The list shown stays right for this visit.
    }
}

// Rebuilds from recent_ and hot_ each time rather than patching widgets. Deleting a widget also
// takes it out of body_, and deleting null is harmless, so this works from either body and on the
// first call.
void SquareSearchPage::showSuggestions()
{
    delete results_;
    results_ = nullptr;
    delete suggestions_;
    suggestions_ = new QWidget(this);
    suggestions_->setObjectName(QStringLiteral("search-suggestions"));
    auto* col = new QVBoxLayout(suggestions_);
    col->setContentsMargins(16, 8, 16, 8);
    if (!recent_.isEmpty()) {
        auto* head = new QHBoxLayout;
        head->addWidget(searchHeading(t(QStringLiteral("feed.search.recent")), suggestions_), 1);
        auto* clear = new QPushButton(t(QStringLiteral("feed.search.clear")), suggestions_);
        clear->setObjectName(QStringLiteral("search-clear"));
        clear->setFlat(true);
        connect(clear, &QPushButton::clicked, this, [this] {
            saveRecent({});
            showSuggestions();
        });
        head->addWidget(clear);
        col->addLayout(head);
        auto* chips = new QHBoxLayout;
        for (const QString& r : recent_) {
            auto* chip = new QPushButton(r, suggestions_);
            chip->setObjectName(QStringLiteral("search-recent"));
            connect(chip, &QPushButton::clicked, this, [this, r] { go(r); });
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        col->addLayout(chips);
    }
    col->addWidget(searchHeading(t(QStringLiteral("feed.search.hot")), suggestions_));
    // Unset means the request is still running and shows dots. A set but empty list, which is also
    // what a failed request leaves, shows the heading alone.
    if (!hot_) {
        col->addWidget(new QLabel(QStringLiteral("…"), suggestions_));
    } else {
        const Tg& c = tg(this);
        for (int i = 0; i < hot_->size(); ++i) {
            const QString name = hot_->at(i).name;
            // The first entry, named "tea", reads "1   #tea".
            auto* rowButton = new QPushButton(QStringLiteral("%1   #%2").arg(i + 1).arg(name), suggestions_);
            rowButton->setObjectName(QStringLiteral("search-hot"));
            rowButton->setFlat(true);
            // Ranks 1 to 3 (i of 0 to 2) stand out in the negative colour.
            rowButton->setStyleSheet(QStringLiteral("QPushButton{text-align:left;color:%1;}")
                                         .arg((i < 3 ? c.negative : c.textPrimary).name()));
            // Goes straight to the topic's page, without running a search or adding to the recent
            // ones.
            connect(rowButton, &QPushButton::clicked, this, [this, name] { openTopic(this, name); });
            col->addWidget(rowButton);
        }
    }
    col->addStretch(1);
    body_->addWidget(suggestions_);
}

// Builds three tabs for query_. The notes list and both row lists are children of results_, so
// replacing the tabs drops their pages and cursors with them.
void SquareSearchPage::showResults()
{
    delete suggestions_;
    // loadHot takes a non-null suggestions_ as the sign that suggestions are on display. Left
    // dangling, it would make late hot topics replace the results and delete a dead widget.
    suggestions_ = nullptr;
    delete results_; // every query starts from its first pages
    results_ = new QTabWidget(this);
    results_->setObjectName(QStringLiteral("search-results"));
    // The fetch lambdas hold their own copy, so later pages ask for the same text their cursor
    // came from.
    const QString q = query_;
    auto biz = [] { return kesh::ui::moments::momentsEnv().biz(); };
    auto* notes = notesList([biz, q](QString cursor) { return biz().square().notesSearch(QStringLiteral("notes"), q, std::move(cursor)); },
                            results_);
    auto* fall = new NoteFall(notes, nullptr, t(QStringLiteral("feed.search.noNotes")), results_);
    fall->setObjectName(QStringLiteral("search-notes"));
    results_->addTab(fall, t(QStringLiteral("feed.search.tab.notes")));
    // The captures live in the lambda stored in fetch_, not in the coroutine's frame, and go away
    // with the PagedRows, perhaps while a reply is pending. So biz and q are used only before the
    // wait; afterwards the code works on locals. The topics fetch below follows the same rule.
    auto* users = new PagedRows(
        [biz, q](QString cursor) -> QCoro::Task<PagedRows::Page> {
            QCoro::Task<QJsonObject> searching = biz().square().notesSearch(QStringLiteral("users"), q, cursor);
            const QJsonObject reply = co_await std::move(searching);
            PagedRows::Page page{{}, searchNext(reply)};
            for (const kesh::api::FoundUser& u : kesh::api::FoundUser::listFrom(reply.value("users"))) {
                // Someone without a nickname is listed by id. An exact match gets a suffix after
                // the name, while the row's id stays plain for opening the profile.
                QString text = u.nickname.isEmpty() ? u.id : u.nickname;
                if (u.exact)
                    text += QStringLiteral("  · ") + t(QStringLiteral("feed.search.exact"));
                page.rows.append({u.id, text});
            }
            co_return page;
        },
        t(QStringLiteral("feed.search.noUsers")),
        [this](const QString& id) {
            if (const auto& open = kesh::ui::moments::momentsEnv().openProfile)
                open(this, id);
        },
        results_);
    users->setObjectName(QStringLiteral("search-users"));
    results_->addTab(users, t(QStringLiteral("feed.search.tab.users")));
    // The topic's name serves as the row's id too: "tea" is shown as "#tea" but opened as "tea".
    auto* topics = new PagedRows(
        [biz, q](QString cursor) -> QCoro::Task<PagedRows::Page> {
            QCoro::Task<QJsonObject> searching = biz().square().notesSearch(QStringLiteral("topics"), q, cursor);
            const QJsonObject reply = co_await std::move(searching);
            PagedRows::Page page{{}, searchNext(reply)};
            for (const kesh::api::TopicCount& topic : kesh::api::TopicCount::listFrom(reply.value("topics")))
                page.rows.append({topic.name, QStringLiteral("#") + topic.name});
            co_return page;
        },
        t(QStringLiteral("feed.search.noTopics")), [this](const QString& name) { openTopic(this, name); }, results_);
    topics->setObjectName(QStringLiteral("search-topics"));
    results_->addTab(topics, t(QStringLiteral("feed.search.tab.topics")));
    body_->addWidget(results_);
}

// A failed request still sets hot_, to an empty list, which ends the waiting dots.
QCoro::Task<> SquareSearchPage::loadHot()
{
    QPointer<SquareSearchPage> self(this);
    QList<kesh::api::TopicCount> topics;
    try {
        auto asking = kesh::ui::moments::momentsEnv().biz().square().hotTopics();
        topics = co_await std::move(asking);
    } catch (const std::exception&) {
        // The hot section stays empty below its heading.
    }
    if (!self)
        co_return;
    hot_ = topics;
    // If results are showing, the topics just stay in hot_ for the next time showSuggestions runs.
    if (suggestions_)
        showSuggestions();
}

// The fetch lambda copies topic, so it can ask for further pages after the constructor has
// returned. The list and the card view are both children of the page.
TopicNotesPage::TopicNotesPage(QString topic, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("topic-notes-page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(QStringLiteral("#") + topic, this));
    auto biz = [] { return kesh::ui::moments::momentsEnv().biz(); };
    auto* list = notesList([biz, topic](QString cursor) { return biz().square().notesTopic(topic, std::move(cursor)); }, this);
    auto* fall = new NoteFall(list, nullptr, t(QStringLiteral("feed.search.noNotes")), this);
    fall->setObjectName(QStringLiteral("topic-notes"));
    col->addWidget(fall, 1);
}

} // namespace kesh::ui::feed
