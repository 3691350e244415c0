/*
 * Lets the user write an article as a list of paragraph and picture blocks, then stores it and
 * hands back its card message. The blocks own the state, and after each change placeBlocks lays
 * their widgets out again and changed refreshes the counter and buttons. Pictures upload while the
 * user goes on writing, and sending waits until none is pending. Each coroutine holds a QPointer
 * to the page and tests it after a suspension, since the page may be closed meanwhile. Both
 * sending and cancelling end in finish, which reports one result.
 */
#include "src/ui/article/article_editor.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "src/i18n/i18n.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::article {

namespace {

constexpr int kEditorTitleMax = 60;
constexpr int kEditorCounterLimit = 20000;
constexpr int kEditorPictureHeight = 200;
constexpr int kEditorPictureDecodeWidth = 1080;

// A picked picture in the editor: the local file covering a rounded box, a
// veil while it uploads, and the remove button at its top right corner.
class EditorPicture : public QWidget {
public:
    EditorPicture(const QString& path, QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(kEditorPictureHeight);
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Wide pictures are scaled while decoding to save memory: 4320 by 2000 is read as 1080 by
        // 500. Narrower ones are read at full size.
        if (size.isValid() && size.width() > kEditorPictureDecodeWidth)
            reader.setScaledSize(size.scaled(kEditorPictureDecodeWidth, size.height(), Qt::KeepAspectRatio));
        image_ = reader.read();
        remove_ = new QToolButton(this);
        remove_->setObjectName(QStringLiteral("articleRemoveImage"));
        remove_->setToolTip(t(QStringLiteral("articleEditor.removeImage")));
        remove_->setText(QStringLiteral("\u2715"));
        remove_->setFixedSize(28, 28);
        remove_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,150); color: white; border-radius: 14px;"
                                              " border: none; font-weight: bold; }"));
    }
    QToolButton* removeButton() const { return remove_; }
    void setUploading(bool uploading)
    {
        uploading_ = uploading;
        update();
    }

protected:
    // Keeps the button 8 pixels from the top and right edges: at a width of 400 its left edge is
    // at 364.
    void resizeEvent(QResizeEvent*) override { remove_->move(width() - remove_->width() - 8, 8); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, width(), height());
        QPainterPath clip;
        clip.addRoundedRect(box, 10, 10);
        p.setClipPath(clip);
        p.fillRect(box, tg(this).sunken);
        if (!image_.isNull()) {
            // Covers the box and centres the overflow, which the clip path cuts off. A 400 by 400
            // picture in a box of 600 by 200 grows to 600 by 600 and starts at y = -200.
            const QSizeF s = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s), image_);
        }
        if (uploading_) {
            p.fillRect(box, QColor(0, 0, 0, 110));
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, t(QStringLiteral("articleEditor.uploading")));
        }
    }

private:
    QImage image_;
    QToolButton* remove_;
    // Starts out true to match the block addPicture creates, so the veil is there from the first
    // paint until setUploading(false).
    bool uploading_ = true;
};


// The scroll area and its content in the page's own colour (the viewport
// keeps the platform's otherwise).
void editorPaintBody(QScrollArea* scroll, QWidget* body, const QColor& colour)
{
    scroll->viewport()->setAutoFillBackground(false);
    // The style sheet selects the body by object name, so the name must exist first. The selector
    // also keeps the background from spreading to the widgets inside the body.
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody") : body->objectName());
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; } QWidget#%2 { background: %1; }")
                              .arg(colour.name(), body->objectName()));
}

} // namespace

// Turns the drafts into what is stored: blank lines split one input into several paragraphs, and
// empty pieces vanish. "a\nb\n\n\nc" gives two blocks, "a\nb" and "c", since a single line break
// stays inside its paragraph.
QList<api::ArticleBlock> articleBlocksOf(const QList<EditorBlockDraft>& blocks)
{
    static const QRegularExpression breaks(QStringLiteral("(?:\\r?\\n){2,}"));
    QList<api::ArticleBlock> out;
    for (const EditorBlockDraft& b : blocks) {
        if (b.kind == QLatin1String("img")) {
            // Without an address there is nothing to store, so the picture is left out.
            if (!b.url.isEmpty())
                out.append(api::ArticleBlock{QStringLiteral("img"), QString(), b.url});
            continue;
        }
        for (const QString& piece : b.text.split(breaks)) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                out.append(api::ArticleBlock{QStringLiteral("p"), trimmed, QString()});
        }
    }
    return out;
}

// One editor block. A paragraph has an input, which is also its view; a picture has a path, a view
// of type EditorPicture, and a url once its upload is done. Code tells the two apart by whether
// input is null or by kind, so both must agree.
struct ArticleEditorPage::Block {
    // Stays the same while indexes shift and is not reused within a page, so callbacks and
    // suspended uploads can name a block by it.
    int key = 0;
    QString kind;
    QString path;
    QPlainTextEdit* input = nullptr;
    QString url;
    bool uploading = false;
    QWidget* view = nullptr;
};

// Builds the page around filled calls, so no later use has to test a member for being empty.
ArticleEditorPage::ArticleEditorPage(ArticleCalls calls, QWidget* parent) : QWidget(parent), calls_(calls.filled())
{
    setObjectName(QStringLiteral("articleEditorPage"));
    const Tg& pal = tg(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 12, 6);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("articleClose"));
    close_->setText(QStringLiteral("\u2715"));
    close_->setToolTip(t(QStringLiteral("common.cancel")));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, [this] { cancel(); });
    bar->addWidget(close_);
    auto* heading = new QLabel(t(QStringLiteral("articleEditor.title")), this);
    QFont hf = heading->font();
    hf.setPixelSize(17);
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    bar->addWidget(heading, 1);
    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("articleSend"));
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    bar->addWidget(send_);
    v->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(16, 8, 16, 16);
    bv->setSpacing(8);
    title_ = new QLineEdit(body);
    title_->setObjectName(QStringLiteral("articleTitle"));
    title_->setMaxLength(kEditorTitleMax);
    title_->setFrame(false);
    title_->setPlaceholderText(t(QStringLiteral("articleEditor.titlePlaceholder")));
    QFont tf = title_->font();
    tf.setPixelSize(22);
    tf.setWeight(QFont::Bold);
    title_->setFont(tf);
    title_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(pal.textPrimary.name()));
    connect(title_, &QLineEdit::textChanged, this, [this] { changed(); });
    bv->addWidget(title_);
    blocksLay_ = new QVBoxLayout;
    blocksLay_->setSpacing(8);
    bv->addLayout(blocksLay_);
    auto* foot = new QLabel(t(QStringLiteral("articleEditor.foot")), body);
    foot->setWordWrap(true);
    foot->setStyleSheet(QStringLiteral("color: %1;").arg(pal.textMuted.name()));
    bv->addWidget(foot);
    bv->addStretch(1);
    scroll->setWidget(body);
    body->setObjectName(QStringLiteral("articleEditorBody"));
    editorPaintBody(scroll, body, pal.paper);
    v->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 6, 16, 6);
    insert_ = new QPushButton(QStringLiteral("\U0001F5BC ") + t(QStringLiteral("articleEditor.insertImage")), this);
    insert_->setObjectName(QStringLiteral("articleInsert"));
    insert_->setFlat(true);
    connect(insert_, &QPushButton::clicked, this, [this] { addImages(); });
    bottom->addWidget(insert_);
    bottom->addStretch(1);
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("articleCounter"));
    bottom->addWidget(counter_);
    v->addLayout(bottom);

    // The page starts with one empty paragraph to type in. changed comes last because it reads the
    // blocks and gives the send button its text and the controls their first state.
    addParagraph();
    placeBlocks();
    changed();
}

// Defined here because destroying the owned blocks needs the complete Block type.
ArticleEditorPage::~ArticleEditorPage() = default;

bool ArticleEditorPage::onScreen() const { return Navigator::isStillShown(this); }

// Counts UTF-16 units of the paragraphs, line breaks and spaces included, so an emoji outside the
// basic plane counts as two. The title is not part of it.
int ArticleEditorPage::textCount() const
{
    int n = 0;
    for (const auto& b : blocks_)
        if (b->input)
            n += int(b->input->toPlainText().size());
    return n;
}

// Decides whether closing asks first. Any paragraph text counts, even a single space, and so does
// a picture that is still uploading, while a title of spaces does not.
bool ArticleEditorPage::dirty() const
{
    if (!title_->text().trimmed().isEmpty() || textCount() > 0)
        return true;
    return std::any_of(blocks_.cbegin(), blocks_.cend(), [](const auto& b) { return b->kind == QLatin1String("img"); });
}

// Needs a title and at least one block with content, and no upload under way. A title with one
// finished picture is enough; the same title with only blank paragraphs is not.
bool ArticleEditorPage::canSend() const
{
    if (sending_ || title_->text().trimmed().isEmpty())
        return false;
    bool content = false;
    for (const auto& b : blocks_) {
        // A pending picture has no address yet and would be missing from the stored article, so
        // one of them holds back the whole send.
        if (b->uploading)
            return false;
        if (b->input ? !b->input->toPlainText().trimmed().isEmpty() : !b->url.isEmpty())
            content = true;
    }
    return content;
}

QList<QPlainTextEdit*> ArticleEditorPage::paragraphInputs() const
{
    QList<QPlainTextEdit*> out;
    for (const auto& b : blocks_)
        if (b->input)
            out.append(b->input);
    return out;
}

// Gives the kinds in display order and marks running uploads with an ellipsis, for example "p",
// "img…", "p".
QStringList ArticleEditorPage::blockKinds() const
{
    QStringList out;
    for (const auto& b : blocks_)
        out.append(b->uploading ? b->kind + QStringLiteral("\u2026") : b->kind);
    return out;
}

// An index out of range gives -1, which matches no block as long as keys count up from zero or
// above.
int ArticleEditorPage::blockKey(int index) const
{
    return index >= 0 && index < int(blocks_.size()) ? blocks_[size_t(index)]->key : -1;
}

// Returns null for a key whose block was removed; callers that resume after a suspension must
// expect that.
ArticleEditorPage::Block* ArticleEditorPage::blockByKey(int key) const
{
    for (const auto& b : blocks_)
        if (b->key == key)
            return b.get();
    return nullptr;
}

// Inserts at the given index, or appends when it is negative or past the end. The widget joins the
// layout only with the next placeBlocks. The returned pointer survives later insertions, because
// the list holds owning pointers, but not the block's removal.
ArticleEditorPage::Block* ArticleEditorPage::addParagraph(int at)
{
    auto b = std::make_unique<Block>();
    b->key = nextKey_++;
    b->kind = QStringLiteral("p");
    b->input = new QPlainTextEdit(this);
    b->input->setObjectName(QStringLiteral("articleParagraph"));
    b->input->setFrameShape(QFrame::NoFrame);
    b->input->setPlaceholderText(t(QStringLiteral("articleEditor.bodyPlaceholder")));
    // Five lines plus 12 pixels, so a line spacing of 18 gives at least 102.
    b->input->setMinimumHeight(b->input->fontMetrics().lineSpacing() * 5 + 12);
    b->input->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(tg(this).textPrimary.name()));
    connect(b->input, &QPlainTextEdit::textChanged, this, [this] { changed(); });
    b->view = b->input;
    Block* raw = b.get();
    if (at < 0 || at > int(blocks_.size()))
        blocks_.push_back(std::move(b));
    else
        blocks_.insert(blocks_.begin() + at, std::move(b));
    return raw;
}

ArticleEditorPage::Block* ArticleEditorPage::addPicture(const QString& path)
{
    auto b = std::make_unique<Block>();
    b->key = nextKey_++;
    b->kind = QStringLiteral("img");
    b->path = path;
    b->uploading = true;
    auto* view = new EditorPicture(path, this);
    const int key = b->key;
    // Captures the key and not the Block, which may no longer exist when the button is clicked.
    connect(view->removeButton(), &QToolButton::clicked, this, [this, key] { removeBlock(key); });
    b->view = view;
    Block* raw = b.get();
    blocks_.push_back(std::move(b));
    return raw;
}

void ArticleEditorPage::placeBlocks()
{
    // Deletes only the layout items. The widgets live on and are added again in block order, which
    // is what moves a newly inserted block to its place.
    while (blocksLay_->count() > 0)
        delete blocksLay_->takeAt(0);
    for (const auto& b : blocks_)
        blocksLay_->addWidget(b->view);
}

// Brings the counter and buttons in line with the current state, so it must follow every change to
// the blocks, the texts, the uploads or sending_. The counter changes colour from 20001 on, while
// 20000 still looks normal.
void ArticleEditorPage::changed()
{
    const int count = textCount();
    counter_->setText(QStringLiteral("%1 / %2").arg(count).arg(kEditorCounterLimit));
    const Tg& pal = tg(this);
    counter_->setStyleSheet(
        QStringLiteral("color: %1;").arg((count > kEditorCounterLimit ? pal.negative : pal.textMuted).name()));
    counter_->setProperty("over", count > kEditorCounterLimit);
    send_->setText(t(sending_ ? QStringLiteral("articleEditor.sending") : QStringLiteral("common.send")));
    send_->setEnabled(canSend());
    insert_->setEnabled(!sending_);
}

void ArticleEditorPage::removeBlock(int key)
{
    const auto it = std::find_if(blocks_.begin(), blocks_.end(), [key](const auto& b) { return b->key == key; });
    if (it == blocks_.end())
        return;
    // Kept before erase, which destroys the Block but not its widget.
    QWidget* view = (*it)->view;
    blocks_.erase(it);
    blocksLay_->removeWidget(view);
    view->hide();
    // The click that leads here comes from a button inside this view, so the view may only be
    // deleted once that signal has returned.
    view->deleteLater();
    // Keeps at least one block on the page, so there is always something to type in.
    if (blocks_.empty())
        addParagraph();
    placeBlocks();
    changed();
}

// Stores the article first and then builds its card, since the card needs the identifier from the
// server. On success the card goes to finish; on failure the page stays open with its text and can
// send again.
QCoro::Task<> ArticleEditorPage::send()
{
    QPointer<ArticleEditorPage> self(this);
    if (!canSend())
        co_return;
    // Set before the first suspension, so canSend turns a second click away while this one runs.
    sending_ = true;
    changed();
    // The copies of the calls and the drafts live in the coroutine, which may have to remove the
    // article after the page is gone.
    const ArticleCalls calls = calls_;
    QList<EditorBlockDraft> drafts;
    for (const auto& b : blocks_)
        drafts.append({b->kind, b->input ? b->input->toPlainText() : QString(), b->url});
    const QList<api::ArticleBlock> blocks = articleBlocksOf(drafts);
    const QString title = title_->text().trimmed();
    // Remains empty until the server has stored the article, and so tells a failed create, with
    // nothing to remove, from a failed card.
    std::optional<QString> stored;
    std::optional<openim::Message> card;
    std::exception_ptr failure;
    try {
        auto creating = calls.create(title, blocks);
        const api::ArticleCardInfo info = co_await std::move(creating);
        stored = info.id;
        auto making = calls.makeCard(im::msg::ArticleCard{info.id, info.title, info.summary, info.cover});
        card = co_await std::move(making);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool shown = self && self->onScreen();
    // An article whose card is never sent would stay on the server unseen.
    if (stored && !stored->isEmpty() && (failure || !shown)) {
        try {
            auto removing = calls.remove(*stored);
            co_await std::move(removing);
        } catch (...) {
            // Best effort.
        }
    }
    // Removing the article may have suspended again, so the earlier test of self no longer holds.
    if (!self)
        co_return;
    if (failure) {
        if (self->onScreen())
            toast(self, errText(failure));
    } else if (self->onScreen()) {
        self->sending_ = false;
        self->finish(card);
        co_return;
    }
    self->sending_ = false;
    self->changed();
}

QCoro::Task<> ArticleEditorPage::addImages()
{
    QPointer<ArticleEditorPage> self(this);
    if (sending_)
        co_return;
    // A copy of the callable, so that it outlives the page while the dialog is open.
    const auto pick = calls_.pickImages;
    auto picking = pick(this);
    const QStringList paths = co_await std::move(picking);
    if (!self || paths.isEmpty())
        co_return;
    auto adding = self->addPictureList(paths);
    co_await std::move(adding);
}

// Handles the pictures one after another, each followed by a new paragraph to go on writing in.
// Two pictures on a fresh page give p, img, p, img, p. One that is too big or fails to upload is
// skipped and the rest go on, but leaving the page ends the loop.
QCoro::Task<> ArticleEditorPage::addPictureList(QStringList paths)
{
    QPointer<ArticleEditorPage> self(this);
    const ArticleCalls calls = calls_;
    for (const QString& picked : paths) {
        auto turning = calls.upright(picked);
        const QString path = co_await std::move(turning);
        if (!self || !self->onScreen())
            co_return;
        // The size is taken from the turned file, because that is the one uploaded.
        if (const std::optional<QString> tooBig = calls.checkSize(QStringLiteral("image"), QFileInfo(path).size())) {
            toast(self, *tooBig);
            continue;
        }
        // Only the key is kept across the upload; the user may remove the block before it ends.
        const int key = self->addPicture(path)->key;
        self->addParagraph();
        self->placeBlocks();
        self->changed();
        QString url;
        std::exception_ptr failure;
        try {
            auto uploading = calls.upload(path);
            url = co_await std::move(uploading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !self->onScreen())
            co_return;
        Block* block = self->blockByKey(key);
        if (!block)
            continue; // removed meanwhile
        if (failure) {
            self->removeBlock(key);
            toast(self, t(QStringLiteral("articleEditor.imageUploadFailed"), {{QStringLiteral("err"), errText(failure)}}));
            continue;
        }
        // The address is set before uploading is cleared and changed runs, so canSend sees a
        // complete picture.
        block->url = url;
        block->uploading = false;
        static_cast<EditorPicture*>(block->view)->setUploading(false);
        self->changed();
    }
}

// Asks before discarding only when there is something to lose. Declining leaves the page as it
// was.
QCoro::Task<> ArticleEditorPage::cancel()
{
    QPointer<ArticleEditorPage> self(this);
    if (dirty()) {
        ConfirmOptions options;
        options.ok = t(QStringLiteral("articleEditor.discard"));
        options.danger = true;
        const auto ask = calls_.confirm;
        auto asking = ask(this, t(QStringLiteral("articleEditor.discardAsk")), options);
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
    }
    // The page may have left the screen while the question was open, and finishing then could pop
    // another page.
    if (self->onScreen())
        self->finish(std::nullopt);
}

// Delivers the result at most once, so a cancel that overlaps a finished send has no effect. With
// a done callback, closing the page is that callback's task; without one the page pops itself.
void ArticleEditorPage::finish(std::optional<openim::Message> message)
{
    if (finished_)
        return;
    finished_ = true;
    if (done_) {
        done_(std::move(message));
        return;
    }
    if (Navigator* nav = Navigator::of(this))
        nav->pop();
}

// Shows the editor and returns the card message, or nothing when the context is null, the user
// cancels, or the page closes without calling finish.
QCoro::Task<std::optional<openim::Message>> openArticleEditor(QWidget* context, ArticleCalls calls)
{
    if (!context)
        co_return std::nullopt;
    // Shared by this coroutine and the page's callback, so it stays valid whichever of them ends
    // first.
    auto result = std::make_shared<std::optional<openim::Message>>();
    auto* page = new ArticleEditorPage(std::move(calls));
    QPointer<ArticleEditorPage> guard(page);
    // Stores the message before popping, because the value is read as soon as the awaited push
    // completes.
    page->setDone([guard, result](std::optional<openim::Message> message) {
        *result = std::move(message);
        if (Navigator* nav = guard ? Navigator::of(guard) : nullptr)
            nav->pop();
    });
    auto pushing = push(context, page);
    co_await std::move(pushing);
    const std::optional<openim::Message> made = *result;
    co_return made;
}

} // namespace kesh::ui::article

#include "moc_article_editor.cpp"
