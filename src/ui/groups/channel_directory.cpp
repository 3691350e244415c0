/*
 * Lists public channels with a search field and loads them page by page. Showing the widget for
 * the first time, pressing Return, retry and the load-more button all lead to load(), which
 * fetches a page, updates cards_ and the list model together, and calls show() to match the
 * widgets to the state. A generation counter makes the latest load win when several overlap.
 */
#include "src/ui/groups/channel_directory.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/api/channels/channels_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/channel_rules_ui.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/groups/person_list.h"
#include "src/ui/home/add_friend_page.h"

namespace kesh::ui::groups {
namespace {

QPushButton* channelTextButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("kind", kTextButton);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

ChannelDirectoryDeps ChannelDirectoryDeps::fromIm(im::Im* im)
{
    ChannelDirectoryDeps d;
    // Captures the raw im pointer, so im has to outlive these callbacks.
    d.fetch = [im](QString query, qint64 offset) { return im->biz().channels().publicChannels(std::move(query), offset); };
    d.open = [](QWidget* context, api::ChannelCard card) { home::openChannelCard(context, card); };
    return d;
}

ChannelDirectory::ChannelDirectory(ChannelDirectoryDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setObjectName(QStringLiteral("channelDirectory"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(searchRow(t(QStringLiteral("channels.searchPh")), this, &search_));
    spinner_ = loadingIndicator(this);
    col->addWidget(spinner_, 1, Qt::AlignCenter);
    retry_ = channelTextButton(QStringLiteral("retry"), t(QStringLiteral("common.retry")), this);
    col->addWidget(retry_, 1, Qt::AlignCenter);
    none_ = centredLine(QStringLiteral("none"), t(QStringLiteral("channels.noneFound")), tg(this).textSecondary, this);
    col->addWidget(none_, 1);
    list_ = new PersonListView(new PersonListModel, 44, this);
    list_->setObjectName(QStringLiteral("channels"));
    col->addWidget(list_, 1);
    footer_ = new QWidget(this);
    auto* fl = new QVBoxLayout(footer_);
    footerSpinner_ = loadingIndicator(footer_);
    fl->addWidget(footerSpinner_, 0, Qt::AlignCenter);
    more_ = channelTextButton(QStringLiteral("loadMore"), t(QStringLiteral("channels.loadMore")), footer_);
    fl->addWidget(more_, 0, Qt::AlignCenter);
    col->addWidget(footer_);

    // Drops the Task at once; the coroutine keeps running and guards itself against the widget's
    // destruction.
    auto start = [this](bool more) {
        auto loading = load(more);
        Q_UNUSED(loading);
    };
    connect(search_, &QLineEdit::returnPressed, this, [this, start] {
        // query_ changes only here, not while typing, so loading more continues the search that
        // was submitted. A blank field gives an empty query.
        query_ = search_->text().trimmed();
        start(false);
    });
    connect(retry_, &QPushButton::clicked, this, [start] { start(false); });
    connect(more_, &QPushButton::clicked, this, [start] { start(true); });
    connect(list_, &PersonListView::rowClicked, this, [this](int row) {
        // Row numbers index cards_ directly, which works because load() replaces or appends cards
        // and rows in the same order.
        if (row < cards_.size() && deps_.open)
            deps_.open(this, cards_.at(row));
    });
    show();
}

// Puts off the first fetch until the directory is really shown; started_ keeps later show events
// from loading again.
void ChannelDirectory::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (started_)
        return;
    started_ = true;
    auto loading = load(false);
    Q_UNUSED(loading);
}

QCoro::Task<> ChannelDirectory::load(bool more)
{
    QPointer<ChannelDirectory> self(this);
    // For example, if load 1 is still waiting when a search starts load 2, generation_ becomes 2
    // and the result of load 1 is dropped, as 1 no longer matches.
    const quint64 mine = ++generation_; // a later load (a new search) wins
    loading_ = true;
    failed_ = false;
    show();
    try {
        // The offset is the number of cards held: with 40 loaded, the next page starts at 40, and
        // a new search at 0.
        auto fetching = deps_.fetch(query_, more ? cards_.size() : 0);
        QList<api::ChannelCard> page = co_await std::move(fetching);
        // self is tested first, because generation_ is a member and gone with the widget. A
        // superseded load leaves without touching loading_, which now belongs to the newer one.
        if (!self || mine != generation_)
            co_return;
        // A short page marks the end. If the total is an exact multiple of kPage, one more fetch
        // returns an empty page and then hides the footer.
        atEnd_ = page.size() < kPage;
        QList<PersonRow> rows;
        rows.reserve(page.size());
        for (const api::ChannelCard& card : page)
            rows.append(channelTileRow(card));
        if (more) {
            cards_.append(page);
            list_->rowsModel()->append(rows);
        } else {
            cards_ = std::move(page);
            list_->rowsModel()->setRows(std::move(rows));
        }
    } catch (const std::exception&) {
        if (!self || mine != generation_)
            co_return;
        failed_ = true;
    }
    loading_ = false;
    show();
}

// Hides QWidget::show(): called on this type, it only sets the children's visibility from the
// state and does not show the directory itself. With no cards, one of spinner, retry or empty text
// appears. Once there are cards the list stays visible, and after a failed load the load-more
// button returns, serving as the retry.
void ChannelDirectory::show()
{
    const bool empty = cards_.isEmpty();
    spinner_->setVisible(loading_ && empty);
    retry_->setVisible(!loading_ && failed_ && empty);
    none_->setVisible(!loading_ && !failed_ && empty);
    list_->setVisible(!empty);
    footer_->setVisible(!empty && !atEnd_);
    footerSpinner_->setVisible(loading_);
    more_->setVisible(!loading_);
}

} // namespace kesh::ui::groups
