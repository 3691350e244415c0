// The attach actions of the composer's tool bar and the platform defaults
// the send paths use.
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>

#include "openim/client/message_manager.h"
#include "src/desktop/desktop_bridge.h"
#include "src/desktop/screenshot.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/im_upload.h"
#include "src/im/msg/captions.h"
#include "src/im/msg/portable.h"
#include "src/im/msg/rich_content.h"
#include "src/media/media_url.h"
#include "src/platform/preferences.h"
#include "src/ui/composer/camera_photo.h"
#include "src/ui/composer/camera_video.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/groups/scheduled_posts_page.h"
#include "src/ui/message/schedule_time.h"
#include "src/ui/widgets/nav.h"
#include "src/util/app_error.h"
#include "src/util/one_shot.h"

namespace kesh::ui::chat {

namespace {

// Limit for one media pick. The file dialog itself sets no limit, so the default pickMedia keeps
// the first nine paths and drops the others.
constexpr int kMaxMedia = 9;
// Longest side in pixels, shared by fitPicked and the photo capture so that both sources give
// pictures of the same bounds.
constexpr int kPickedSide = 2560;
constexpr int kPickedQuality = 85;

// Being noreturn, this can be the whole body of a function with a return type, as in the hook
// defaults below that have no implementation.
[[noreturn]] void unavailable()
{
    throw AppError(0, QStringLiteral("unavailable"));
}

// The file dialog without a nested event loop: the chosen files, or none.
QCoro::Task<QStringList> pickPaths(QWidget* context, QFileDialog::FileMode mode, QString filter)
{
    // The dialog deletes itself on close, so nothing here may touch it once the wait has ended.
    auto* dialog = new QFileDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(mode);
    dialog->setNameFilter(filter);
    OneShot<QStringList> chosen;
    // After a choice, finished and destroyed still fire and call complete again with an empty
    // list, so the result depends on the first call winning.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [chosen](const QStringList& files) mutable {
        chosen.complete(files);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete({}); });
    // Covers a dialog destroyed along with its parent without ever finishing; otherwise the
    // waiting coroutine would never resume.
    QObject::connect(dialog, &QObject::destroyed, [chosen]() mutable { chosen.complete({}); });
    dialog->open();
    QCoro::Task<QStringList> waiting = chosen.wait();
    co_return co_await std::move(waiting);
}

// A picked picture scaled into the picker's bounds and re-encoded; the path
// itself when it fits or does not decode.
QString fitPicked(const QString& path)
{
    if (composer::isVideoExtension(path))
        return path;
    QImageReader reader(path);
    // Turns the pixels upright on reading, because the re-encoded file is saved without the
    // orientation tag of the original.
    reader.setAutoTransform(true);
    // The size is asked before decoding, so pictures that already fit cost no full read. It
    // ignores the orientation, which doesn't matter here because both sides are held to the same
    // bound.
    const QSize size = reader.size();
    if (!size.isValid() || (size.width() <= kPickedSide && size.height() <= kPickedSide))
        return path;
    const QImage image = reader.read();
    if (image.isNull())
        return path;
    const QString out = media::tempPath(QStringLiteral("jpg"));
    // The aspect ratio is kept: 4000x3000 becomes 2560x1920, while 2000x1500 has already returned
    // unchanged above.
    const QImage scaled = image.scaled(kPickedSide, kPickedSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // JPEG has no alpha channel, hence the conversion to RGB32. If saving fails, the original path
    // is used, so the pick is not lost.
    return scaled.convertToFormat(QImage::Format_RGB32).save(out, "JPEG", kPickedQuality) ? out : path;
}

// These suffixes only decide what the dialog offers. Whether a pick counts as a video is decided
// by isVideoExtension, so a video suffix added here must be known there too, or the file is
// treated as an image.
QString mediaFilter()
{
    return QStringLiteral("*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.mp4 *.mov *.3gp *.mkv *.webm *.avi *.m4v");
}

// A still or a video from the default camera.
QCoro::Task<std::optional<QString>> captureWithCamera(QWidget* context, composer::CameraMode mode)
{
    // Inside a coroutine the exception surfaces when the caller awaits the task, not at the call.
    if (!composer::hasCamera())
        unavailable();
    if (mode == composer::CameraMode::video) {
        auto recording = composer::recordCameraVideo(context);
        std::optional<QString> video = co_await std::move(recording);
        co_return video;
    }
    auto capturing = composer::captureCameraPhoto(kPickedSide, kPickedQuality);
    co_return co_await std::move(capturing);
}

// The preference is read once per process, on first use; a later change shows only after a
// restart. A failed read is caught inside the initializer, so false is then kept and the read is
// not tried again.
bool storedScreenshotHide()
{
    static const bool hide = [] {
        try {
            return Preferences::I().getBool(QStringLiteral("screenshot.hideWindow")).value_or(false);
        } catch (const std::exception&) {
            return false;
        }
    }();
    return hide;
}

} // namespace

// Works on a copy and fills only the empty hooks, so a caller can replace single hooks and leave
// the others to the defaults. Code that uses the result can call these hooks without testing them
// for null.
ChatSendPlatform ChatSendPlatform::filled() const
{
    ChatSendPlatform p = *this;
    if (!p.pickMedia)
        p.pickMedia = [](QWidget* context, int max) -> QCoro::Task<QStringList> {
            // The inner lambda is the coroutine and takes its values as parameters, because a
            // coroutine frame copies its parameters, while captures would live in a lambda object
            // that is gone after this expression.
            return [](QWidget* w, int n) -> QCoro::Task<QStringList> {
                auto picking = pickPaths(w, QFileDialog::ExistingFiles, mediaFilter());
                QStringList picked = co_await std::move(picking);
                QStringList out;
                // The cut comes before the scaling, so surplus files are never decoded: with 12
                // picked and n at 9, the last three are skipped.
                for (const QString& path : picked.mid(0, n))
                    out << fitPicked(path);
                co_return out;
            }(context, max);
        };
    if (!p.pickFiles)
        p.pickFiles = [](QWidget* context) -> QCoro::Task<QList<std::pair<QUrl, QString>>> {
            return [](QWidget* w) -> QCoro::Task<QList<std::pair<QUrl, QString>>> {
                auto picking = pickPaths(w, QFileDialog::ExistingFiles, QString());
                const QStringList picked = co_await std::move(picking);
                QList<std::pair<QUrl, QString>> out;
                for (const QString& path : picked)
                    out.append({QUrl::fromLocalFile(path), pick::lastSegment(path)});
                co_return out;
            }(context);
        };
    if (!p.capture)
        p.capture = captureWithCamera;
    if (!p.cameraChoice)
        p.cameraChoice = composer::showCameraChoice;
    // This body has no co_await or co_return, so it is a plain function that throws at the call,
    // before any task exists. In runAttach the throw lands in that coroutine's own task, and
    // attach reports it through cannotSend. The next four defaults work the same way.
    if (!p.location)
        p.location = [](QWidget*, bool) -> QCoro::Task<std::optional<LocationChoice>> { unavailable(); };
    if (!p.pickFriend)
        p.pickFriend = [](QWidget*) -> QCoro::Task<std::optional<openim::CardElem>> { unavailable(); };
    if (!p.article)
        p.article = [](QWidget*) -> QCoro::Task<std::optional<openim::Message>> { unavailable(); };
    if (!p.favorite)
        p.favorite = [](QWidget*) -> QCoro::Task<std::optional<QJsonObject>> { unavailable(); };
    if (!p.editImage)
        p.editImage = [](QWidget*, QByteArray) -> QCoro::Task<std::optional<QByteArray>> { unavailable(); };
    if (!p.preview)
        p.preview = pick::showSendPreview;
    if (!p.upright)
        p.upright = pick::uprightItems;
    if (!p.askTime)
        p.askTime = [](QWidget* context) { return message::askScheduleTime(context); };
    if (!p.scheduledMsgsPage)
        p.scheduledMsgsPage = [](QWidget*, QString, std::function<void(const QList<api::ScheduledMsg>&)>) {
            // A task that is already finished, so openScheduledMsgs goes straight on to its
            // refresh.
            return []() -> QCoro::Task<> { co_return; }();
        };
    // A channel's scheduled posts, opened with the composer's draft.
    if (!p.channelScheduledPage)
        p.channelScheduledPage = [](QWidget* context, QString groupID, QString draft, std::function<void()> used) -> QCoro::Task<> {
            auto pushing = push(context, new groups::ScheduledPage(std::move(groupID), std::move(draft), std::move(used),
                                                                   groups::ScheduledDeps::fromIm(&im::Im::I())));
            co_await std::move(pushing);
        };
    // Not conditional like the others: the nested hook set fills its own gaps.
    p.video = p.video.filled();
    if (!p.upload)
        p.upload = [](QString path) { return im::uploadMomentFile(std::move(path)); };
    if (!p.clipboardFiles)
        p.clipboardFiles = [] { return DesktopBridge::clipboardFiles(); };
    if (!p.clipboardImage)
        p.clipboardImage = [] { return DesktopBridge::clipboardImage(); };
    if (!p.clipboardText)
        p.clipboardText = [] { return QGuiApplication::clipboard()->text(); };
    if (!p.captureScreen)
        p.captureScreen = [](bool hide) { return kesh::captureScreen(hide); };
    // The QPointer turns null if the widget is deleted while the explanation is pending.
    if (!p.explainScreenAccess)
        p.explainScreenAccess = [](QWidget* w) { return kesh::explainScreenAccess(QPointer<QObject>(w)); };
    if (!p.screenshotHide)
        p.screenshotHide = storedScreenshotHide;
    // With this default, pasteKey is limited only by its other conditions.
    if (!p.lastScreenshotTarget)
        p.lastScreenshotTarget = [] { return true; };
    if (!p.nowMs)
        p.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return p;
}

// Entry point for the tool bar: checks that the chat can send, runs the action and turns any
// exception from it into one error report. The chat may be deleted during the wait, so the failure
// is dropped when self is null.
QCoro::Task<> ChatSend::attach(composer::AttachKind kind)
{
    QPointer<ChatSend> self(this);
    if (notReady() || !shown())
        co_return;
    try {
        auto running = runAttach(kind);
        co_await std::move(running);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            cannotSend(failure);
    }
}

// Each branch asks the user for something, then checks self before touching a member again, since
// the chat can be destroyed during any co_await. Media, camera, file and once end in the preview;
// the others send a message directly, apart from live location. Exceptions are left to attach.
QCoro::Task<> ChatSend::runAttach(composer::AttachKind kind)
{
    QPointer<ChatSend> self(this);
    // Picks carry no kind, so it is derived from the file suffix; the name stays empty and the
    // size 0.
    const auto mediaItem = [](const QString& path) {
        return pick::SendItem{path, composer::isVideoExtension(path) ? pick::SendKind::video : pick::SendKind::image, QString(), 0};
    };
    switch (kind) {
    case composer::AttachKind::media: {
        auto picking = p_.pickMedia(view_, kMaxMedia);
        const QStringList picked = co_await std::move(picking);
        if (!self)
            co_return;
        QList<pick::SendItem> items;
        for (const QString& path : picked)
            items << mediaItem(path);
        // A cancelled dialog gives an empty list, which is handed to preview as it is.
        auto previewing = preview(items);
        co_await std::move(previewing);
        co_return;
    }
    case composer::AttachKind::camera: {
        auto choosing = p_.cameraChoice(view_);
        const std::optional<composer::CameraMode> mode = co_await std::move(choosing);
        if (!self || !mode)
            co_return;
        auto capturing = p_.capture(view_, *mode);
        const std::optional<QString> path = co_await std::move(capturing);
        if (!self || !path)
            co_return;
        // The kind follows the chosen camera mode, not the suffix of the captured file.
        auto previewing = preview({pick::SendItem{*path, *mode == composer::CameraMode::video ? pick::SendKind::video : pick::SendKind::image, {}, 0}});
        co_await std::move(previewing);
        co_return;
    }
    case composer::AttachKind::file: {
        auto picking = p_.pickFiles(view_);
        const QList<std::pair<QUrl, QString>> picked = co_await std::move(picking);
        if (!self)
            co_return;
        QList<pick::SendItem> items;
        for (const auto& [url, name] : picked) {
            // An item needs a path on disk for its size and upload, so other URLs are skipped.
            if (!url.isLocalFile())
                continue;
            const QString path = url.toLocalFile();
            items << pick::SendItem{path, pick::SendKind::file, name, sizeOf(path)};
        }
        auto previewing = preview(items);
        co_await std::move(previewing);
        co_return;
    }
    case composer::AttachKind::location: {
        // Live sharing is offered only when the hook is set and returns true.
        auto asking = p_.location(view_, c_.liveOffered && c_.liveOffered());
        const std::optional<LocationChoice> pick = co_await std::move(asking);
        if (!self || !pick || !shown())
            co_return;
        // A choice with minutes starts live sharing through the context hook, and no location
        // message is built.
        if (pick->liveMinutes) {
            if (c_.inviteLive)
                c_.inviteLive(*pick->liveMinutes);
            co_return;
        }
        // Longitude goes before latitude here; swapping the two would still compile and send a
        // wrong place.
        auto building = builders().createLocationMessage(im::msg::locationDescription(pick->name, pick->address),
                                                           pick->longitude, pick->latitude);
        openim::Message m = co_await std::move(building);
        if (!self)
            co_return;
        auto sending = send(m);
        co_await std::move(sending);
        co_return;
    }
    case composer::AttachKind::contact: {
        auto picking = p_.pickFriend(view_);
        const std::optional<openim::CardElem> picked = co_await std::move(picking);
        if (!self || !picked)
            co_return;
        openim::CardElem card;
        card.userID = picked->userID;
        const QString nick = picked->nickname.value_or(QString());
        // A missing or empty nickname falls back to the user ID, so the card has a label whenever
        // the ID is set. Only these three fields are taken over from the picked card.
        card.nickname = nick.isEmpty() ? picked->userID.value_or(QString()) : nick;
        card.faceURL = picked->faceURL.value_or(QString());
        auto building = builders().createCardMessage(card);
        openim::Message m = co_await std::move(building);
        if (!self)
            co_return;
        auto sending = send(m);
        co_await std::move(sending);
        co_return;
    }
    case composer::AttachKind::article: {
        auto writing = p_.article(view_);
        const std::optional<openim::Message> m = co_await std::move(writing);
        if (!self || !m)
            co_return;
        auto sending = send(*m);
        co_await std::move(sending);
        co_return;
    }
    case composer::AttachKind::favorite: {
        auto picking = p_.favorite(view_);
        const std::optional<QJsonObject> stored = co_await std::move(picking);
        if (!self || !stored)
            co_return;
        const openim::Message original = im::msg::sentCopy(*stored);
        auto building = builders().createForwardMessage(original);
        openim::Message m = co_await std::move(building);
        if (!self)
            co_return;
        // The forward message is built anew, so the caption of the stored original is merged into
        // its ex field; without a result, ex stays as built.
        if (const std::optional<QString> ex = im::msg::withCaptionOf(m.ex, original))
            m.ex = *ex;
        auto sending = send(m);
        co_await std::move(sending);
        co_return;
    }
    case composer::AttachKind::once: {
        auto picking = p_.pickMedia(view_, 1);
        const QStringList picked = co_await std::move(picking);
        // The empty check must come before picked.first(), which is not allowed on an empty list.
        if (!self || picked.isEmpty())
            co_return;
        auto previewing = preview({mediaItem(picked.first())}, true);
        co_await std::move(previewing);
        co_return;
    }
    }
}

} // namespace kesh::ui::chat
