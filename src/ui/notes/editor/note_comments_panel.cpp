/*
 * Shows a note's comment threads beside the editor and lets the user write, answer, resolve and
 * delete them. The panel draws from the comments model: a change there, a new draft or a new focus
 * leads to rebuild(), which throws the old cards away and makes new ones. The draft and reply
 * composers are the exception and are carried over, so that half-written text survives. A composer
 * knows nothing of the model; it hands text and mentions to a callback that ends in sendComment(),
 * and its answer decides whether the field is emptied. Requests check that the panel still exists
 * before they use it again.
 */
#include "src/ui/notes/editor/note_comments_panel.h"

#include "src/i18n/i18n.h"
#include "src/notes/collab.h"
#include "src/notes/note_time.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/toast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesh::ui::notes {

using api::NoteComment;
using kesh::notes::CommentThread;

namespace {

constexpr int kCommentMaxLength = 2000;
constexpr int kMentionMax = 20;

// Turns a comment into rich text with its mentions coloured. nameOf is called without a check, so
// the caller must pass a usable function when there are mentions.
QString noteCommentHtml(const NoteComment& c, const std::function<QString(const QString&)>& nameOf, const QColor& accent)
{
    QStringList names;
    for (const QString& id : c.mentions)
        names.append(nameOf(id));
    QString html;
    for (const auto& [piece, mention] : kesh::notes::mentionSpans(c.text, names)) {
        // Escaped first, so that "<b>" in a comment shows as typed; the line breaks follow, or
        // their tags would be escaped as well.
        const QString text = piece.toHtmlEscaped().replace(u'\n', QLatin1String("<br>"));
        html += mention ? QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>").arg(accent.name(), text) : text;
    }
    return html;
}

QLabel* noteQuoteLabel(const QString& text, bool italic, QWidget* parent)
{
    auto* quote = new QLabel(parent);
    quote->setWordWrap(true);
    const QFontMetrics fm(quote->font());
    // Two lines at most.
    quote->setText(fm.elidedText(text, Qt::ElideRight, 2 * 280));
    quote->setStyleSheet(QStringLiteral("color: %1; border-left: 3px solid %2; padding-left: 6px;%3")
                             .arg(tg(parent).textSecondary.name(), QColor(0xFF, 0xC1, 0x07).name(),
                                  italic ? QStringLiteral(" font-style: italic;") : QString()));
    return quote;
}

} // namespace

CommentComposer::CommentComposer(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs))
{
    setObjectName(QStringLiteral("comment-composer"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(4);
    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("comment-input"));
    field_->setPlaceholderText(in_.hint);
    const int line = field_->fontMetrics().lineSpacing();
    // The field may grow from one line to five, plus 14 pixels of room: with a line spacing of 16
    // that is 30 to 94 pixels.
    field_->setMinimumHeight(line + 14);
    field_->setMaximumHeight(5 * line + 14);
    col->addWidget(field_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("comment-mentions"));
    list_->setMaximumHeight(180);
    list_->hide();
    col->addWidget(list_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(t(QStringLiteral("common.cancel")), this);
    cancel->setObjectName(QStringLiteral("comment-cancel"));
    sendButton_ = new QPushButton(t(QStringLiteral("common.send")), this);
    sendButton_->setObjectName(QStringLiteral("comment-send"));
    row->addWidget(cancel);
    row->addWidget(sendButton_);
    col->addLayout(row);
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
    // Moving the cursor matters as much as typing, since it can enter or leave a mention and so
    // open or close the list.
    connect(field_, &QPlainTextEdit::cursorPositionChanged, this, [this] { textChanged(); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // Both values are copies made for the call. pick() changes the text, which makes
        // textChanged() clear the list and delete this item.
        pick(item->data(Qt::UserRole).toString(), item->text());
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        pick(item->data(Qt::UserRole).toString(), item->text());
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (in_.onCancel)
            in_.onCancel();
    });
    connect(sendButton_, &QPushButton::clicked, this, [this] { send(); });
}

void CommentComposer::textChanged()
{
    QString text = field_->toPlainText();
    if (text.size() > kCommentMaxLength) {
        text.truncate(kCommentMaxLength);
        // Sets off textChanged() again, now with exactly 2000 characters, so the nested call gets
        // past this check and handles the mention list. That is why the outer call returns.
        field_->setPlainText(text);
        field_->moveCursor(QTextCursor::End);
        return;
    }
    const auto query = kesh::notes::mentionQuery(text, field_->textCursor().position());
    list_->clear();
    if (!query) {
        list_->hide();
        return;
    }
    // Asked for once, when the first mention is typed, and kept for the life of this composer.
    // Without a callback the list of people is empty.
    if (!people_)
        people_ = in_.people ? in_.people() : NotePeople();
    const QString q = query->toLower();
    // Names and ids match anywhere and in any case, so "nn" finds "Anna". No more than 20 people
    // are offered; longer queries narrow the choice.
    int shown = 0;
    for (const auto& [id, name] : *people_) {
        // The id too: a name may not be known yet.
        if ((!name.toLower().contains(q) && !id.toLower().contains(q)) || shown >= 20)
            continue;
        auto* item = new QListWidgetItem(name, list_);
        item->setData(Qt::UserRole, id);
        ++shown;
    }
    list_->setVisible(shown > 0);
}

// Replaces the mention being typed by the full name and notes the person for send().
void CommentComposer::pick(const QString& id, const QString& name)
{
    QTextCursor c = field_->textCursor();
    const QString text = field_->toPlainText();
    // Searches backwards from the character before the cursor. In "Hi @an" with the cursor at 6
    // the sign is found at 3, and [3, 6) becomes "@Anna " with a space to go on typing.
    const qsizetype at = text.lastIndexOf(u'@', c.position() - 1);
    if (at < 0)
        return;
    c.setPosition(int(at));
    c.setPosition(field_->textCursor().position(), QTextCursor::KeepAnchor);
    c.insertText(QLatin1Char('@') + name + QLatin1Char(' '));
    field_->setTextCursor(c);
    // Picking someone a second time replaces the earlier entry, so an id appears only once among
    // the mentions.
    picked_.removeIf([&](const auto& p) { return p.first == id; });
    picked_.append({id, name});
    list_->hide();
    field_->setFocus();
}

QCoro::Task<> CommentComposer::send()
{
    const QString text = field_->toPlainText().trimmed();
    // sending_ keeps a second click from posting the same text twice while the first request is
    // under way.
    if (text.isEmpty() || sending_ || !in_.onSend)
        co_return;
    // The user may have removed a name after picking it. With Anna and Bob picked but only "@Anna"
    // left in the text, only Anna's id is sent, and no more than kMentionMax ids go along.
    QStringList mentions;
    for (const auto& [id, name] : picked_)
        if (text.contains(QLatin1Char('@') + name) && mentions.size() < kMentionMax)
            mentions.append(id);
    // The composer can be dropped by a rebuild while the request runs, so its members are off
    // limits until self has been checked.
    QPointer self(this);
    sending_ = true;
    sendButton_->setEnabled(false);
    auto sending = in_.onSend(text, mentions);
    const bool ok = co_await std::move(sending);
    if (!self)
        co_return;
    sending_ = false;
    sendButton_->setEnabled(true);
    // After a failure the text and the picked people stay, so the user can send again without
    // retyping.
    if (ok) {
        field_->clear();
        picked_.clear();
    }
}

NoteCommentsPanel::NoteCommentsPanel(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs))
{
    setObjectName(QStringLiteral("comments-side"));
    setFixedWidth(340);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 8);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(t(QStringLiteral("noteCollab.comments")), this);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    head->addWidget(title, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("comments-close"));
    close->setIcon(lineIcon(QStringLiteral("close"), tg(this).textSecondary, 18));
    close->setToolTip(t(QStringLiteral("common.close")));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] {
        if (in_.onClose)
            in_.onClose();
    });
    head->addWidget(close);
    col->addLayout(head);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_ = scroll;
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("comments-content"));
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    // The stretch stays the last item for good and pushes the cards to the top. rebuildContent()
    // inserts before it and counts on it being there.
    list_->addStretch(1);
    scroll->setWidget(content);
    col->addWidget(scroll, 1);
    // The model must be set before construction, as it is used here and by the first rebuild.
    connect(in_.model, &kesh::notes::NoteCommentsModel::changed, this, [this] { rebuild(); });
    rebuild();
}

// Opens the box for a new comment on a piece of text, or closes it when draft is nullopt.
void NoteCommentsPanel::setDraft(std::optional<CommentDraft> draft)
{
    draft_ = std::move(draft);
    // A new draft starts with an empty composer.
    dropComposer(draftComposer_);
    rebuild();
}

void NoteCommentsPanel::dropComposer(QPointer<CommentComposer>& kept)
{
    // Later: the composer may be in one of its own signals.
    if (kept) {
        kept->hide();
        kept->deleteLater();
    }
    // Cleared at once although the widget lives a little longer, so that a rebuild in between
    // cannot take the dying composer for a usable one.
    kept = nullptr;
}

// Gives back the kept composer under its new parent, or drops it and makes a fresh one when there
// is none or reuse is false. The caller still has to add the result to a layout.
CommentComposer* NoteCommentsPanel::keptComposer(QPointer<CommentComposer>& kept, bool reuse, QWidget* parent,
                                                 const std::function<CommentComposer*()>& make)
{
    if (kept && reuse) {
        kept->setParent(parent);
        // Needed because setParent() leaves a widget hidden, besides the hide() in
        // rebuildContent().
        kept->show();
        // Only a composer that had the focus gets it back, so a rebuild caused by somebody else's
        // comment does not pull the cursor out of the editor.
        if (kept->property("hadFocus").toBool())
            kept->field()->setFocus();
        return kept;
    }
    dropComposer(kept);
    kept = make();
    kept->field()->setFocus();
    return kept;
}

void NoteCommentsPanel::setFocusComment(const QString& id)
{
    // The id may be that of a root or a reply; either way threadCard() marks the whole thread.
    focus_ = id;
    rebuild();
}

void NoteCommentsPanel::rebuild()
{
    // While this runs, both composers are parked directly under the panel. One that still has the
    // panel as parent afterwards was given no place and is dropped below.
    rebuildContent();
    // A composer whose place is gone (reply closed, thread deleted) goes too.
    for (QPointer<CommentComposer>* kept : {&draftComposer_, &replyComposer_})
        if (*kept && (*kept)->parent() == this)
            dropComposer(*kept);
}

void NoteCommentsPanel::rebuildContent()
{
    // The composers stay out of the old content, which goes after the event
    // that led here has been handled.
    for (CommentComposer* kept : {draftComposer_.data(), replyComposer_.data()})
        if (kept) {
            // Must be read before hide(), which takes the focus away.
            const bool focused = kept->field()->hasFocus();
            kept->hide();
            kept->setParent(this);
            kept->setProperty("hadFocus", focused);
        }
    // Clears all but the closing stretch.
    while (list_->count() > 1) {
        QLayoutItem* item = list_->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            // The old widget lives until the event loop deletes it. Without its name, a lookup by
            // object name finds the new widget and not this one.
            w->setObjectName(QString());
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are freed
        // separately.
        delete item;
    }
    // Its pointers refer to cards that have just been scheduled for deletion.
    cards_.clear();
    int at = 0;
    QWidget* host = list_->parentWidget();
    if (draft_) {
        auto* box = new QWidget(host);
        box->setObjectName(QStringLiteral("comment-draft"));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(noteQuoteLabel(draft_->quote, false, box));
        // Reuse is always allowed here, because setDraft() has already dropped the composer of an
        // earlier draft.
        v->addWidget(keptComposer(draftComposer_, true, box, [this, box] {
            return new CommentComposer(
                {t(QStringLiteral("noteCollab.commentPh")), in_.people,
                 [this](QString text, QStringList mentions) { return sendComment(std::move(text), std::move(mentions), {}); },
                 [this] { setDraft(std::nullopt); }},
                box);
        }));
        list_->insertWidget(at++, box);
    } else {
        dropComposer(draftComposer_);
    }
    const QList<CommentThread> threads = kesh::notes::commentThreads(in_.model->comments());
    // A model that is not loaded but already has comments shows them instead of the waiting text.
    if (!in_.model->loaded() && threads.isEmpty()) {
        auto* wait = new QLabel(t(QStringLiteral("common.loading")), host);
        wait->setAlignment(Qt::AlignCenter);
        list_->insertWidget(at++, wait);
        return;
    }
    // With a draft open the panel is not empty to the user, so the "no comments" line is left out.
    if (threads.isEmpty() && !draft_) {
        auto* none = new QLabel(t(QStringLiteral("noteCollab.noComments")), host);
        none->setObjectName(QStringLiteral("comments-empty"));
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name()));
        list_->insertWidget(at++, none);
        return;
    }
    // Resolved threads are held back, so that they come after all open ones under a section that
    // can be folded.
    QList<CommentThread> resolved;
    for (const CommentThread& thread : threads) {
        if (thread.root.resolved)
            resolved.append(thread);
        else
            list_->insertWidget(at++, threadCard(thread));
    }
    if (resolved.isEmpty())
        return;
    bool holdsFocus = false;
    for (const CommentThread& thread : resolved) {
        holdsFocus = holdsFocus || thread.root.id == focus_;
        for (const NoteComment& r : thread.replies)
            holdsFocus = holdsFocus || r.id == focus_;
    }
    // A focused comment among the resolved ones opens the section, since its card would otherwise
    // not be made at all.
    resolvedOpen_ = resolvedOpen_ || (holdsFocus && !focus_.isEmpty());
    auto* section = new QToolButton(host);
    section->setObjectName(QStringLiteral("comments-resolved"));
    section->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    section->setArrowType(resolvedOpen_ ? Qt::DownArrow : Qt::RightArrow);
    section->setText(t(QStringLiteral("noteCollab.resolvedN"), {{QStringLiteral("n"), resolved.size()}}));
    section->setAutoRaise(true);
    connect(section, &QToolButton::clicked, this, [this] {
        resolvedOpen_ = !resolvedOpen_;
        // Queued, because a rebuild disposes of the very button whose click is being handled. The
        // reply buttons do the same.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    list_->insertWidget(at++, section);
    if (resolvedOpen_)
        for (const CommentThread& thread : resolved)
            list_->insertWidget(at++, threadCard(thread));
}

// Builds one thread: the quoted text, the root comment, its replies, an open reply field if it
// belongs here, and the buttons.
QWidget* NoteCommentsPanel::threadCard(const CommentThread& thread)
{
    auto* card = new QFrame(list_->parentWidget());
    card->setObjectName(QStringLiteral("comment-thread-") + thread.root.id);
    card->setProperty("rootId", thread.root.id);
    bool focused = thread.root.id == focus_;
    // Focus on a reply marks the whole card, not only the row of that reply.
    for (const NoteComment& r : thread.replies)
        focused = focused || r.id == focus_;
    card->setProperty("focused", focused);
    const Tg& colours = tg(this);
    // The rule names this one card. QLabel is a QFrame too, so a rule for QFrame alone would draw
    // a border around the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                            .arg(card->objectName(), (focused ? colours.accent : colours.hairline).name()));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(10, 8, 10, 8);
    // When the commented text no longer exists, a fixed line in italics takes the place of the
    // quote.
    v->addWidget(thread.root.gone ? noteQuoteLabel(t(QStringLiteral("noteCollab.quoteGone")), true, card)
                                  : noteQuoteLabel(thread.root.quote, false, card));
    v->addWidget(commentRow(thread.root, true, card));
    for (const NoteComment& reply : thread.replies)
        v->addWidget(commentRow(reply, false, card));
    // Copied for the lambdas below, which outlive the list of threads built for this one rebuild.
    const QString rootId = thread.root.id;
    if (replyTo_ == rootId) {
        // A rebuild keeps the text typed for this thread, but a reply to another thread starts
        // with an empty composer. replyComposerFor_ remembers whose text is in the field.
        v->addWidget(keptComposer(replyComposer_, replyComposerFor_ == rootId, card, [this, rootId, card] {
            return new CommentComposer(
                {t(QStringLiteral("noteCollab.replying")), in_.people,
                 [this, rootId](QString text, QStringList mentions) { return sendComment(std::move(text), std::move(mentions), rootId); },
                 [this] {
                     replyTo_.clear();
                     QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                 }},
                card);
        }));
        replyComposerFor_ = rootId;
    }
    auto* row = new QHBoxLayout;
    auto* reply = new QPushButton(t(QStringLiteral("noteCollab.reply")), card);
    reply->setObjectName(QStringLiteral("comment-reply-") + rootId);
    reply->setFlat(true);
    connect(reply, &QPushButton::clicked, this, [this, rootId] {
        // There is one replyTo_ for the panel, so opening a reply here closes one in another
        // thread at the next rebuild.
        replyTo_ = rootId;
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    const bool resolved = thread.root.resolved;
    auto* resolve = new QPushButton(t(resolved ? QStringLiteral("noteCollab.reopen") : QStringLiteral("noteCollab.resolve")), card);
    resolve->setObjectName(QStringLiteral("comment-resolve-") + rootId);
    resolve->setFlat(true);
    // A copy of the comment as it was drawn, for a click that can come long after this function
    // has returned.
    const NoteComment root = thread.root;
    connect(resolve, &QPushButton::clicked, this, [this, root, resolved] {
        guarded([model = QPointer(in_.model), root, resolved]() -> QCoro::Task<> {
            // The model is held weakly, as it may be gone by the time the action runs. The card is
            // not updated here: the model's changed signal brings the new state.
            if (model)
                co_await model->resolve(root, !resolved);
        });
    });
    row->addWidget(reply);
    row->addWidget(resolve);
    row->addStretch(1);
    v->addLayout(row);
    // The filter sits on the card itself, so a click on one of its buttons goes to the button and
    // does not open the comment.
    card->installEventFilter(this);
    cards_.append(card);
    return card;
}

QWidget* NoteCommentsPanel::commentRow(const NoteComment& comment, bool root, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("comment-") + comment.id);
    auto* v = new QVBoxLayout(w);
    // Replies are indented by 20 pixels to set them apart from the root.
    v->setContentsMargins(root ? 0 : 20, 2, 0, 2);
    v->setSpacing(2);
    auto* head = new QHBoxLayout;
    auto* name = new QLabel(in_.nameOf ? in_.nameOf(comment.user) : comment.user, w);
    QFont f = name->font();
    f.setWeight(QFont::DemiBold);
    name->setFont(f);
    auto* time = new QLabel(kesh::notes::noteLogTime(comment.at), w);
    time->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textSecondary.name()));
    head->addWidget(name);
    head->addWidget(time);
    head->addStretch(1);
    // Offered to the comment's author and to the note's owner. Ownership is asked while the row is
    // built, so a change shows only after the next rebuild.
    if (comment.user == in_.me || (in_.isOwner && in_.isOwner())) {
        auto* del = new QToolButton(w);
        del->setObjectName(QStringLiteral("comment-delete-") + comment.id);
        del->setIcon(lineIcon(QStringLiteral("delete"), tg(this).textSecondary, 16));
        del->setToolTip(t(QStringLiteral("common.delete")));
        del->setAutoRaise(true);
        connect(del, &QToolButton::clicked, this, [this, comment] { askDelete(comment); });
        head->addWidget(del);
    }
    v->addLayout(head);
    // Without a nameOf callback the ids stand in for names, because noteCommentHtml() needs
    // something it can call.
    auto* text = new QLabel(noteCommentHtml(comment, in_.nameOf ? in_.nameOf : [](const QString& id) { return id; }, tg(this).accent), w);
    text->setObjectName(QStringLiteral("comment-text"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(text);
    return w;
}

// Opens the commented place in the editor when a card is clicked. The event is passed on to the
// base class in every case.
bool NoteCommentsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const QString rootId = watched->property("rootId").toString();
        // Looks the comment up afresh by its id, so that gone is judged by the present state. A
        // comment whose text has vanished has no place to open.
        for (const NoteComment& c : in_.model->comments())
            if (!rootId.isEmpty() && c.id == rootId && !c.gone && in_.onOpen)
                in_.onOpen(c);
    }
    return QWidget::eventFilter(watched, event);
}

void NoteCommentsPanel::paintEvent(QPaintEvent*)
{
    // The line between the editor and the panel.
    QPainter p(this);
    // The background goes first, or it would cover the one pixel line on the left edge.
    p.fillRect(rect(), tg(this).paper);
    p.fillRect(QRect(0, 0, 1, height()), tg(this).hairline);
}

// Sets the colours on every show, so a theme changed while the panel was hidden is picked up. The
// style sheet on the scroll area also reaches cards made later.
void NoteCommentsPanel::showEvent(QShowEvent* event)
{
    // The theme's text colour, also in the dark.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, tg(this).textPrimary);
    pal.setColor(QPalette::ButtonText, tg(this).textPrimary);
    setPalette(pal);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QWidget#comments-content { background: transparent; }"
                                          " QLabel, QPushButton { color: %1; }")
                               .arg(tg(this).textPrimary.name()));
    QWidget::showEvent(event);
}

// Adds a comment or, with a parent id, a reply. Returns true once the model has accepted it, which
// tells the composer to clear its field.
QCoro::Task<bool> NoteCommentsPanel::sendComment(QString text, QStringList mentions, QString parent)
{
    QPointer self(this);
    // Only a new thread carries the range of the draft. A reply goes out with index 0 and length 0
    // and is placed by its parent.
    const std::optional<CommentDraft> draft = parent.isEmpty() ? draft_ : std::nullopt;
    try {
        auto adding = in_.model->add(text, mentions, draft ? draft->index : 0, draft ? draft->length : 0, parent);
        co_await std::move(adding);
    } catch (...) {
        if (self)
            toast(this, errText(std::current_exception()));
        // The error has been shown here, so the composer only learns that it should keep its text.
        co_return false;
    }
    // The comment was added even though the panel is gone, so the result is still a success.
    if (!self)
        co_return true;
    // Reset directly and not through setDraft(), which would drop the composer while it is still
    // waiting for this result. The queued rebuild removes it later.
    if (parent.isEmpty())
        draft_.reset();
    replyTo_.clear();
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    co_return true;
}

// Runs an action and shows its error as a toast. The function is taken by value on purpose: a
// lambda coroutine reads its captures from the lambda object, which must live until the action has
// finished.
QCoro::Task<> NoteCommentsPanel::guarded(std::function<QCoro::Task<>()> action)
{
    QPointer self(this);
    try {
        co_await action();
    } catch (...) {
        if (self)
            toast(this, errText(std::current_exception()));
    }
}

// Takes the comment by value, since a rebuild may remove its row while the question is open.
QCoro::Task<> NoteCommentsPanel::askDelete(NoteComment comment)
{
    QPointer self(this);
    ConfirmOptions options;
    options.danger = true;
    options.ok = t(QStringLiteral("common.delete"));
    auto asking = confirm(this, t(QStringLiteral("noteCollab.deleteCommentConfirm")), std::move(options));
    const bool yes = co_await std::move(asking);
    // The panel can be closed while the dialog waits; in that case nothing is deleted, whatever
    // the answer was.
    if (!self || !yes)
        co_return;
    auto removing = guarded([model = QPointer(in_.model), comment]() -> QCoro::Task<> {
        if (model)
            co_await model->remove(comment);
    });
    co_await std::move(removing);
}

} // namespace kesh::ui::notes

#include "moc_note_comments_panel.cpp"
