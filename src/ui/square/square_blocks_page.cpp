/*
 * Lists the users blocked in the square and lets each be unblocked. load() fetches the blocks and
 * then the people behind them, and rebuild() draws all rows afresh from blocks_. unblock() asks
 * the server first and only then removes the entry and redraws. blocks_ has no value until loading
 * ends, which is how rebuild() tells loading from an empty list.
 */
#include "src/ui/square/square_blocks_page.h"

#include "src/api/square/square_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/feed/people_pages.h"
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

namespace kesh::ui::square {

namespace {

using kesh::ui::moments::momentsEnv;
using kesh::ui::moments::momentsStore;

// The colour is read once here, so a label keeps it until rebuild() makes a new one.
QLabel* blocksSecondary(const QString& text, int px, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, tg(parent).textSecondary);
    label->setPalette(pal);
    label->setWordWrap(true);
    return label;
}

} // namespace

SquareBlocksPage::SquareBlocksPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("square-blocks-page"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new PageHeader(t(QStringLiteral("square.blocksTitle")), this));
    spinner_ = new QLabel(t(QStringLiteral("common.loading")), this);
    spinner_->setAlignment(Qt::AlignCenter);
    col->addWidget(spinner_, 1);
    list_ = kesh::ui::feed::paperColumn(this, col, 12);
    listHost_ = list_->parentWidget();
    // Rows take names and faces from the store, so they are redrawn when it reports a change. A
    // tick during loading does nothing, as rebuild() returns while blocks_ has no value.
    momentsStore().peopleTick.listen(this, [this](const auto&) { rebuild(); });
    load();
}

QCoro::Task<> SquareBlocksPage::load()
{
    QPointer<SquareBlocksPage> self(this);
    try {
        auto fetching = momentsEnv().biz().square().squareBlocks();
        QList<kesh::api::SquareBlock> blocks = co_await std::move(fetching);
        QSet<QString> users;
        for (const auto& b : blocks)
            users.insert(b.user);
        // People are awaited before blocks_ is set, so the first drawing can already use what was
        // fetched. The set asks for each user once.
        auto people = momentsStore().ensurePeople(users);
        co_await std::move(people);
        // One check after both waits is enough, because nothing between them touches the page.
        if (!self)
            co_return;
        blocks_ = std::move(blocks);
    } catch (...) {
        if (!self)
            co_return;
        // An empty list, not a missing one, ends the loading state: rebuild() then hides the
        // spinner instead of returning early.
        blocks_ = QList<kesh::api::SquareBlock>();
        toast(this, errText(std::current_exception()));
    }
    rebuild();
}

void SquareBlocksPage::rebuild()
{
    if (!blocks_)
        return;
    spinner_->hide();
    // Depends on the nesting built by paperColumn(): the widget to show is two parents above the
    // list's host.
    listHost_->parentWidget()->parentWidget()->show();
    // takeAt() hands over ownership, so both the item and its widget are deleted here. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = list_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    list_->addWidget(blocksSecondary(t(QStringLiteral("square.blocksHint")), 13, listHost_));
    if (blocks_->isEmpty()) {
        QLabel* none = blocksSecondary(t(QStringLiteral("square.noBlocks")), 14, listHost_);
        none->setObjectName(QStringLiteral("square-no-blocks"));
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(32, 32, 32, 32);
        list_->addWidget(none);
    }
    for (const kesh::api::SquareBlock& b : std::as_const(*blocks_)) {
        auto* row = new QWidget(listHost_);
        row->setObjectName(QStringLiteral("square-block-") + b.user);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(new Avatar(b.user, momentsStore().nameOf(b.user), momentsStore().faceOf(b.user), 40, row));
        line->addWidget(new QLabel(momentsStore().nameOf(b.user), row), 1);
        auto* button = new QPushButton(t(QStringLiteral("square.unblock")), row);
        button->setObjectName(QStringLiteral("square-unblock-") + b.user);
        button->setFlat(true);
        // The user is copied, since b refers into blocks_, which changes later.
        connect(button, &QPushButton::clicked, this, [this, user = b.user] { unblock(user); });
        line->addWidget(button);
        list_->addWidget(row);
    }
    list_->addStretch(1);
}

// The user is taken by value so that the coroutine keeps its own copy across the wait, even if a
// rebuild deletes the button that started it.
QCoro::Task<> SquareBlocksPage::unblock(QString user)
{
    QPointer<SquareBlocksPage> self(this);
    try {
        auto removing = momentsEnv().biz().square().squareUnblock(user);
        co_await std::move(removing);
        if (!self)
            co_return;
        // Drops the entry locally instead of loading the list again. If the request fails, this is
        // not reached and the row stays.
        if (blocks_)
            blocks_->removeIf([&](const kesh::api::SquareBlock& b) { return b.user == user; });
        rebuild();
        toast(this, t(QStringLiteral("square.unblocked")));
    } catch (...) {
        // The page may have closed during the wait, and then the error is dropped.
        if (self)
            toast(this, errText(std::current_exception()));
    }
}

} // namespace kesh::ui::square
