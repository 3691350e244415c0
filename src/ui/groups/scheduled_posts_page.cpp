/*
 * Shows a channel's queued posts and composes new ones. ScheduledPage keeps the last fetched
 * posts_ and redraws its whole body in rebuild() after a load. openEditor() pushes a
 * ScheduleEditorPage with a copy of the same ScheduledDeps and waits for its result; the true that
 * submit() closes with makes the list drop the draft and load again. In the editor type_ steers
 * everything: 101 is text, 102 a picture, 104 a video and 105 any other file, and it decides which
 * widgets show and which upload runs before deps_.add queues the post.
 */
#include "src/ui/groups/scheduled_posts_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "src/api/biz_api.h"
#include "src/api/channels/channels_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/im_upload.h"
#include "src/theme/build_theme.h"
#include "src/theme/tg.h"
#include "src/ui/groups/channel_picture.h"
#include "src/ui/groups/info_rows.h"
#include "src/ui/message/schedule_time.h"
#include "src/ui/widgets/dialogs.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/widgets/toast.h"
#include "src/util/text_util.h"
#include "src/ui/widgets/line_icons.h"

namespace kesh::ui::groups {

namespace {

// Counted in QString units (UTF-16), so a character outside the basic plane, such as many emoji,
// uses two.
constexpr int kScheduledTextMax = 4096;

// A text post is titled by its own text; for other types summarize() builds the title from the
// type and that text.
QString scheduledTitle(const api::ScheduledPost& p)
{
    return p.contentType == 101 ? p.text() : summarize(int(p.contentType), p.text());
}

} // namespace

qint64 scheduledMediaType(const QString& path)
{
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("3gp"), QStringLiteral("mkv"),
                                    QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("m4v")};
    // The search runs over the whole path: "trip/clip.MOV" gives "mov" and so 104, "photo" has no
    // dot and gives 102, and "a.b/clip" gives "b/clip", which matches nothing and also ends as
    // 102.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    return videos.contains(ext) ? 104 : 102;
}

// The lambdas hold the raw im pointer, so im has to outlive both pages and their running calls.
// probe is not set here and keeps its default value.
ScheduledDeps ScheduledDeps::fromIm(im::Im* im)
{
    ScheduledDeps d;
    d.list = [im](QString g) { return im->biz().channels().channelScheduled(g); };
    // The wrapper coroutine turns the API call into a plain Task<>, dropping whatever it yields
    // while letting its exceptions through to removePost(). A coroutine lambda's captures live in
    // the lambda, not in the coroutine, so im is read before the first suspension; keep it that
    // way.
    d.remove = [im](QString g, QString id) -> QCoro::Task<> {
        auto removing = im->biz().channels().deleteChannelScheduled(g, id);
        co_await std::move(removing);
    };
    d.add = [im](QString g, QDateTime at, QJsonObject content, qint64 type, QString push) -> QCoro::Task<> {
        auto adding = im->biz().channels().addChannelScheduled(g, at, content, type, push);
        co_await std::move(adding);
    };
    d.upload = [](QString path) { return im::uploadMomentFile(std::move(path)); };
    // The video extensions in this filter match the list in scheduledMediaType(). Add a new one to
    // both: with the filter alone, the file could be picked but would be handled as a picture.
    d.pickMedia = [](QWidget* context) {
        return askOneFile(context, t(QStringLiteral("channels.schedulePickMedia")),
                                QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                QStringLiteral("Media (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.heic *.mp4 *.mov *.3gp *.mkv "
                                               "*.webm *.avi *.m4v *.MP4 *.MOV *.JPG *.JPEG *.PNG *.HEIC)"));
    };
    d.pickFile = [](QWidget* context) {
        return askOneFile(context, t(QStringLiteral("channels.schedulePickFile")),
                                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QString());
    };
    d.pickTime = [](QWidget* context, QDateTime initial) { return message::pickScheduleTime(context, initial); };
    d.now = [] { return QDateTime::currentDateTime(); };
    return d;
}

// ---- the list ----

ScheduledPage::ScheduledPage(QString groupID, QString draft, std::function<void()> draftUsed, ScheduledDeps deps,
                             QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), draft_(std::move(draft)), draftUsed_(std::move(draftUsed)),
      deps_(std::move(deps))
{
    QVBoxLayout* col = pageColumn(this, QStringLiteral("scheduledPage"), t(QStringLiteral("channels.scheduledList")));
    // The loading indicator stands in as the body until the first load() ends and rebuild() swaps
    // in the result.
    body_ = loadingIndicator(this);
    col->addWidget(body_, 1, Qt::AlignCenter);
    auto* add = new QPushButton(this);
    add->setObjectName(QStringLiteral("add"));
    add->setIcon(lineIcon(QStringLiteral("plus"), tg(this).onAccent, 24));
    add->setIconSize(QSize(24, 24));
    add->setToolTip(t(QStringLiteral("channels.schedule")));
    add->setAccessibleName(t(QStringLiteral("channels.schedule")));
    add->setProperty("kind", kFilledButton);
    add->setFixedSize(52, 52);
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this] {
        auto opening = openEditor();
        Q_UNUSED(opening);
    });
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    bottom->addStretch(1);
    bottom->addWidget(add);
    col->addLayout(bottom);
    // The task is dropped, not cancelled: load() has already started and finishes on its own.
    auto loading = load();
    Q_UNUSED(loading);
}

// Show events come again whenever the page reappears, for instance after the editor closes, so
// shownOnce_ keeps the draft from opening the editor a second time. The zero timer is tied to this
// page and does not fire if the page is destroyed first.
void ScheduledPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    // With the chat's draft the editor opens as soon as the list has been drawn.
    if (!draft_.isEmpty())
        QTimer::singleShot(0, this, [this] {
            auto opening = openEditor();
            Q_UNUSED(opening);
        });
}

// A failure sets failed_ but keeps the posts already held, so a reload that fails does not empty
// the list. loaded_ turns true either way: it says that an attempt has ended, not that it
// succeeded.
QCoro::Task<> ScheduledPage::load()
{
    QPointer<ScheduledPage> self(this);
    try {
        auto listing = deps_.list(groupID_);
        QList<api::ScheduledPost> posts = co_await std::move(listing);
        if (!self)
            co_return;
        posts_ = std::move(posts);
        failed_ = false;
    } catch (const std::exception&) {
        if (!self)
            co_return;
        failed_ = true;
    }
    loaded_ = true;
    rebuild();
}

QCoro::Task<> ScheduledPage::openEditor()
{
    QPointer<ScheduledPage> self(this);
    // The editor gets a copy of the draft, so backing out leaves draft_ intact and the next press
    // of the add button offers it again.
    auto pushing = push(this, new ScheduleEditorPage(groupID_, draft_, deps_));
    const QVariant queued = co_await std::move(pushing);
    // Going back without queuing gives a result that does not read as true, and then there is
    // nothing to reload.
    if (!self || !queued.toBool())
        co_return;
    if (!draft_.isEmpty()) {
        // Cleared before the reload so that the next editor starts blank, and draftUsed_ lets the
        // owner of the draft drop its own copy.
        draft_.clear();
        if (draftUsed_)
            draftUsed_();
    }
    co_await load();
}

// Takes the id by value because the row and the post it came from can be replaced while the
// question is open.
QCoro::Task<> ScheduledPage::removePost(QString id)
{
    QPointer<ScheduledPage> self(this);
    ConfirmOptions options;
    options.ok = t(QStringLiteral("common.delete"));
    options.danger = true;
    auto asking = confirm(this, t(QStringLiteral("channels.scheduleDeleteAsk")), options);
    // The await comes first in the condition, so self is tested after the dialog has closed, when
    // the page may be gone.
    if (!co_await std::move(asking) || !self)
        co_return;
    try {
        auto removing = deps_.remove(groupID_, id);
        co_await std::move(removing);
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
        co_return;
    }
    // The list is fetched again rather than edited in place, so it also picks up other changes of
    // state.
    if (self)
        co_await load();
}

// Chooses among three bodies. The retry button needs both a failure and an empty posts_: after a
// failed reload with 3 posts still held, those 3 rows are drawn again. An empty list without a
// failure gets the plain empty line.
void ScheduledPage::rebuild()
{
    const Tg& c = tg(this);
    QWidget* next = nullptr;
    if (failed_ && posts_.isEmpty()) {
        auto* retry = new QPushButton(t(QStringLiteral("common.retry")), this);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setProperty("kind", kTextButton);
        connect(retry, &QPushButton::clicked, this, [this] {
            auto loading = load();
            Q_UNUSED(loading);
        });
        next = retry;
    } else if (posts_.isEmpty()) {
        next = centredLine(QStringLiteral("scheduleEmpty"), t(QStringLiteral("channels.scheduleEmpty")), c.textSecondary, this);
    } else {
        QVBoxLayout* column = nullptr;
        QScrollArea* area = rowsArea(QStringLiteral("scheduledPosts"), this, &column);
        for (const api::ScheduledPost& p : posts_) {
            auto* row = new QWidget(area->widget());
            row->setObjectName(QStringLiteral("post-") + p.id);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 10, 12, 10);
            // The status string drives the row: "failed" brings the warning mark and the error
            // line, "sending" replaces the delete button with a label, and any other value shows
            // the clock and can be deleted.
            const bool failed = p.status == QStringLiteral("failed");
            auto* icon = iconLabel(failed ? QStringLiteral("warning") : QStringLiteral("clock"),
                                   failed ? c.negative : c.textSecondary, row);
            icon->setObjectName(failed ? QStringLiteral("failedMark") : QStringLiteral("clockMark"));
            line->addWidget(icon, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            auto* title = new QLabel(scheduledTitle(p), row);
            title->setObjectName(QStringLiteral("title"));
            title->setWordWrap(true);
            // Limits a long text to about two lines: with a line spacing of 18 the cap is 18 * 2 +
            // 2 = 38 pixels.
            title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
            title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(c.textPrimary.name(QColor::HexArgb)));
            texts->addWidget(title);
            // The time is optional and the row simply omits it when absent. It is converted to
            // local time for display, the counterpart of the toUTC() in submit().
            if (p.at) {
                auto* when = new QLabel(message::scheduleWhenLabel(p.at->toLocalTime()), row);
                when->setObjectName(QStringLiteral("when"));
                when->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c.textSecondary.name(QColor::HexArgb)));
                texts->addWidget(when);
            }
            if (failed) {
                auto* err = new QLabel(t(QStringLiteral("channels.scheduleFailedItem"), {{QStringLiteral("err"), p.err}}), row);
                err->setObjectName(QStringLiteral("failure"));
                err->setWordWrap(true);
                err->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(c.negative.name(QColor::HexArgb)));
                texts->addWidget(err);
            }
            line->addLayout(texts, 1);
            if (p.status == QStringLiteral("sending")) {
                auto* sending = new QLabel(t(QStringLiteral("channels.sending")), row);
                sending->setObjectName(QStringLiteral("sending"));
                sending->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c.textSecondary.name(QColor::HexArgb)));
                line->addWidget(sending);
            } else {
                auto* del = new QPushButton(row);
                del->setIcon(lineIcon(QStringLiteral("delete"), c.textSecondary, 20));
                del->setObjectName(QStringLiteral("delete"));
                del->setToolTip(t(QStringLiteral("common.delete")));
                del->setAccessibleName(t(QStringLiteral("common.delete")));
                del->setFlat(true);
                // Copies the id into the lambda: p refers into posts_, which the next successful
                // load() replaces, while the button can be clicked long after this loop.
                connect(del, &QPushButton::clicked, this, [this, id = p.id] {
                    auto removing = removePost(id);
                    Q_UNUSED(removing);
                });
                line->addWidget(del);
            }
            column->addWidget(row);
        }
        // The stretch takes up the spare height, so a few rows stay at the top instead of
        // spreading out.
        column->addStretch(1);
        next = area;
    }
    swapBody(this, body_, next);
}

// ---- the editor ----

ScheduleEditorPage::ScheduleEditorPage(QString groupID, QString text, ScheduledDeps deps, QWidget* parent)
    : QWidget(parent), groupID_(std::move(groupID)), deps_(std::move(deps))
{
    const Tg& c = tg(this);
    // Proposes one hour from now, so 14:20 becomes 15:20. Without an injected clock the system's
    // is used, and submit() chooses its clock the same way.
    at_ = (deps_.now ? deps_.now() : QDateTime::currentDateTime()).addSecs(3600);
    QVBoxLayout* col = pageColumn(this, QStringLiteral("scheduleEditorPage"), t(QStringLiteral("channels.schedule")));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(10);
    text_ = new QPlainTextEdit(text, this);
    text_->setObjectName(QStringLiteral("scheduleText"));
    text_->setPlaceholderText(t(QStringLiteral("channels.schedulePh")));
    text_->setAccessibleName(t(QStringLiteral("channels.schedulePh")));
    // Tab moves on to the next control instead of typing a tab into the post.
    text_->setTabChangesFocus(true);
    // The page's colours, not the application palette's (dark pages stay dark).
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                        " padding: 4px; }")
                             .arg(c.paper.name(QColor::HexArgb), c.textPrimary.name(QColor::HexArgb), c.hairline.name(QColor::HexArgb)));
    // The box grows between 3 and 8 lines plus 14 pixels: with a line spacing of 20 that is 74 to
    // 174 pixels.
    const int line = text_->fontMetrics().lineSpacing();
    text_->setMinimumHeight(line * 3 + 14);
    text_->setMaximumHeight(line * 8 + 14);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        const QString now = text_->toPlainText();
        if (now.size() > kScheduledTextMax) {
            // Setting the text would emit textChanged and enter this handler again, hence the
            // blocker. A paste that brings the text to 4100 units is cut to the first 4096;
            // setPlainText() puts the cursor at the start, so it is moved back to the end.
            const QSignalBlocker block(text_);
            text_->setPlainText(now.left(kScheduledTextMax));
            text_->moveCursor(QTextCursor::End);
        }
    });
    body->addWidget(text_);
    // Both pick buttons share one container so that refresh() can hide them together once
    // something is attached.
    textTools_ = new QWidget(this);
    auto* tools = new QHBoxLayout(textTools_);
    tools->setContentsMargins(0, 0, 0, 0);
    auto* media = new QPushButton(t(QStringLiteral("channels.schedulePickMedia")), textTools_);
    media->setIcon(lineIcon(QStringLiteral("media"), c.accent, 18));
    media->setObjectName(QStringLiteral("pickMedia"));
    media->setProperty("kind", kTextButton);
    connect(media, &QPushButton::clicked, this, [this] {
        auto picking = pickMedia();
        Q_UNUSED(picking);
    });
    auto* file = new QPushButton(t(QStringLiteral("channels.schedulePickFile")), textTools_);
    file->setIcon(lineIcon(QStringLiteral("file"), c.accent, 18));
    file->setObjectName(QStringLiteral("pickFile"));
    file->setProperty("kind", kTextButton);
    connect(file, &QPushButton::clicked, this, [this] {
        auto picking = pickFile();
        Q_UNUSED(picking);
    });
    tools->addWidget(media);
    tools->addWidget(file);
    tools->addStretch(1);
    body->addWidget(textTools_);

    attachment_ = new QWidget(this);
    attachment_->setObjectName(QStringLiteral("attachment"));
    auto* att = new QHBoxLayout(attachment_);
    att->setContentsMargins(0, 0, 0, 0);
    attachmentIcon_ = new QLabel(attachment_);
    attachmentIcon_->setFixedSize(24, 24);
    att->addWidget(attachmentIcon_);
    attachmentName_ = new QLabel(attachment_);
    attachmentName_->setObjectName(QStringLiteral("attachmentName"));
    attachmentName_->setWordWrap(true);
    attachmentName_->setMaximumHeight(attachmentName_->fontMetrics().lineSpacing() * 2 + 2);
    att->addWidget(attachmentName_, 1);
    removeAttachment_ = new QPushButton(attachment_);
    removeAttachment_->setIcon(lineIcon(QStringLiteral("close"), c.textSecondary, 18));
    removeAttachment_->setObjectName(QStringLiteral("removeAttachment"));
    removeAttachment_->setToolTip(t(QStringLiteral("common.delete")));
    removeAttachment_->setAccessibleName(t(QStringLiteral("common.delete")));
    removeAttachment_->setFlat(true);
    // Clearing path and name and going back to 101 returns the editor to text mode. text_ is
    // hidden meanwhile, not emptied, so what was typed before reappears.
    connect(removeAttachment_, &QPushButton::clicked, this, [this] { attach(QString(), QString(), 101); });
    att->addWidget(removeAttachment_);
    body->addWidget(attachment_);

    time_ = new QPushButton(this);
    time_->setObjectName(QStringLiteral("time"));
    time_->setIcon(lineIcon(QStringLiteral("clock"), c.textPrimary, 18));
    time_->setProperty("kind", kTextButton);
    time_->setCursor(Qt::PointingHandCursor);
    time_->setStyleSheet(QStringLiteral("text-align: left; color: %1;").arg(c.textPrimary.name(QColor::HexArgb)));
    auto* timeRow = new QHBoxLayout(time_);
    timeRow->setContentsMargins(0, 0, 4, 0);
    timeRow->addStretch(1);
    auto* chevron = new QLabel(time_);
    chevron->setObjectName(QStringLiteral("timeChevron"));
    chevron->setPixmap(linePixmap(QStringLiteral("chevronRight"), c.textSecondary, 16, devicePixelRatioF()));
    // The chevron lies on top of the button; letting mouse events pass through makes a click on it
    // count as a click on the button.
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    timeRow->addWidget(chevron);
    connect(time_, &QPushButton::clicked, this, [this] {
        auto picking = pickTime();
        Q_UNUSED(picking);
    });
    body->addWidget(time_);
    body->addStretch(1);
    submit_ = new QPushButton(t(QStringLiteral("channels.scheduleAction")), this);
    submit_->setObjectName(QStringLiteral("submit"));
    submit_->setProperty("kind", kFilledButton);
    submit_->setFixedHeight(48);
    connect(submit_, &QPushButton::clicked, this, [this] {
        auto submitting = submit();
        Q_UNUSED(submitting);
    });
    body->addWidget(submit_);
    col->addLayout(body, 1);
    // Fills in the time label and the visibility that depend on state. It touches nearly all the
    // widgets built above, so it has to come after them.
    refresh();
    text_->setFocus();
}

// Derives the widgets from type_, name_, at_ and busy_, so call it after changing any of these.
// Text and attachment exclude each other: with 101 the text box and pick buttons show, with other
// types the attachment row does. While busy_ is set the remove, time and submit buttons are
// disabled; the pick buttons are not, and their handlers return early instead.
void ScheduleEditorPage::refresh()
{
    const bool text = type_ == 101;
    text_->setVisible(text);
    textTools_->setVisible(text);
    attachment_->setVisible(!text);
    const QString kind = type_ == 104 ? QStringLiteral("video") : type_ == 105 ? QStringLiteral("article") : QStringLiteral("media");
    attachmentIcon_->setPixmap(linePixmap(kind, tg(this).textSecondary, 24, devicePixelRatioF()));
    attachmentName_->setText(name_);
    removeAttachment_->setEnabled(!busy_);
    time_->setText(QStringLiteral("%1    %2").arg(t(QStringLiteral("channels.scheduleTime")), message::scheduleWhenLabel(at_)));
    time_->setEnabled(!busy_);
    submit_->setEnabled(!busy_);
    submit_->setText(busy_ ? QStringLiteral("…") : t(QStringLiteral("channels.scheduleAction")));
}

// Path, name and type change together because submit() reads all three: the type picks the upload,
// the path feeds it and the name goes into the push text.
void ScheduleEditorPage::attach(const QString& path, const QString& name, qint64 type)
{
    path_ = path;
    name_ = name;
    type_ = type;
    refresh();
}

// Accepts any time, even a past one; submit() does the comparison with the clock.
void ScheduleEditorPage::setTime(const QDateTime& at)
{
    at_ = at;
    refresh();
}

// An empty result, from a cancelled dialog or a picture that gives no copy, leaves the current
// text or attachment as it was.
QCoro::Task<> ScheduleEditorPage::pickMedia()
{
    if (busy_ || !deps_.pickMedia)
        co_return;
    QPointer<ScheduleEditorPage> self(this);
    auto picking = deps_.pickMedia(this);
    const QString picked = co_await std::move(picking);
    if (!self || picked.isEmpty())
        co_return;
    const qint64 type = scheduledMediaType(picked);
    // A picture goes up as an upright copy, re-compressed.
    const QString path = type == 102 ? shrinkChannelPicture(picked) : picked;
    if (path.isEmpty())
        co_return;
    // The name comes from the file the user picked, not from path, which for a picture is the
    // shrunk copy.
    attach(path, QFileInfo(picked).fileName(), type);
}

QCoro::Task<> ScheduleEditorPage::pickFile()
{
    if (busy_ || !deps_.pickFile)
        co_return;
    QPointer<ScheduleEditorPage> self(this);
    auto picking = deps_.pickFile(this);
    const QString picked = co_await std::move(picking);
    if (!self || picked.isEmpty())
        co_return;
    // Whatever is picked here goes as 105, so a video or picture chosen this way is sent as a
    // plain file, without the shrinking done in pickMedia().
    attach(picked, QFileInfo(picked).fileName(), 105);
}

// The dialog starts from the current at_, and an empty optional leaves that time unchanged.
QCoro::Task<> ScheduleEditorPage::pickTime()
{
    if (busy_ || !deps_.pickTime)
        co_return;
    QPointer<ScheduleEditorPage> self(this);
    auto picking = deps_.pickTime(this, at_);
    const std::optional<QDateTime> at = co_await std::move(picking);
    if (self && at)
        setTime(*at);
}

QCoro::Task<> ScheduleEditorPage::submit()
{
    if (busy_)
        co_return;
    const QString text = text_->toPlainText().trimmed();
    // Text is required for a text post alone; an attachment can be queued without any.
    if (type_ == 101 && text.isEmpty()) {
        toast(this, t(QStringLiteral("channels.schedulePh")));
        co_return;
    }
    // Checked at the press, not when the time was chosen, because the editor may have stayed open
    // past it. A time equal to now is refused too.
    const QDateTime now = deps_.now ? deps_.now() : QDateTime::currentDateTime();
    if (at_ <= now) {
        toast(this, t(QStringLiteral("channels.scheduleFuture")));
        co_return;
    }
    QPointer<ScheduleEditorPage> self(this);
    // Set before the first co_await, so a second press during the upload returns at the top and
    // does not queue the post twice.
    busy_ = true;
    refresh();
    bool queued = false;
    try {
        QJsonObject content;
        if (type_ == 102) {
            auto uploading = im::uploadImageContent(path_, deps_.upload);
            content = co_await std::move(uploading);
        } else if (type_ == 104) {
            auto uploading = im::uploadVideoContent(path_, deps_.upload, deps_.probe);
            const std::optional<QJsonObject> video = co_await std::move(uploading);
            // An empty optional means the video could not be read. Throwing sends it down the same
            // path as a failed upload: a toast, and the editor stays open.
            if (!video)
                throw im::UploadError(t(QStringLiteral("app.chat.chatPage.videoUnreadable")));
            content = *video;
        } else if (type_ == 105) {
            // Falls back to the last part of the path, split at either kind of slash, when
            // attach() was given no name: "docs/plan.pdf" gives "plan.pdf".
            const QString name = !name_.isEmpty() ? name_ : path_.section(QRegularExpression(QStringLiteral(R"([/\\])")), -1);
            auto uploading = im::uploadFileContent(path_, name, deps_.upload);
            content = co_await std::move(uploading);
        } else {
            content = QJsonObject{{"content", text}};
        }
        // A text post uses its trimmed text as the push text, while an attachment uses a summary
        // made from its type and file name.
        const QString pushText = type_ == 101 ? text : summarize(int(type_), name_);
        // Runs after the upload has produced content, so a failed upload queues nothing.
        auto adding = deps_.add(groupID_, at_.toUTC(), content, type_, pushText);
        co_await std::move(adding);
        queued = true;
    } catch (const std::exception& e) {
        if (self)
            toast(this, errText(e));
    }
    // Success and failure meet here. After a failure the text, attachment and time are still in
    // place and clearing busy_ enables the buttons, so the user can submit again.
    if (!self)
        co_return;
    busy_ = false;
    refresh();
    // This true is what openEditor() waits for; it is sent when deps_.add finished without
    // throwing.
    if (queued)
        closePage(this, true);
}

} // namespace kesh::ui::groups
