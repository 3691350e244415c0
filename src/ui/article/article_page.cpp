/*
 * Shows one article as a scrolling page and lets its author delete it. The constructor stacks an
 * error label, a spinner and a scroll area, then starts load(), which awaits the article and after
 * it the author's name, storing each result and calling rebuild(). What is visible follows from
 * article_, authorName_ and error_: view() picks the state and rebuild() brings the widgets in
 * line with it. The page can be destroyed while a coroutine waits, so load() and remove() hold it
 * through a QPointer and test that after every co_await.
 */
#include "src/ui/article/article_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "src/i18n/i18n.h"
#include "src/media/cached_url_image.h"
#include "src/media/media_url.h"
#include "src/theme/tg.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

namespace kesh::ui::article {

namespace {

// One picture of an article: fitted whole with rounded corners, a broken
// sign when it cannot be loaded; a tap opens it.
class ArticlePicture : public QWidget {
public:
    ArticlePicture(QString url, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), url_(std::move(url)), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("articlePicture"));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(120);
        // The lambda captures nothing and takes its data as parameters, because parameters are
        // kept in the coroutine frame while captures would die with the temporary lambda at its
        // first suspension.
        auto loading = [](QPointer<ArticlePicture> self, QString address) -> QCoro::Task<> {
            bool broken = false;
            try {
                const media::CachedUrlImage source(address);
                auto decoding = source.load();
                const media::CachedImage image = co_await std::move(decoding);
                // A load that ends without a usable first frame counts as broken, just like one
                // that throws.
                if (self && !image.frames.isEmpty() && !image.first().isNull()) {
                    self->image_ = image.first();
                    self->updateGeometry();
                } else {
                    broken = true;
                }
            } catch (...) {
                broken = true;
            }
            if (self) {
                self->broken_ = broken;
                self->update();
            }
        }(QPointer<ArticlePicture>(this), url_);
        // Dropping the task does not cancel the load: a QCoro task starts at once and runs on by
        // itself.
        Q_UNUSED(loading);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Until a picture is there the height equals the minimum set in the constructor.
        if (image_.isNull())
            return 120;
        // Keeps the picture's proportions: 800 by 600 at width 320 gives 240. A 2000 by 100 strip
        // would give 16 and is raised to 40; the widget's minimum height still applies in a
        // layout, so such a strip gets 120 there and paintEvent() centres it.
        return std::max(40, int(qreal(w) * image_.height() / std::max(1, image_.width())));
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    bool broken() const { return broken_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, width(), height());
        if (image_.isNull()) {
            p.setPen(Qt::NoPen);
            p.setBrush(tg(this).sunken);
            p.drawRoundedRect(box, 10, 10);
            // While loading, only the plain rounded box shows; the sign waits until the load has
            // ended.
            if (broken_) {
                // A picture frame crossed out.
                const QRectF sign(box.center() - QPointF(14, 11), QSizeF(28, 22));
                p.setPen(QPen(tg(this).textMuted, 2));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(sign, 3, 3);
                p.drawLine(sign.topLeft(), sign.bottomRight());
            }
            return;
        }
        // The box may have other proportions than the picture: 2000 by 100 in a box of 400 by 120
        // is drawn at 400 by 20, starting 50 down. The clip below follows this target, not the
        // box, so that the picture's own corners are rounded.
        const QSizeF s = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(s.width() / 2, s.height() / 2), s);
        QPainterPath clip;
        clip.addRoundedRect(target, 10, 10);
        p.setClipPath(clip);
        p.drawImage(target, image_);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Letting go outside the picture cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    QString url_;
    std::function<void()> onTap_;
    QImage image_;
    bool broken_ = false;
};

QLabel* articleText(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    // Without this QLabel would guess the format, and an article's text that looks like markup
    // would be rendered instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return l;
}


// The scroll area and its content in the page's own colour (the viewport
// keeps the platform's otherwise).
void readerPaintBody(QScrollArea* scroll, QWidget* body, const QColor& colour)
{
    scroll->viewport()->setAutoFillBackground(false);
    body->setObjectName(body->objectName().isEmpty() ? QStringLiteral("scrollBody") : body->objectName());
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; } QWidget#%2 { background: %1; }")
                              .arg(colour.name(), body->objectName()));
}

} // namespace

QString articleByline(const QString& authorName, const std::optional<QDateTime>& createdAt)
{
    QString out = authorName.isEmpty() ? t(QStringLiteral("articleView.defaultAuthor")) : authorName;
    if (createdAt && createdAt->isValid()) {
        // The day is the reader's: 23:30 UTC is already the next day for someone two hours ahead.
        const QDate d = createdAt->toLocalTime().date();
        out += QStringLiteral(" \u00B7 ")
               + t(QStringLiteral("im.timeline.fullDate"),
                   {{QStringLiteral("y"), d.year()}, {QStringLiteral("m"), d.month()}, {QStringLiteral("d"), d.day()}});
    }
    return out;
}

ArticlePage::ArticlePage(QString id, ArticleCalls calls, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), calls_(calls.filled())
{
    setObjectName(QStringLiteral("articlePage"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new PageHeader(t(QStringLiteral("components.messageContent.article")), this);
    delete_ = new QPushButton(t(QStringLiteral("common.delete")), this);
    delete_->setObjectName(QStringLiteral("articleDelete"));
    delete_->setFlat(true);
    delete_->hide();
    connect(delete_, &QPushButton::clicked, this, [this] { remove(); });
    bar->addAction(delete_);
    delete_->hide();
    v->addWidget(bar);

    stack_ = new QStackedLayout;
    v->addLayout(stack_, 1);
    errorLabel_ = new QLabel(this);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1; padding: 24px;").arg(tg(this).textMuted.name()));
    stack_->addWidget(errorLabel_);
    spinner_ = new QWidget(this);
    auto* sv = new QVBoxLayout(spinner_);
    auto* busy = new QProgressBar(spinner_);
    // A range of 0 to 0 makes the bar a busy indicator with no measured progress.
    busy->setRange(0, 0);
    busy->setFixedWidth(120);
    busy->setTextVisible(false);
    sv->addWidget(busy, 0, Qt::AlignCenter);
    stack_->addWidget(spinner_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    content_ = new QWidget(scroll);
    contentLay_ = new QVBoxLayout(content_);
    contentLay_->setContentsMargins(20, 12, 20, 24);
    contentLay_->setSpacing(12);
    scroll->setWidget(content_);
    // The name has to be set before readerPaintBody(), which writes it into its style rule; a
    // later change would leave the body unmatched.
    content_->setObjectName(QStringLiteral("articleBody"));
    readerPaintBody(scroll, content_, tg(this).paper);
    stack_->addWidget(scroll);

    // A stacked layout starts on the first widget added, here the empty error label, so this call
    // is what brings up the spinner before load() has a result.
    rebuild();
    load();
}

bool ArticlePage::onScreen() const { return Navigator::isStillShown(this); }

ArticlePage::View ArticlePage::view() const
{
    // An error wins over an article, but load() sets one only while there is no article, so the
    // two do not compete.
    if (!error_.isEmpty())
        return View::Failed;
    return article_ ? View::Shown : View::Loading;
}

QCoro::Task<> ArticlePage::load()
{
    QPointer<ArticlePage> self(this);
    // Copies in the coroutine frame stay valid if the page is destroyed during an await.
    const ArticleCalls calls = calls_;
    const QString id = id_;
    try {
        auto reading = calls.get(id);
        api::Article a = co_await std::move(reading);
        if (!self || !self->onScreen())
            co_return;
        self->article_ = std::move(a);
        // The article is shown before its author's name is known; until the second rebuild the
        // byline has the default name.
        self->rebuild();
        auto naming = calls.authorName(self->article_->author);
        const QString name = co_await std::move(naming);
        if (!self || !self->onScreen())
            co_return;
        self->authorName_ = name;
        self->rebuild();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // A failed name lookup also lands here, but then the article is already shown and stays,
        // with the default name. Only a failure to get the article itself turns the page into the
        // error view.
        if (self && self->onScreen() && !self->article_) {
            self->error_ = errText(failure);
            self->rebuild();
        }
    }
}

void ArticlePage::rebuild()
{
    // Set before the switch because two of its cases return early. The test for an empty author
    // keeps an article without one from matching an empty own ID.
    delete_->setVisible(article_ && !article_->author.isEmpty() && article_->author == calls_.selfID());
    switch (view()) {
    case View::Failed:
        errorLabel_->setText(error_);
        stack_->setCurrentWidget(errorLabel_);
        return;
    case View::Loading:
        stack_->setCurrentWidget(spinner_);
        return;
    case View::Shown:
        break;
    }
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately;
    // the final stretch has no widget. Hiding at once matters because deleteLater() leaves the old
    // widgets alive until control is back in the event loop, where they could show behind the new
    // ones.
    while (QLayoutItem* item = contentLay_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* title = articleText(article_->title, content_);
    title->setObjectName(QStringLiteral("articleTitle"));
    QFont tf = title->font();
    tf.setPixelSize(22);
    tf.setWeight(QFont::Bold);
    title->setFont(tf);
    contentLay_->addWidget(title);
    auto* byline = new QLabel(articleByline(authorName_, article_->createdAt), content_);
    byline->setObjectName(QStringLiteral("articleByline"));
    byline->setStyleSheet(QStringLiteral("color: %1;").arg(tg(this).textMuted.name()));
    contentLay_->addWidget(byline);
    for (const api::ArticleBlock& b : article_->blocks) {
        if (b.type == QLatin1String("p")) {
            auto* para = articleText(b.text, content_);
            QFont pf = para->font();
            pf.setPixelSize(16);
            para->setFont(pf);
            contentLay_->addWidget(para);
            continue;
        }
        // Every block that is not "p" is taken for a picture. One whose address is turned down is
        // left out, so pictureCount() can be lower than the number of picture blocks in the
        // article.
        const std::optional<QString> url = media::safeMediaUrl(b.url);
        if (!url)
            continue;
        QPointer<ArticlePage> self(this);
        const QString address = *url;
        contentLay_->addWidget(new ArticlePicture(
            address,
            [self, address] {
                if (self)
                    self->calls_.openImage(self, address);
            },
            content_));
    }
    contentLay_->addStretch(1);
    // QScrollArea puts its widget inside a viewport, so the scroll area added to the stack is two
    // parents up from content_. Another widget in between would break this.
    stack_->setCurrentWidget(content_->parentWidget()->parentWidget());
}

QStringList ArticlePage::texts() const
{
    QStringList out;
    if (view() != View::Shown)
        return out;
    // Reads the live layout, so the order is that of the page; the cast gives null for pictures
    // and for the stretch, which skips them.
    for (int i = 0; i < contentLay_->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(contentLay_->itemAt(i)->widget()))
            out.append(l->text());
    return out;
}

QList<QWidget*> ArticlePage::pictures() const
{
    QList<QWidget*> out;
    // ArticlePicture has no Q_OBJECT, so qobject_cast cannot pick it out; the object name set in
    // its constructor is what identifies it and must stay the same in both places.
    for (int i = 0; i < contentLay_->count(); ++i)
        if (QWidget* w = contentLay_->itemAt(i)->widget(); w && w->objectName() == QLatin1String("articlePicture"))
            out.append(w);
    return out;
}

int ArticlePage::pictureCount() const { return int(pictures().size()); }

QCoro::Task<> ArticlePage::remove()
{
    QPointer<ArticlePage> self(this);
    const ArticleCalls calls = calls_;
    ConfirmOptions options;
    options.body = t(QStringLiteral("articleView.deleteAsk"));
    options.ok = t(QStringLiteral("common.delete"));
    options.danger = true;
    auto asking = calls.confirm(this, t(QStringLiteral("app.chat.articlePages.deleteTitle")), options);
    const bool yes = co_await std::move(asking);
    // The page may have gone while the question was open, and id_ is read through it next.
    if (!self || !yes)
        co_return;
    try {
        auto removing = calls.remove(self->id_);
        co_await std::move(removing);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && self->onScreen())
            toast(self, errText(failure));
        // After a failed deletion the page stays open, so the author can try again.
        co_return;
    }
    // If the reader has already left, stop here: pop() would otherwise take away whichever page is
    // now on top.
    if (!self || !self->onScreen())
        co_return;
    toast(self, t(QStringLiteral("articleView.deleted")));
    if (Navigator* nav = Navigator::of(self))
        nav->pop();
}

QCoro::Task<> openArticle(QWidget* context, QString id, ArticleCalls calls)
{
    // Checked before the page is made, since a page without a parent would have no owner if it
    // were never pushed.
    if (!context)
        co_return;
    auto* page = new ArticlePage(std::move(id), std::move(calls));
    auto pushing = push(context, page);
    co_await std::move(pushing);
}

} // namespace kesh::ui::article

#include "moc_article_page.cpp"
