/*
 * Shows one note as a page that plays its media and lets the user comment, like, save and follow.
 * The constructor builds the fixed header, scroll area and bar and draws a note passed in at once;
 * load then fetches a fresh copy and hands it to startMedia. build and updateBar draw from note_,
 * which load, the store's postChanges and the move to a next note replace. Coroutines hold a
 * QPointer to the page and test it before touching the page again, because it may close while they
 * wait. viewed must run before id_ or video_ is replaced.
 */
#include "src/ui/feed/note_detail_page.h"

#include "src/api/biz_exception.h"
#include "src/api/moments/moments_client.h"
#include "src/api/square/square_client.h"
#include "src/feed/feed_helpers.h"
#include "src/i18n/i18n.h"
#include "src/im/moments/moment_rules.h"
#include "src/im/moments/moments.h"
#include "src/square/feed_events.h"
#include "src/media/media_url.h"
#include "src/media/net_policy.h"
#include "src/media/video_cache.h"
#include "src/im/moments/post_list.h"
#include "src/square/feed_music.h"
#include "src/ui/feed/collection_page.h"
#include "src/theme/tg.h"
#include "src/ui/moments/moment_pictures.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_host.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/line_icons.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/page_header.h"
#include "src/ui/widgets/toast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesh::ui::feed {

namespace {

using kesh::api::MomentPost;
using kesh::ui::moments::momentsEnv;
using kesh::ui::moments::momentsStore;

// Enforced by the field's setMaxLength, so sendComment does no length check of its own.
constexpr int kNoteMaxComment = 300;
// Goes with every FeedMusic call that starts, prepares, seeks or stops this page's music; the
// calls must agree on it to mean the same track.
const QString kNoteMusicOwner = QStringLiteral("note");

// The note's cover: its first picture, or a video's poster, fitted on black;
// with a video, its picture once it shows, and a tap pauses or plays it.
class NoteCover : public QWidget {
public:
    // The cover lives for one build of the body and only borrows the video. video may be null:
    // then the widget is a plain picture without a hand cursor or tap action.
    NoteCover(QString url, double ratio, kesh::square::FeedVideo* video, QWidget* parent)
        : QWidget(parent), url_(std::move(url)), ratio_(ratio), video_(video)
    {
        setObjectName(QStringLiteral("note-cover"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&kesh::ui::moments::MomentPictures::I(), &kesh::ui::moments::MomentPictures::ready, this,
                [this](const QString& url) {
                    // The signal comes for any picture that arrives, so others are filtered out by
                    // address.
                    if (url == url_)
                        update();
                });
        if (video) {
            setCursor(Qt::PointingHandCursor);
            connect(video, &kesh::square::FeedVideo::changed, this, qOverload<>(&QWidget::update));
            connect(video, &kesh::square::FeedVideo::frame, this, qOverload<>(&QWidget::update));
        }
    }
    // Without this the layout would not ask heightForWidth and would give the cover the fixed
    // height of its sizeHint at every width.
    bool hasHeightForWidth() const override { return true; }
    // At least 200 pixels, at most 70 % of the window's height.
    int heightForWidth(int w) const override
    {
        // The lower bound is applied last and wins. With w 360 and ratio 1.25 the wish is 450; a
        // window 600 high cuts it to 420, while one 250 high gives 175, raised to 200.
        return std::max(200, std::min(int(w * ratio_), int(window()->height() * 0.7)));
    }
    QSize sizeHint() const override { return {360, heightForWidth(360)}; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A release outside the widget does not count as a tap, so the user can drag away to
        // cancel.
        if (!video_ || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
            return;
        // Goes by what was asked for with play or pause, not by whether a picture is moving yet.
        if (video_->wantPlay())
            video_->pause();
        else
            video_->play();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        // The video's picture once it shows, else the poster; whole, centred.
        if (video_ && video_->showing() && video_->controller()) {
            const QImage frame = video_->controller()->picture();
            // A null frame falls through to the poster, so the cover does not turn black while
            // there is a poster to draw.
            if (!frame.isNull()) {
                // Keeps the whole frame in view: 1920 x 1080 in a cover of 360 x 420 becomes 360 x
                // 202.5, drawn 108.75 below the top.
                const QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), frame);
                return;
            }
        }
        if (url_.isEmpty())
            return;
        // The picture is asked for in device pixels and its size divided back for drawing. At a
        // ratio of 2 a cover of 360 x 420 asks for 720 x 840 and stays sharp on a dense screen.
        const qreal dpr = devicePixelRatioF();
        const QPixmap pic = kesh::ui::moments::MomentPictures::I().fitted(url_, (QSizeF(size()) * dpr).toSize());
        if (pic.isNull())
            return;
        const QSizeF drawn = QSizeF(pic.size()) / dpr;
        p.drawPixmap(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), pic,
                     QRectF(pic.rect()));
    }

private:
    QString url_;
    double ratio_;
    // A QPointer, because startMedia and nextInColl destroy the video at once while this cover
    // stays until the deferred build replaces it.
    QPointer<kesh::square::FeedVideo> video_;
};

// The colour goes into the palette's WindowText, which QLabel uses for its text, so no style sheet
// is needed here.
QLabel* noteLabel(const QString& text, int px, const QColor& color, QWidget* parent, int weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// Turns a note's text into rich text: topic runs become links with a "topic:" address in the
// accent colour, other runs stay plain.
QString topicHtml(const QString& text, const QColor& accent)
{
    QString html;
    for (const kesh::feed::TopicRun& run : kesh::feed::topicRuns(text)) {
        // Escaping comes before the line breaks are put in; the other way round the br tags would
        // be escaped too and show as text. "a<b" and a new line thus give "a&lt;b<br>".
        const QString escaped = run.text.toHtmlEscaped().replace('\n', QStringLiteral("<br>"));
        // The three values go into one arg call, which fills the places in a single pass. Chained
        // calls would treat a "%2" in the user's own text as a place to fill.
        html += run.topic ? QStringLiteral("<a href=\"topic:%1\" style=\"color:%2;text-decoration:none\">%3</a>")
                                .arg(run.topic->toHtmlEscaped(), accent.name(), escaped)
                          : escaped;
    }
    return html;
}

// The parameters are taken by value because the coroutine outlives the call that starts it, and
// references to the caller's locals would dangle. apply runs only while the page exists, so it may
// use the page without a test of its own.
QCoro::Task<> noteLoadFollow(QPointer<NoteDetailPage> page, kesh::api::BizApi biz, QString author,
                             std::function<void(bool)> apply)
{
    bool on = false;
    try {
        auto asking = biz.square().followState(author);
        on = co_await std::move(asking);
    } catch (...) {
        // Not known: shown as not following.
    }
    if (page)
        apply(on);
}

} // namespace

// post may be empty when only the id is known; the body then stays hidden until load brings the
// note. An empty feedPage turns the view events off.
NoteDetailPage::NoteDetailPage(QString id, std::optional<MomentPost> post, std::optional<QString> feedPage, QWidget* parent)
    : QWidget(parent), id_(std::move(id)), note_(std::move(post)), feedPage_(std::move(feedPage))
{
    setObjectName(QStringLiteral("note-detail"));
    // viewed reads this clock, so it has to run from the start.
    shown_.start();
    const Tg& c = tg(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new PageHeader(QString(), this);
    // The author sits right after the back button: the bar has no title.
    author_ = new QPushButton(header_);
    author_->setObjectName(QStringLiteral("note-author-bar"));
    author_->setFlat(true);
    author_->setCursor(Qt::PointingHandCursor);
    author_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    auto* authorRow = new QHBoxLayout(author_);
    authorRow->setContentsMargins(0, 0, 0, 0);
    authorRow->setSpacing(8);
    authorFace_ = new Avatar(QString(), QString(), QString(), 30, author_);
    // The face and the name let the mouse through, so a click on either reaches the author button
    // beneath.
    authorFace_->setAttribute(Qt::WA_TransparentForMouseEvents);
    authorRow->addWidget(authorFace_);
    authorName_ = new QLabel(author_);
    authorName_->setObjectName(QStringLiteral("note-author-name"));
    authorName_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont nameFont = authorName_->font();
    nameFont.setPixelSize(16);
    authorName_->setFont(nameFont);
    authorRow->addWidget(authorName_);
    author_->hide();
    connect(author_, &QPushButton::clicked, this, [this] {
        if (note_)
            kesh::ui::moments::openProfile(this, note_->author);
    });
    header_->installEventFilter(this);
    follow_ = new QPushButton(header_);
    follow_->setObjectName(QStringLiteral("note-follow"));
    follow_->hide();
    header_->addAction(follow_);
    connect(follow_, &QPushButton::clicked, this, [this] { toggleFollow(); });
    more_ = new QToolButton(header_);
    more_->setObjectName(QStringLiteral("note-more"));
    more_->setAutoRaise(true);
    more_->setIcon(lineIcon(QStringLiteral("more"), c.textPrimary));
    more_->setIconSize(QSize(22, 22));
    more_->setToolTip(t(QStringLiteral("common.more")));
    more_->hide();
    header_->addAction(more_);
    connect(more_, &QToolButton::clicked, this, [this] { openMenu(); });
    col->addWidget(header_);

    error_ = noteLabel(QString(), 14, c.textSecondary, this);
    error_->setAlignment(Qt::AlignCenter);
    error_->hide();
    col->addWidget(error_, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("note-body"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // The content's height follows its width; a scroll bar that came and
    // went with it would resize the content back and forth for ever.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    col->addWidget(scroll_, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("note-bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    field_ = new QLineEdit(bar);
    field_->setObjectName(QStringLiteral("note-comment-field"));
    field_->setMaxLength(kNoteMaxComment);
    field_->setPlaceholderText(t(QStringLiteral("feed.sayPh")));
    row->addWidget(field_, 1);
    send_ = new QPushButton(t(QStringLiteral("common.send")), bar);
    send_->setObjectName(QStringLiteral("note-send"));
    like_ = new QPushButton(bar);
    like_->setObjectName(QStringLiteral("note-like"));
    save_ = new QPushButton(bar);
    save_->setObjectName(QStringLiteral("note-save"));
    comments_ = new QPushButton(bar);
    comments_->setObjectName(QStringLiteral("note-comments"));
    // The order of this list is the order in the bar, from left to right after the field.
    for (QPushButton* b : {send_, like_, save_, comments_}) {
        b->setFlat(true);
        row->addWidget(b);
    }
    col->addWidget(bar);

    connect(field_, &QLineEdit::textChanged, this, [this] { updateBar(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { sendComment(); });
    connect(send_, &QPushButton::clicked, this, [this] { sendComment(); });
    connect(like_, &QPushButton::clicked, this, [this] {
        if (note_)
            kesh::ui::moments::toggleLike(this, *note_);
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (note_)
            toggleSave(this, *note_);
    });
    connect(comments_, &QPushButton::clicked, this, [this] { field_->setFocus(); });
    // Brings in changes made anywhere, among them the ones toggleSave in this document writes to
    // the store. The pair holds the note's id and its new record, which is empty when the note was
    // deleted.
    momentsStore().postChanges.listen(this, [this](const std::pair<QString, std::optional<MomentPost>>& change) {
        if (change.first != id_)
            return;
        if (!change.second) {
            // Deleted (here or elsewhere): nothing is left to show.
            if (note_)
                QTimer::singleShot(0, this, [this] { closePage(); });
            return;
        }
        // The bar is updated at once so that a tap on like or save shows without delay; the body
        // follows with the deferred build.
        note_ = change.second;
        updateBar();
        rebuild();
    });
    // Names of people have arrived or changed: the author bar and the comment lines both show
    // them.
    momentsStore().peopleTick.listen(this, [this](const auto&) {
        updateAuthor();
        rebuild();
    });
    // The music chip reads the mute state when it is built, so a change needs a new body.
    kesh::square::FeedMusic::I().muted.listen(this, [this](bool) { rebuild(); });
    // Called directly and not through rebuild: there are no old widgets to protect yet, and the
    // page has its content before it is first shown.
    build();
    // The returned task is dropped on purpose: a QCoro task starts running when called and goes on
    // without its handle.
    load();
}

NoteDetailPage::~NoteDetailPage()
{
    // First, while the video still exists: the event takes its percentage from the video's
    // position.
    viewed();
    kesh::square::FeedMusic::I().stop(kNoteMusicOwner);
    if (video_)
        video_->dispose();
}

// One value for the whole process, read each time startMedia makes a video. A change therefore
// reaches the next video, not one already playing.
std::optional<NoteVideoSeams>& noteVideoSeams()
{
    static std::optional<NoteVideoSeams> seams;
    return seams;
}

// Replaces the video and music by those of post. post is a copy held by the coroutine, so item can
// point into its media and the music can still be read after the wait.
QCoro::Task<> NoteDetailPage::startMedia(MomentPost post)
{
    const kesh::api::MomentMedia* item = nullptr;
    // Takes the first video among the media, wherever it stands; later ones are ignored.
    for (const kesh::api::MomentMedia& m : post.media)
        if (!item && m.isVideo())
            item = &m;
    // The old video is ended before a new one is made, so two never play on this page together.
    if (video_) {
        video_->dispose();
        video_.reset();
    }
    follower_.reset();
    // An address that safeMediaUrl turns down leaves url empty, and the note is then treated as
    // one without a video.
    const std::optional<QString> url = item ? kesh::media::safeMediaUrl(item->url) : std::nullopt;
    auto& music = kesh::square::FeedMusic::I();
    // Without a video the music plays at once; with one it follows the video.
    if (!post.music || url)
        music.stop(kNoteMusicOwner);
    else
        music.play(kNoteMusicOwner, *post.music);
    // The rebuild gives the cover its new state, since the one on screen was made for the earlier
    // video or for none.
    if (!url) {
        rebuild();
        co_return;
    }
    const NoteVideoSeams seams = noteVideoSeams().value_or(
        NoteVideoSeams{kesh::square::FeedVideo::appSources(), [](const QString& u) {
                           kesh::media::VideoCache::I().want({u}, {kesh::media::NetPolicy::headBytes(kesh::media::NetWatch::I().last(), true)});
                       }});
    // The function may be empty, and calling an empty std::function would throw.
    if (seams.wantHead)
        seams.wantHead(*url);
    video_ = std::make_unique<kesh::square::FeedVideo>(*url, [this] { onVideo(); }, seams.sources);
    // Loops unless a later note of its collection follows.
    video_->looping = !(post.coll && post.coll->index < post.coll->total);
    // vol is a percentage of the video's own sound beside the music: 40 gives 0.4, and 130 is cut
    // to 1.0. Without music the video plays at full volume.
    video_->volume = post.music ? std::clamp<qint64>(post.music->vol, 0, 100) / 100.0 : 1.0;
    // The video does not wait for the music, which joins in below when it is ready.
    video_->play();
    rebuild();
    if (!post.music)
        co_return;
    QPointer<NoteDetailPage> self(this);
    // Remembers which video the music is prepared for, as another load may replace it during the
    // wait.
    QPointer<kesh::square::FeedVideo> preparedFor(video_.get());
    QCoro::Task<bool> preparing = music.prepare(kNoteMusicOwner, *post.music);
    const bool ready = co_await std::move(preparing);
    // self is tested first because video_ belongs to the page. preparedFor needs its own test:
    // with the old video gone and none in its place, both pointers would be null and compare
    // equal.
    if (!self || !ready || !preparedFor || preparedFor != video_.get())
        co_return;
    const auto value = video_->value();
    // The video has been running while the music was prepared, so the music is sought from the
    // position reached by now and not from zero.
    kesh::square::FeedMusic::I().seekFrom(kNoteMusicOwner, value ? value->positionMs : 0);
    // Set only now: until then onVideo finds no follower and leaves the music alone.
    follower_ = kesh::square::MusicFollower::of(kNoteMusicOwner);
    // Passes the present state to the new follower, which would otherwise hear nothing until the
    // video's next change.
    onVideo();
}

// The video's callback: passes its state to the music and notices the end of a video that does not
// loop.
void NoteDetailPage::onVideo()
{
    if (!video_ || !note_)
        return;
    const auto value = video_->value();
    if (!value)
        return;
    if (follower_)
        follower_->update(value->buffering, value->playing, value->positionMs);
    // The end may be reported more than once, so advancing_ lets one move start at a time. An
    // unknown duration of 0 is excluded, since position 0 would already count as the end.
    if (!advancing_ && value->initialised && !video_->looping && value->durationMs > 0 &&
        value->positionMs >= value->durationMs) {
        advancing_ = true;
        // Not inside the player's own callback: the move disposes the video.
        QTimer::singleShot(0, this, [this] {
            // The lambda captures nothing and takes self as a parameter. A parameter is kept in
            // the coroutine's frame, while captures would die with the lambda object at the first
            // wait.
            [](QPointer<NoteDetailPage> self) -> QCoro::Task<> {
                QCoro::Task<> moving = self->nextInColl();
                co_await std::move(moving);
                if (self)
                    self->advancing_ = false;
            }(this);
        });
    }
}

// Asks for the collection afresh to find the note after the present one, then turns this same page
// into that note's page. With no next note the page stays unchanged.
QCoro::Task<> NoteDetailPage::nextInColl()
{
    if (!note_ || !note_->coll)
        co_return;
    QPointer<NoteDetailPage> self(this);
    const QString collId = note_->coll->id;
    // Compared with id_ after the wait: if the page has moved to another note meanwhile, this
    // answer no longer applies.
    const QString current = id_;
    try {
        QCoro::Task<QJsonObject> fetching = momentsEnv().biz().square().collection(collId);
        const QJsonObject reply = co_await std::move(fetching);
        const kesh::im::PostPage page = kesh::im::readPostPage(reply);
        // Puts the fetched posts into the store, where the cached call below can then find the
        // next note.
        momentsStore().remember(page.posts);
        QStringList ids;
        for (const MomentPost& p : page.posts)
            ids << p.id;
        const std::optional<QString> next = kesh::feed::nextInColl(ids, current);
        if (!next || !self || self->id_ != current)
            co_return;
        // Reports the note being left; it reads id_, the clock and the video, all still those of
        // the old note here.
        viewed();
        // The ended video goes with its note; the next one starts once loaded.
        if (video_) {
            video_->dispose();
            video_.reset();
        }
        follower_.reset();
        id_ = *next;
        // If the store has no copy, note_ becomes empty and the body stays hidden until load is
        // done.
        note_ = momentsStore().cached(*next);
        // The follow state belongs to the old author. Empty hides the button until the new
        // author's state is known.
        following_.reset();
        updateBar();
        rebuild();
        // Waited for, so advancing_ stays set until the next note has loaded.
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    } catch (...) {
        // The page stays on the note whose video ended.
    }
}

// Adds one "view" event for the note now shown, with the time spent on it and, for a video, how
// far it is.
void NoteDetailPage::viewed()
{
    if (!feedPage_)
        return;
    std::optional<qint64> pct;
    if (video_) {
        // Position 4500 of 12000 ms is 37.5 %, reported as 38. Without a video, or with its length
        // unknown, pct stays empty, which differs from 0.
        if (const auto v = video_->value(); v && v->initialised && v->durationMs > 0)
            pct = std::clamp<qint64>(qRound64(100.0 * double(v->positionMs) / double(v->durationMs)), 0, 100);
    }
    kesh::square::FeedEvents::I().add(QStringLiteral("view"), id_, *feedPage_, {.ms = shown_.elapsed(), .pct = pct});
    // The next note's time starts from zero and does not include this one's.
    shown_.restart();
}

// Fetches the note and the people it names, then shows it, starts its media and asks for the
// follow state. A note already held stays on screen meanwhile, and also when the fetch fails, as
// build shows the error only without a note.
QCoro::Task<> NoteDetailPage::load()
{
    QPointer<NoteDetailPage> self(this);
    const QString id = id_;
    try {
        auto asking = momentsEnv().biz().moments().moment(id);
        const MomentPost post = MomentPost::fromJson(co_await std::move(asking));
        momentsStore().remember({post});
        // The people are awaited before the first build with the fresh note, so that its names can
        // be shown straight away.
        auto people = momentsStore().ensurePeople(kesh::im::Moments::peopleIn({post}));
        co_await std::move(people);
        if (!self)
            co_return;
        note_ = post;
        rebuild();
        // Not awaited: the follow state need not wait for the media.
        startMedia(post);
        const QString me = kesh::ui::moments::myID();
        // For the user's own note following_ stays empty, which keeps the follow button hidden.
        if (post.author != me)
            noteLoadFollow(self, momentsEnv().biz(), post.author, [self](bool on) {
                self->following_ = on;
                self->updateBar();
            });
    } catch (const kesh::api::BizException& e) {
        if (!self)
            co_return;
        // These two answers mean the note is not available to this user, and get a plain text in
        // place of the error's own.
        if (e.status() == 404 || e.status() == 403)
            error_->setText(t(QStringLiteral("momentDetail.gone")));
        else if (!note_)
            error_->setText(errText(std::current_exception()));
        rebuild();
    } catch (...) {
        if (!self)
            co_return;
        if (!note_)
            error_->setText(errText(std::current_exception()));
        rebuild();
    }
}

void NoteDetailPage::rebuild()
{
    // Changes come in bursts (the note, then its people): one build for them,
    // never inside a call that one of the old widgets may be running.
    if (rebuildSoon_)
        return;
    rebuildSoon_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before build, so that a request made from here on gets a build of its own. build
        // reads note_ only now and so shows the latest of all the changes in the burst.
        rebuildSoon_ = false;
        build();
    });
}

// Makes the scrolled body anew from note_ and refreshes the author and the bar. Nothing in the old
// body is kept, so state that must last belongs in the page.
void NoteDetailPage::build()
{
    const bool held = note_.has_value();
    updateAuthor();
    error_->setVisible(!held && !error_->text().isEmpty());
    scroll_->setVisible(held);
    // takeWidget hands the old body back to us, and deleteLater lets calls still running in its
    // widgets finish. Left in place, setWidget would delete it on the spot.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    // Before the return below, since the bar's buttons must also be hidden when there is no note.
    updateBar();
    if (!held)
        return;
    const Tg& c = tg(this);
    auto* body = new QWidget;
    QPalette pal = body->palette();
    pal.setColor(QPalette::Window, c.paper);
    body->setPalette(pal);
    body->setAutoFillBackground(true);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 12);
    bodyLayout->setSpacing(8);
    const MomentPost& post = *note_;
    if (!post.media.isEmpty()) {
        const kesh::api::MomentMedia& first = post.media.first();
        // video_ is null for pictures and until startMedia has run; startMedia then asks for a
        // rebuild, which makes a cover tied to the video.
        bodyLayout->addWidget(new NoteCover(first.cover(), kesh::feed::coverRatio(first.w, first.h), video_.get(), body));
    }
    if (post.music) {
        const bool muted = kesh::square::FeedMusic::I().muted();
        auto* chip = new QPushButton(post.music->title + QStringLiteral("  ·  ") +
                                         t(muted ? QStringLiteral("feed.music.unmute") : QStringLiteral("feed.music.mute")),
                                     body);
        chip->setIcon(lineIcon(muted ? QStringLiteral("speakerOff") : QStringLiteral("music"), c.accent, 18));
        chip->setObjectName(QStringLiteral("note-music"));
        chip->setFlat(true);
        // Copied for the click handler: post refers into note_, which may have been replaced by
        // the time of the click.
        const qint64 mvol = post.music->mvol;
        connect(chip, &QPushButton::clicked, this, [mvol] {
            auto& music = kesh::square::FeedMusic::I();
            music.setMuted(!music.muted(), mvol);
        });
        bodyLayout->addWidget(chip, 0, Qt::AlignLeft);
    }
    if (post.coll) {
        // The line, and a chevron at the end.
        auto* bar = new QPushButton(body);
        auto* barLine = new QHBoxLayout(bar);
        barLine->setContentsMargins(12, 8, 8, 8);
        auto* collText = new QLabel(collLine(*post.coll), bar);
        collText->setObjectName(QStringLiteral("note-coll-line"));
        collText->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(c.accent.name()));
        auto* chevron = new QLabel(bar);
        chevron->setPixmap(linePixmap(QStringLiteral("chevronRight"), c.accent, 18, devicePixelRatioF()));
        // The labels let the mouse through, so the whole line acts as one button.
        for (QLabel* part : {collText, chevron})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        barLine->addWidget(collText, 1);
        barLine->addWidget(chevron);
        // A QPushButton takes its size from its own text and icon, here none, and not from a
        // layout inside it. The height therefore comes from the label plus the margins of 8 above
        // and below: a label of 20 gives 36.
        bar->setMinimumHeight(collText->sizeHint().height() + 16);
        bar->setObjectName(QStringLiteral("note-coll"));
        // The background is the accent at an alpha of 26 out of 255, about a tenth. HexArgb is
        // needed, as the plain colour name would drop the alpha.
        bar->setStyleSheet(QStringLiteral("text-align:left;padding:8px 12px;border-radius:8px;border:none;color:%1;background:%2;")
                               .arg(c.accent.name(), QColor(c.accent.red(), c.accent.green(), c.accent.blue(), 26).name(QColor::HexArgb)));
        const QString collId = post.coll->id;
        connect(bar, &QPushButton::clicked, this, [this, collId] { push(this, new CollectionPage(collId)); });
        auto* barRow = new QHBoxLayout;
        barRow->setContentsMargins(16, 0, 16, 0);
        barRow->addWidget(bar);
        bodyLayout->addLayout(barRow);
    }
    auto* text = new QWidget(body);
    auto* textCol = new QVBoxLayout(text);
    textCol->setContentsMargins(16, 4, 16, 4);
    if (!post.title.isEmpty()) {
        QLabel* title = noteLabel(post.title, 18, c.textPrimary, text, QFont::DemiBold);
        title->setObjectName(QStringLiteral("note-title"));
        textCol->addWidget(title);
    }
    if (!post.text.isEmpty()) {
        QLabel* body = noteLabel(topicHtml(post.text, c.accent), 15, c.textPrimary, text);
        body->setObjectName(QStringLiteral("note-text"));
        // Set outright, because automatic detection could take a text without tags for plain text
        // and show its escapes, such as "&amp;", as they are.
        body->setTextFormat(Qt::RichText);
        textCol->addWidget(body);
    }
    QString meta = kesh::im::momentTime(post.createdAt.toLocalTime());
    textCol->addWidget(noteLabel(meta, 12, c.textSecondary, text));
    textCol->addWidget(noteLabel(post.comments.isEmpty() ? t(QStringLiteral("square.noComments"))
                                                          : t(QStringLiteral("square.commentsN"),
                                                              {{QStringLiteral("n"), QString::number(post.comments.size())}}),
                                 13, c.textSecondary, text, QFont::DemiBold));
    for (const kesh::api::MomentComment& comment : post.comments) {
        QLabel* line = noteLabel(momentsStore().nameOf(comment.user) + QStringLiteral(": ") + comment.text, 14, c.textPrimary, text);
        line->setObjectName(QStringLiteral("note-comment-") + comment.id);
        textCol->addWidget(line);
    }
    bodyLayout->addWidget(text);
    bodyLayout->addStretch(1);
    // Last, when the body has its layout and children, so that the scroll area can size it; the
    // scroll area owns it from here.
    scroll_->setWidget(body);
}

// Brings the bar and the follow button in line with the field, note_, sending_ and following_.
// Code that changes one of these has to call it.
void NoteDetailPage::updateBar()
{
    // Trimmed as in sendComment, so that spaces alone do not bring up a button that would send
    // nothing.
    const bool typing = !field_->text().trimmed().isEmpty();
    send_->setVisible(typing);
    send_->setEnabled(!sending_);
    // While there is text, the send button takes the place of these three.
    for (QPushButton* b : {like_, save_, comments_})
        b->setVisible(!typing && note_);
    if (note_) {
        const bool liked = note_->likedBy(kesh::ui::moments::myID());
        const Tg& c = tg(this);
        like_->setIcon(lineIcon(liked ? QStringLiteral("heartFilled") : QStringLiteral("heart"), liked ? c.negative : c.textPrimary, 24));
        like_->setText(compactCount(note_->likes.size()));
        like_->setProperty("liked", liked);
        save_->setIcon(lineIcon(note_->saved ? QStringLiteral("starFilled") : QStringLiteral("star"),
                                note_->saved ? QColor(0xF7, 0xC1, 0x2F) : c.textPrimary, 24));
        save_->setText(compactCount(note_->saves));
        comments_->setIcon(lineIcon(QStringLiteral("chat"), c.textPrimary, 24));
        comments_->setText(compactCount(note_->comments.size()));
    }
    // Empty means not known yet, or the user's own note: in both cases there is no button.
    follow_->setVisible(following_.has_value());
    if (following_)
        follow_->setText(t(*following_ ? QStringLiteral("feed.following") : QStringLiteral("feed.follow")));
}

// Shows the new state before the server answers, then takes over the state the server returns, or
// goes back to the old one with a message if the call fails.
QCoro::Task<> NoteDetailPage::toggleFollow()
{
    if (!note_ || !following_)
        co_return;
    QPointer<NoteDetailPage> self(this);
    const bool was = *following_;
    following_ = !was;
    updateBar();
    try {
        auto asking = momentsEnv().biz().square().setFollow(note_->author, !was);
        const bool now = co_await std::move(asking);
        if (self) {
            following_ = now;
            updateBar();
        }
    } catch (...) {
        if (self) {
            following_ = was;
            updateBar();
            toast(this, errText(std::current_exception()));
        }
    }
}

QCoro::Task<> NoteDetailPage::sendComment()
{
    const QString text = field_->text().trimmed();
    // sending_ is tested here too, because Return in the field gets here without the button, which
    // is merely disabled.
    if (!note_ || text.isEmpty() || sending_)
        co_return;
    QPointer<NoteDetailPage> self(this);
    sending_ = true;
    updateBar();
    auto sending = kesh::ui::moments::sendComment(this, kesh::ui::moments::CommentTarget{*note_, std::nullopt}, text);
    const bool ok = co_await std::move(sending);
    if (!self)
        co_return;
    sending_ = false;
    // After a failure the text stays in the field, so the user can send it again without retyping.
    if (ok)
        field_->clear();
    // Needed after a failure, when the unchanged field sends no signal that would enable the
    // button again.
    updateBar();
}

// The post goes along with its id, so the page has something to show while it loads.
void openNote(QWidget* context, const MomentPost& post, std::optional<QString> feedPage)
{
    push(context, new NoteDetailPage(post.id, post, std::move(feedPage)));
}

// Works through the store alone, so pages showing the note learn of the change by its signal.
// context is needed only for the message and may be gone by then.
QCoro::Task<> toggleSave(QWidget* context, MomentPost post)
{
    QPointer<QWidget> view(context);
    // The caller's copy may be old; the store's decides whether this tap saves or unsaves.
    const MomentPost current = momentsStore().cached(post.id).value_or(post);
    const bool save = !current.saved;
    MomentPost shown = current;
    shown.saved = save;
    // Saving at 5 shows 6, unsaving at 5 shows 4, and a count of 0 does not go below zero.
    shown.saves = std::max<qint64>(0, current.saves + (save ? 1 : -1));
    momentsStore().changed(post.id, shown);
    try {
        auto asking = momentsEnv().biz().square().saveNote(post.id, save);
        co_await std::move(asking);
        if (save && view)
            toast(view, t(QStringLiteral("feed.saved")));
    } catch (...) {
        // Puts back the record as it was before the tap.
        momentsStore().changed(post.id, current);
        if (view)
            toast(view, errText(std::current_exception()));
    }
}

} // namespace kesh::ui::feed
