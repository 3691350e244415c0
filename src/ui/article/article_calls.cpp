#include "src/ui/article/article_calls.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QUuid>

#include <stdexcept>

#include "openim/client/im_manager.h"
#include "openim/client/message_manager.h"
#include "openim/client/user_manager.h"
#include "src/api/articles/articles_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/media/image_orientation.h"
#include "src/media/media_url.h"
#include "src/media/upload_limits.h"
#include "src/util/app_error.h"
#include "src/util/one_shot.h"

namespace kesh::ui::article {

namespace {

constexpr int kArticlePickSide = 2560;
constexpr int kArticlePickQuality = 85;

[[noreturn]] void articleCallMissing()
{
    throw std::runtime_error("unavailable");
}

// A picked picture scaled into 2560 by 2560 at quality 85; the path itself
// when it fits or does not decode.
QString fitArticlePicture(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // The size is known without decoding the pixels, so a picture that fits costs no decode and
    // keeps its original file and format. An unreadable size is treated the same way.
    if (!size.isValid() || (size.width() <= kArticlePickSide && size.height() <= kArticlePickSide))
        return path;
    const QImage image = reader.read();
    if (image.isNull())
        return path;
    // The random identifier keeps several pictures of one pick from overwriting each other in the
    // shared temporary directory.
    const QString out = QDir::temp().filePath(QStringLiteral("article-pick-%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QImageWriter writer(out, "jpg");
    writer.setQuality(kArticlePickQuality);
    // The aspect ratio is kept, so 5120 by 2000 becomes 2560 by 1000. A failed write falls back to
    // the picked file.
    if (!writer.write(image.scaled(kArticlePickSide, kArticlePickSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)))
        return path;
    return out;
}

// Opens the dialog without blocking and turns its signals into one awaited list. Cancelling gives
// an empty list, which callers take as nothing picked.
QCoro::Task<QStringList> pickArticlePictures(QWidget* context)
{
    auto* dialog = new QFileDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)"));
    OneShot<QStringList> chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen](const QStringList& files) mutable { chosen.complete(files); });
    // Closing the dialog without a choice, or destroying it along with its parent, must also end
    // the wait, or the coroutine would stay suspended. A choice is followed by these empty
    // completions too, so OneShot has to keep the first value.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen]() mutable { chosen.complete({}); });
    QObject::connect(dialog, &QObject::destroyed, dialog, [chosen]() mutable { chosen.complete({}); });
    dialog->open();
    auto waiting = chosen.wait();
    const QStringList files = co_await std::move(waiting);
    QStringList out;
    for (const QString& f : files)
        out.append(fitArticlePicture(f));
    co_return out;
}

// Builds the message only; sending it is left to whoever receives it. A vanished service surfaces
// as the same "unavailable" error as a missing call.
QCoro::Task<openim::Message> makeArticleCard(QPointer<im::Im> service, im::msg::ArticleCard card)
{
    if (!service)
        articleCallMissing();
    auto waiting = service->untilReady();
    co_await std::move(waiting);
    // The first test says nothing about the time after the wait, so the pointer is tested again
    // before the SDK is used.
    if (!service)
        articleCallMissing();
    const QString data = im::msg::articleData(card);
    const QString description = t(QStringLiteral("im.summary.article"), {{QStringLiteral("title"), card.title}});
    auto creating = service->sdk().messageManager().createCustomMessage(data, QString(), description);
    const openim::Message message = co_await std::move(creating);
    co_return message;
}

QCoro::Task<QString> uploadArticlePicture(QPointer<im::Im> service, QString path)
{
    if (!service)
        throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
    auto waiting = service->untilReady();
    co_await std::move(waiting);
    if (!service)
        throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
    const QString id = QStringLiteral("article-%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString name = id + QStringLiteral(".jpg");
    const QString type = QStringLiteral("image/jpeg");
    auto uploading = service->sdk().uploadFile(id, path, name, type);
    const openim::UploadFileResult result = co_await std::move(uploading);
    // A reply can succeed and still carry no usable address. That has to fail here, because the
    // editor drops pictures with an empty address from the stored article.
    const std::optional<QString> url = media::safeMediaUrl(result.url);
    if (!url || url->isEmpty())
        throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
    co_return *url;
}

// A missing service, an unknown user and an absent nickname all end in an empty name; only a
// failing request throws.
QCoro::Task<QString> articleAuthorName(QPointer<im::Im> service, QString userID)
{
    if (!service)
        co_return QString();
    auto waiting = service->untilReady();
    co_await std::move(waiting);
    if (!service)
        co_return QString();
    const QStringList ids{userID};
    auto asking = service->sdk().userManager().getUsersInfo(ids);
    const QList<openim::UserInfo> users = co_await std::move(asking);
    co_return users.isEmpty() ? QString() : users.first().nickname.value_or(QString());
}

} // namespace

// With a null im every member stays empty. Otherwise the dialog and media members still do, so the
// result needs filled before a page uses it.
ArticleCalls ArticleCalls::ofIm(im::Im* im)
{
    ArticleCalls c;
    if (!im)
        return c;
    QPointer<im::Im> service(im);
    api::BizApi* biz = &im->biz();
    c.create = [biz](QString title, QList<api::ArticleBlock> blocks) {
        return biz->articles().createArticle(std::move(title), std::move(blocks));
    };
    c.get = [biz](QString id) { return biz->articles().getArticle(std::move(id)); };
    c.remove = [biz](QString id) { return biz->articles().deleteArticle(std::move(id)); };
    c.makeCard = [service](im::msg::ArticleCard card) { return makeArticleCard(service, std::move(card)); };
    c.upload = [service](QString path) { return uploadArticlePicture(service, std::move(path)); };
    c.authorName = [service](QString userID) { return articleAuthorName(service, std::move(userID)); };
    c.selfID = [service] { return service ? service->userID.value().value_or(QString()) : QString(); };
    return c;
}

// Works on a copy and replaces only empty members, so a caller can override single calls and keep
// the defaults for the others.
ArticleCalls ArticleCalls::filled() const
{
    ArticleCalls c = *this;
    if (!c.create)
        c.create = [](QString, QList<api::ArticleBlock>) -> QCoro::Task<api::ArticleCardInfo> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine:
            // the error then arrives where the task is awaited and not at the call itself.
            articleCallMissing();
            co_return api::ArticleCardInfo();
        };
    if (!c.get)
        c.get = [](QString) -> QCoro::Task<api::Article> {
            articleCallMissing();
            co_return api::Article();
        };
    if (!c.remove)
        c.remove = [](QString) -> QCoro::Task<QJsonValue> {
            articleCallMissing();
            co_return QJsonValue();
        };
    if (!c.makeCard)
        c.makeCard = [](im::msg::ArticleCard) -> QCoro::Task<openim::Message> {
            articleCallMissing();
            co_return openim::Message();
        };
    if (!c.upload)
        c.upload = [](QString) -> QCoro::Task<QString> {
            throw AppError(0, t(QStringLiteral("app.settingsTab.uploadFailed")));
            co_return QString();
        };
    // Names and the own identifier are optional details, so their defaults answer with an empty
    // string where the service calls above fail.
    if (!c.authorName)
        c.authorName = [](QString) -> QCoro::Task<QString> { co_return QString(); };
    if (!c.selfID)
        c.selfID = [] { return QString(); };
    if (!c.pickImages)
        c.pickImages = [](QWidget* context) { return pickArticlePictures(context); };
    if (!c.upright)
        c.upright = [](QString path) { return media::uprightImage(std::move(path)); };
    // An empty optional means the size is accepted; a text is the message to show for a file that
    // is too big.
    if (!c.checkSize)
        c.checkSize = [](QString kind, qint64 bytes) { return media::checkSize(kind, bytes); };
    if (!c.confirm)
        c.confirm = [](QWidget* context, QString title, ConfirmOptions options) {
            return ui::confirm(context, std::move(title), std::move(options));
        };
    if (!c.openImage)
        c.openImage = [](QWidget*, QString) -> QCoro::Task<> { co_return; };
    return c;
}

} // namespace kesh::ui::article
