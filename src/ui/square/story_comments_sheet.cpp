/*
 * Lists one story's comments in a modal sheet and lets the user add, copy, delete and report them.
 * The optional items_ is the shared state: it stays unset until the load succeeds, after which
 * send() and remove() edit it in place and build() redraws the rows from it. The network steps are
 * coroutines that hold a QPointer to the widget and test it after waiting, because the sheet can
 * be closed in between. showStoryComments() puts the widget in a dialog and hands the final
 * comment count back to its caller.
 */
#include "src/ui/square/square_side.h"

#include "src/api/stories/stories_client.h"
#include "src/api/support/support_client.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moments.h"
#include "src/square/square_me.h"
#include "src/stories/story_geometry.h"
#include "src/theme/tg.h"
#include "src/ui/message/report_sheet.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolButton>

namespace kesh::ui::square {

namespace {

using kesh::api::StoryComment;
using kesh::ui::moments::momentsEnv;
using kesh::ui::moments::momentsStore;

// Handed to the input bar as its limit; send() itself tests only for empty text.
constexpr int kStoryCommentMax = 200;

// Tries the moments store first, then the square profiles, and falls back to the raw user id, so a
// row has something to show even for an unknown author.
QString commentAuthorName(const QString& user)
{
    const QString known = momentsStore().nameOf(user);
    if (!known.isEmpty())
        return known;
    const auto profile = kesh::api::squareProfiles().value(user);
    return profile.name.isEmpty() ? user : profile.name;
}

// The colour goes into the palette and the size into the font, which leaves the style sheet free
// for callers such as the author badge. Wrapping is on unless the caller turns it off.
QLabel* commentLabel(const QString& text, int px, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    label->setFont(f);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

} // namespace

// Calls build() before load() so that the waiting text is in place while the request runs. The
// input bar edits document_, and send() reads the text back from there.
StoryComments::StoryComments(kesh::api::Story story, QWidget* parent)
    : QWidget(parent), story_(std::move(story)), document_(new QTextDocument(this))
{
    setObjectName(QStringLiteral("square-comments-sheet"));
    const Tg& c = tg(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(50);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    auto* title = commentLabel(QString(), 15, c.textPrimary, header);
    title->setObjectName(QStringLiteral("square-comments-title"));
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    // build() casts title_ back to QLabel to write the count, so whatever is stored here has to be
    // a QLabel.
    title_ = title;
    headerRow->addWidget(title, 1);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("square-comments-close"));
    close->setAutoRaise(true);
    close->setIcon(lineIcon(QStringLiteral("close"), c.textPrimary, 20));
    close->setToolTip(t(QStringLiteral("common.close")));
    // onClose is looked up at the click, not now, because showStoryComments() sets it only after
    // construction.
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    headerRow->addWidget(close);
    col->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(16, 4, 16, 8);
    rows_->setSpacing(12);
    scroll->setWidget(list_);
    col->addWidget(scroll, 1);

    input_ = new CommentInputBar(document_, t(QStringLiteral("square.commentPh")), [this] { send(); }, this);
    input_->setMaxLength(kStoryCommentMax);
    input_->field()->setObjectName(QStringLiteral("square-comment-input"));
    input_->sendButton()->setObjectName(QStringLiteral("square-comment-send"));
    col->addWidget(input_);
    // Names and faces are read while the rows are built, so a change in the known people needs a
    // full redraw.
    momentsStore().peopleTick.listen(this, [this](const auto&) { build(); });
    build();
    load();
}

StoryComments::~StoryComments() = default;

QPlainTextEdit* StoryComments::field() const { return input_->field(); }

// Fetches the comments, then makes sure their authors are known, and only then sets items_, so the
// first rows drawn can already carry names. A failure in either step leaves items_ unset and puts
// its text in error_.
QCoro::Task<> StoryComments::load()
{
    QPointer<StoryComments> self(this);
    try {
        QCoro::Task<QList<StoryComment>> loading = momentsEnv().biz().stories().storyComments(story_.id);
        const QList<StoryComment> got = co_await std::move(loading);
        // A set, so an author with several comments is asked for once.
        QSet<QString> people;
        for (const StoryComment& comment : got)
            people.insert(comment.user);
        QCoro::Task<> naming = momentsStore().ensurePeople(people);
        co_await std::move(naming);
        if (!self)
            co_return;
        items_ = got;
    } catch (...) {
        if (!self)
            co_return;
        error_ = errText(std::current_exception());
    }
    build();
}

// Redraws everything from the current state, which is one of three: items_ unset (waiting or
// failed), loaded but empty, or loaded with rows. The title counts 0 while items_ is unset.
void StoryComments::build()
{
    const Tg& c = tg(this);
    static_cast<QLabel*>(title_)->setText(
        t(QStringLiteral("square.commentsN"), {{QStringLiteral("n"), QString::number(items_ ? items_->size() : 0)}}));
    // takeAt() gives up the layout item but not its widget, so both need deleting. The trailing
    // stretch is an item without a widget, hence the test.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!items_) {
        auto* waiting = commentLabel(error_.value_or(QStringLiteral("…")), 14, c.textSecondary, list_);
        waiting->setObjectName(QStringLiteral("square-comments-error"));
        waiting->setAlignment(Qt::AlignCenter);
        rows_->addWidget(waiting, 1);
        return;
    }
    if (items_->isEmpty()) {
        auto* empty = new QWidget(list_);
        empty->setObjectName(QStringLiteral("square-comments-empty"));
        auto* emptyCol = new QVBoxLayout(empty);
        auto* icon = new QLabel(empty);
        QColor faint = c.textSecondary;
        faint.setAlphaF(0.55);
        icon->setPixmap(linePixmap(QStringLiteral("chat"), faint, 52, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        emptyCol->addWidget(icon);
        auto* text = commentLabel(t(QStringLiteral("square.noComments")), 14, c.textSecondary, empty);
        text->setAlignment(Qt::AlignCenter);
        emptyCol->addWidget(text);
        rows_->addWidget(empty, 1);
        return;
    }
    for (const StoryComment& comment : std::as_const(*items_)) {
        auto* row = new QWidget(list_);
        // contextMenuEvent() recovers the comment's id from this name, so the prefix here and the
        // offset there must change together.
        row->setObjectName(QStringLiteral("comment-") + comment.id);
        row->setContextMenuPolicy(Qt::DefaultContextMenu);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        const QString name = commentAuthorName(comment.user);
        line->addWidget(new Avatar(comment.user, name, momentsStore().faceOf(comment.user), 36, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameRow = new QHBoxLayout;
        nameRow->addWidget(commentLabel(name, 13, c.textSecondary, row));
        if (comment.user == story_.owner) {
            auto* badge = commentLabel(t(QStringLiteral("square.author")), 11, c.accent, row);
            badge->setObjectName(QStringLiteral("comment-author-") + comment.id);
            badge->setWordWrap(false);
            QColor tint = c.accent;
            tint.setAlphaF(0.14);
            // The colour is written with its alpha first, the form in which a style sheet keeps
            // the tint translucent.
            badge->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;padding:0 4px;").arg(tint.name(QColor::HexArgb)));
            nameRow->addWidget(badge);
        }
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        texts->addWidget(commentLabel(comment.text, 15, c.textPrimary, row));
        // A time of zero or less counts as unknown, and the row then has no age line.
        if (comment.at >= 1)
            texts->addWidget(commentLabel(kesh::stories::storyAgo(comment.at), 12, c.textSecondary, row));
        line->addLayout(texts, 1);
        auto* more = new QToolButton(row);
        more->setObjectName(QStringLiteral("comment-more-") + comment.id);
        more->setAutoRaise(true);
        more->setIcon(lineIcon(QStringLiteral("moreH"), c.textSecondary, 18));
        more->setToolTip(t(QStringLiteral("common.more")));
        // The comment is captured by value because items_ can change while the row's button
        // exists. The menu opens at the button's lower left corner.
        connect(more, &QToolButton::clicked, this,
                [this, comment, more] { actions(comment, more->mapToGlobal(QPoint(0, more->height()))); });
        line->addWidget(more, 0, Qt::AlignTop);
        rows_->addWidget(row);
    }
    rows_->addStretch(1);
}

void StoryComments::contextMenuEvent(QContextMenuEvent* event)
{
    // A secondary click on a row opens its actions.
    for (QWidget* w = childAt(event->pos()); w && w != this; w = w->parentWidget()) {
        if (!w->objectName().startsWith(QLatin1String("comment-")) || !items_)
            continue;
        // Eight is the length of "comment-". Inner widgets share the prefix: a click on
        // "comment-more-7" first yields "more-7", which matches no comment with id 7, so the walk
        // goes on up to the row "comment-7" and finds "7".
        const QString id = w->objectName().mid(8);
        for (const StoryComment& comment : std::as_const(*items_))
            if (comment.id == id) {
                actions(comment, event->globalPos());
                event->accept();
                return;
            }
    }
}

// Decides which actions a comment offers; actions() turns the words into menu entries. Deleting is
// open to the comment's writer and to the story's owner: for B's comment on A's story, A and B get
// it and C does not. An empty own id is ruled out first, as it would equal an empty user id.
QStringList StoryComments::actionWords(const StoryComment& comment) const
{
    const QString me = kesh::ui::moments::myID();
    QStringList words{QStringLiteral("copy")};
    if (!me.isEmpty() && (comment.user == me || story_.owner == me))
        words << QStringLiteral("delete");
    if (kesh::square::commentReportTarget(story_.id, comment, me))
        words << QStringLiteral("report");
    return words;
}

// Words other than "copy" and "delete" fall into the report branch, so a new word in actionWords()
// needs a branch of its own here. The handlers copy what they need, since the menu outlives this
// call.
void StoryComments::actions(const StoryComment& comment, QPoint globalPos)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("comment-actions"));
    // popup() returns at once, so the menu lives on the heap and deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Tg& c = tg(this);
    for (const QString& word : actionWords(comment)) {
        QAction* a = nullptr;
        if (word == QLatin1String("copy")) {
            a = menu->addAction(lineIcon(QStringLiteral("copy"), c.textPrimary), t(QStringLiteral("common.copy")));
            connect(a, &QAction::triggered, this, [this, text = comment.text] {
                QApplication::clipboard()->setText(text);
                toast(this, t(QStringLiteral("common.copied")));
            });
        } else if (word == QLatin1String("delete")) {
            a = menu->addAction(lineIcon(QStringLiteral("delete"), c.negative), t(QStringLiteral("common.delete")));
            connect(a, &QAction::triggered, this, [this, comment] { remove(comment); });
        } else {
            a = menu->addAction(lineIcon(QStringLiteral("flag"), c.textPrimary), t(QStringLiteral("square.report")));
            const auto target = kesh::square::commentReportTarget(story_.id, comment, kesh::ui::moments::myID());
            connect(a, &QAction::triggered, this, [this, target] {
                if (target)
                    kesh::ui::message::showReportSheet(this, *target, [](QJsonObject body) -> QCoro::Task<void> {
                        // This coroutine's lambda captures nothing and owns its body parameter, so
                        // it does not depend on the comments widget while the report is being
                        // sent.
                        QCoro::Task<QJsonValue> sending = momentsEnv().biz().support().report(std::move(body));
                        co_await std::move(sending);
                    });
            });
        }
        a->setObjectName(QStringLiteral("comment-") + word);
    }
    menu->popup(globalPos);
}

// Takes the comment by value because the coroutine goes on after the caller's object may be gone.
// The row disappears only after the server call succeeds; a failure leaves the list as it was and
// shows a toast.
QCoro::Task<> StoryComments::remove(StoryComment comment)
{
    QPointer<StoryComments> self(this);
    QCoro::Task<bool> asking = confirm(this, t(QStringLiteral("square.deleteComment")),
                                       {.danger = true, .ok = t(QStringLiteral("common.delete"))});
    if (!co_await std::move(asking) || !self)
        co_return;
    try {
        QCoro::Task<QJsonValue> deleting = momentsEnv().biz().stories().deleteStoryComment(story_.id, comment.id);
        co_await std::move(deleting);
        if (!self || !items_)
            co_return;
        // Matches by id, not by position, because the list may have changed during the wait.
        items_->removeIf([&](const StoryComment& c) { return c.id == comment.id; });
        build();
    } catch (...) {
        if (self)
            toast(self, errText(std::current_exception()));
    }
}

// Sends the trimmed text. sending_ is set before the first wait, so a second press during a
// running request returns at once instead of posting twice.
QCoro::Task<> StoryComments::send()
{
    const QString text = document_->toPlainText().trimmed();
    if (text.isEmpty() || sending_)
        co_return;
    QPointer<StoryComments> self(this);
    sending_ = true;
    input_->setBusy(true);
    try {
        QCoro::Task<StoryComment> adding = momentsEnv().biz().stories().addStoryComment(story_.id, text);
        const StoryComment added = co_await std::move(adding);
        QCoro::Task<> naming = momentsStore().ensurePeople({added.user});
        co_await std::move(naming);
        if (self) {
            // Cleared only after success, so a failed comment stays in the field for another try.
            document_->clear();
            // Without a loaded list the new comment is not stored here: a list of one would pass
            // for the complete set.
            if (items_)
                items_->append(added);
            build();
        }
    } catch (...) {
        if (self)
            toast(self, errText(std::current_exception()));
    }
    // Reached after success and failure alike, so the input is released in both cases.
    if (self) {
        sending_ = false;
        input_->setBusy(false);
    }
}

QCoro::Task<std::optional<qint64>> showStoryComments(QWidget* context, kesh::api::Story story)
{
    auto* sheet = new ModalDialog(context->window(), ModalDialog::Kind::Sheet);
    sheet->setObjectName(QStringLiteral("square-comments"));
    auto* comments = new StoryComments(std::move(story), sheet);
    // Seven tenths of the window's height: 560 in a window 800 high.
    comments->setMinimumHeight(int(context->window()->height() * 0.7));
    comments->setMaximumWidth(560);
    sheet->body()->addWidget(comments);
    // Closing in any way gives the count, none before the comments loaded.
    auto count = std::make_shared<std::optional<qint64>>();
    // Holds the count by shared pointer, so the value can still be read after the dialog and the
    // comments widget are gone.
    const auto keep = [count, comments] {
        if (comments->items())
            *count = comments->items()->size();
    };
    comments->onClose = [sheet, keep] {
        keep();
        sheet->closeWith(QVariant());
    };
    // Covers the ways of closing that bypass onClose. After the close button keep() may run twice,
    // which merely stores the same size again.
    QObject::connect(sheet, &QDialog::finished, comments, keep);
    QCoro::Task<std::optional<QVariant>> running = sheet->run();
    co_await std::move(running);
    co_return *count;
}

} // namespace kesh::ui::square
