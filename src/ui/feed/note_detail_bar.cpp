// The note page's app bar: the author, and the more menu by role.
#include "src/ui/feed/note_detail_page.h"

#include "src/api/square/square_client.h"
#include "src/api/support/support_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/theme/tg.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_host.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace kesh::ui::feed {

using kesh::ui::moments::momentsEnv;
using kesh::ui::moments::momentsStore;

// Places the author button beside the back button whenever the header is resized or laid out
// again. The event is only observed and goes on to the base class. Queuing with this as context
// also drops the call if the page is destroyed first.
bool NoteDetailPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == header_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // After the bar has placed its own buttons.
        QMetaObject::invokeMethod(this, [this] {
            const QRect back = header_->backButton()->isHidden() ? QRect(0, 0, 8, 0) : header_->backButton()->geometry();
            const QSize s = author_->sizeHint();
            author_->setGeometry(back.right() + 4, (header_->height() - s.height()) / 2, s.width(), s.height());
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Shows the author and the more button only while there is a note. The name is the store's if it
// has one, else the one carried by the note, else the author id. It is cut to 160 pixels, with the
// full text in the tooltips.
void NoteDetailPage::updateAuthor()
{
    author_->setVisible(note_.has_value());
    more_->setVisible(note_.has_value());
    if (!note_)
        return;
    const QString known = momentsStore().nameOf(note_->author);
    const QString name = known.isEmpty() ? (note_->authorName.isEmpty() ? note_->author : note_->authorName) : known;
    const QString face = momentsStore().faceOf(note_->author);
    authorFace_->setIdentity(note_->author, name, face);
    authorName_->setText(authorName_->fontMetrics().elidedText(name, Qt::ElideRight, 160));
    authorName_->setToolTip(name);
    author_->setToolTip(name);
    // A button does not size itself by the layout of its face and name.
    author_->layout()->invalidate();
    // At least 36 high: a layout hint of 120 by 30 gives 120 by 36.
    author_->setFixedSize(author_->layout()->sizeHint().expandedTo(QSize(0, 36)));
    // The new width has to reach the header: this event brings eventFilter() to place the author
    // again.
    QCoreApplication::postEvent(header_, new QEvent(QEvent::LayoutRequest));
}

void NoteDetailPage::closePage()
{
    // As the back button closes it: popped, or the pane emptied.
    header_->backButton()->click();
}

// Decides which entries openMenu() builds, in this order. One's own note can only be deleted;
// blocking is offered only on another user's public note.
QStringList NoteDetailPage::menuWords() const
{
    if (!note_)
        return {};
    if (note_->author == kesh::ui::moments::myID())
        return {QStringLiteral("delete")};
    if (note_->isPublic())
        return {QStringLiteral("report"), QStringLiteral("block")};
    return {QStringLiteral("report")};
}

void NoteDetailPage::openMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("note-menu"));
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Tg& c = tg(this);
    for (const QString& word : menuWords()) {
        QAction* action = nullptr;
        if (word == QLatin1String("delete")) {
            action = menu->addAction(lineIcon(QStringLiteral("delete"), c.negative), t(QStringLiteral("common.delete")));
            connect(action, &QAction::triggered, this, [this] { removeNote(); });
        } else if (word == QLatin1String("report")) {
            action = menu->addAction(lineIcon(QStringLiteral("flag"), c.textPrimary), t(QStringLiteral("square.report")));
            connect(action, &QAction::triggered, this, [this] { reportNote(); });
        } else {
            // Any word other than the two above lands here, so a new one in menuWords() needs its
            // own branch.
            action = menu->addAction(lineIcon(QStringLiteral("block"), c.negative), t(QStringLiteral("square.block")));
            connect(action, &QAction::triggered, this, [this] { blockAuthor(); });
        }
        action->setObjectName(QStringLiteral("note-menu-") + word);
    }
    menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
}

QCoro::Task<> NoteDetailPage::removeNote()
{
    // The menu does not block, so the note may have gone between opening it and choosing an entry.
    if (!note_)
        co_return;
    // The page closes when the store announces the note gone (see the
    // constructor): a cancelled or refused deletion leaves it open.
    auto deleting = kesh::ui::moments::deletePost(this, *note_);
    co_await std::move(deleting);
}

QCoro::Task<> NoteDetailPage::reportNote()
{
    if (!note_)
        co_return;
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("moment")},
                              {QStringLiteral("targetID"), note_->id},
                              {QStringLiteral("senderID"), note_->author}};
    // The callback captures nothing, so sending does not depend on the page or on note_. An error
    // from report() passes to whoever awaits the callback.
    auto showing = kesh::ui::message::showReportSheet(this, payload, [](QJsonObject body) -> QCoro::Task<void> {
        QCoro::Task<QJsonValue> sending = momentsEnv().biz().support().report(std::move(body));
        co_await std::move(sending);
    });
    co_await std::move(showing);
}

QCoro::Task<> NoteDetailPage::blockAuthor()
{
    if (!note_)
        co_return;
    QPointer<NoteDetailPage> self(this);
    // Copied before the question is asked, since note_ may change or the page may go while the
    // dialog is open.
    const QString author = note_->author;
    auto asking = confirm(this, t(QStringLiteral("square.block")),
                          {.body = t(QStringLiteral("square.blockMsg")), .danger = true, .ok = t(QStringLiteral("square.block"))});
    // The answer is awaited first and self tested after it, as the page may have been destroyed in
    // between.
    if (!co_await std::move(asking) || !self)
        co_return;
    try {
        auto blocking = momentsEnv().biz().square().squareBlock(author);
        co_await std::move(blocking);
        // The block request may outlast the page. If it succeeds the page closes; if it fails the
        // page stays open and shows the error.
        if (self)
            self->closePage();
    } catch (...) {
        if (self)
            toast(self, errText(std::current_exception()));
    }
}

} // namespace kesh::ui::feed
