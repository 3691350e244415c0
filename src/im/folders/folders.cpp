/*
 * Keeps the signed-in user's chat folders in step with the server, with a local copy in the
 * preferences. On a change of user, load shows the cached list before it asks the server. put and
 * remove first make sure the server's list is present, then change a copy and send the whole list
 * through save. Replies end in apply, which publishes the list and refreshes the cache.
 * loadedUser_ names the user whose list is shown, serverListUser_ the user whose list came from
 * the server.
 */
#include "src/im/folders/folders.h"

#include "src/api/account/account_client.h"
#include "src/platform/preferences.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

namespace kesh::folders {
namespace {

Q_LOGGING_CATEGORY(lcFolders, "kesh.folders")

QString prefKey(const QString& user)
{
    return QStringLiteral("chatFolders.") + user;
}

QJsonArray toArray(const QList<ChatFolder>& folders)
{
    QJsonArray a;
    for (const ChatFolder& f : folders)
        a.append(f.toJson().toObject());
    return a;
}

} // namespace

BizFoldersBackend::BizFoldersBackend(std::function<std::optional<QString>()> userID, std::function<api::BizApi*()> biz)
    : userID_(std::move(userID)), biz_(std::move(biz))
{
}

std::optional<QString> BizFoldersBackend::userID() const
{
    return userID_ ? userID_() : std::nullopt;
}

QCoro::Task<QJsonArray> BizFoldersBackend::folders()
{
    api::BizApi* biz = biz_ ? biz_() : nullptr;
    if (!biz)
        throw FoldersNotReady(QStringLiteral("signed out"));
    auto task = biz->account().folders();
    co_return co_await std::move(task);
}

QCoro::Task<QJsonArray> BizFoldersBackend::saveFolders(QJsonArray folders)
{
    api::BizApi* biz = biz_ ? biz_() : nullptr;
    if (!biz)
        throw FoldersNotReady(QStringLiteral("signed out"));
    auto task = biz->account().saveFolders(folders);
    co_return co_await std::move(task);
}

Folders& Folders::I()
{
    static Folders* instance = new Folders();
    return *instance;
}

Folders::Folders(QObject* parent) : QObject(parent) {}

QCoro::Task<> Folders::load()
{
    if (!backend_)
        co_return;
    const std::optional<QString> user = backend_->userID();
    if (!user)
        co_return;
    // On a change of user the old selection goes and the cached list fills in until the reply
    // comes. serverListUser_ is cleared so that a cached list is not taken for the server's.
    if (user != loadedUser_) {
        loadedUser_ = user;
        serverListUser_.reset();
        selected_.set(std::nullopt);
        std::optional<QString> cached;
        try {
            cached = Preferences::I().getString(prefKey(*user));
        } catch (const PreferencesError& e) {
            qCWarning(lcFolders) << "cached folders unreadable:" << e.what();
        }
        // A missing or unreadable cache ends as an empty document, whose array is empty, so the
        // previous user's folders still give way.
        list_.set(parseFolders(QJsonDocument::fromJson(cached.value_or(QString()).toUtf8()).array()));
    }
    auto fetching = fetch();
    co_await std::move(fetching);
}

QCoro::Task<bool> Folders::fetch()
{
    // The object may be gone or the user changed after the wait, so self and user are recorded
    // before it.
    QPointer<Folders> self(this);
    auto backend = backend_;
    const std::optional<QString> user = loadedUser_;
    if (!backend || !user)
        co_return false;
    QJsonArray reply;
    try {
        auto task = backend->folders();
        reply = co_await std::move(task);
    } catch (const std::exception& e) {
        qCInfo(lcFolders) << "loading folders failed:" << e.what();
        co_return false;
    }
    if (!self || self->loadedUser_ != user)
        co_return false; // an answer for another user
    self->apply(parseFolders(reply));
    self->serverListUser_ = user;
    co_return true;
}

QCoro::Task<> Folders::ensureServerList()
{
    if (!backend_ || !backend_->userID())
        throw FoldersNotReady(QStringLiteral("signed out"));
    if (loadedUser_ != backend_->userID()) {
        auto loading = load();
        co_await std::move(loading);
    }
    // The first test is needed because two empty optionals compare equal.
    if (serverListUser_ && serverListUser_ == loadedUser_)
        co_return;
    QPointer<Folders> self(this);
    // load does not report a failed fetch, so after a failure inside it this second try decides
    // whether to throw.
    auto fetching = fetch();
    const bool ok = co_await std::move(fetching);
    if (!ok || !self)
        throw FoldersNotReady(QStringLiteral("chat folders could not be loaded"));
}

QCoro::Task<> Folders::put(ChatFolder folder)
{
    QPointer<Folders> self(this);
    auto ensuring = ensureServerList();
    co_await std::move(ensuring);
    if (!self)
        co_return;
    // The edit starts from the server's list because save sends the whole list: an edit of an
    // outdated cache would undo changes made elsewhere.
    QList<ChatFolder> next = self->list_.value();
    auto it = std::find_if(next.begin(), next.end(), [&](const ChatFolder& f) { return f.id == folder.id; });
    if (it != next.end())
        *it = folder;
    else
        next.append(folder);
    auto saving = self->save(next);
    co_await std::move(saving);
}

QCoro::Task<> Folders::remove(QString folderID)
{
    QPointer<Folders> self(this);
    auto ensuring = ensureServerList();
    co_await std::move(ensuring);
    if (!self)
        co_return;
    QList<ChatFolder> next = self->list_.value();
    next.removeIf([&](const ChatFolder& f) { return f.id == folderID; });
    auto saving = self->save(next);
    co_await std::move(saving);
}

QCoro::Task<> Folders::save(QList<ChatFolder> folders)
{
    QPointer<Folders> self(this);
    // The list is remembered before the wait to notice a replacement. If the caller added B to a
    // cached [A] and the server answers [A, C], sending [A, B] would delete C, so the save throws
    // instead.
    const QList<ChatFolder> base = list_.value();
    const bool knewServerList = serverListUser_ && serverListUser_ == loadedUser_ && loadedUser_ == (backend_ ? backend_->userID() : std::nullopt);
    if (!knewServerList) {
        auto ensuring = ensureServerList();
        co_await std::move(ensuring);
        if (!self)
            co_return;
        // The caller built its list from a copy the server has just replaced.
        if (self->list_.value() != base)
            throw FoldersNotReady(QStringLiteral("chat folders changed on the server"));
    }
    auto backend = self->backend_;
    const std::optional<QString> user = self->loadedUser_;
    auto task = backend->saveFolders(toArray(folders));
    // An exception from the backend passes to the caller with list_ unchanged by this save, since
    // apply runs only on a reply.
    const QJsonArray reply = co_await std::move(task);
    if (!self || self->loadedUser_ != user || (backend->userID() != user))
        co_return; // the user changed meanwhile: the answer is not theirs to show
    self->apply(parseFolders(reply));
}

void Folders::apply(const QList<ChatFolder>& folders)
{
    list_.set(folders);
    const std::optional<QString> sel = selected_.value();
    // A selected folder that is no longer in the list would leave the selection pointing at
    // nothing.
    if (sel && std::none_of(folders.begin(), folders.end(), [&](const ChatFolder& f) { return f.id == *sel; }))
        selected_.set(std::nullopt);
    if (!loadedUser_)
        return;
    // The new list is already shown, so a failed cache write is only logged.
    try {
        Preferences::I().setString(prefKey(*loadedUser_), QString::fromUtf8(foldersJsonText(folders)));
    } catch (const PreferencesError& e) {
        qCWarning(lcFolders) << "caching folders failed:" << e.what();
    }
}

} // namespace kesh::folders

#include "moc_folders.cpp"
