#pragma once

#include "src/im/folders/chat_folder.h"
#include "src/util/app_error.h"
#include "src/util/observable.h"

#include <QJsonArray>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::api {
class BizApi;
}

namespace kesh::folders {

// What the store needs of the session: who is signed in, and the server.
class FoldersBackend {
public:
    virtual ~FoldersBackend() = default;
    virtual std::optional<QString> userID() const = 0;
    virtual QCoro::Task<QJsonArray> folders() = 0;
    virtual QCoro::Task<QJsonArray> saveFolders(QJsonArray folders) = 0;
};

// The business API of the signed-in session.
class BizFoldersBackend : public FoldersBackend {
public:
    BizFoldersBackend(std::function<std::optional<QString>()> userID, std::function<api::BizApi*()> biz);
    std::optional<QString> userID() const override;
    QCoro::Task<QJsonArray> folders() override;
    QCoro::Task<QJsonArray> saveFolders(QJsonArray folders) override;

private:
    std::function<std::optional<QString>()> userID_;
    std::function<api::BizApi*()> biz_;
};

// A change was asked before the server's folders were known, or the user
// changed while it was under way; nothing was sent or applied.
class FoldersNotReady : public AppError {
public:
    explicit FoldersNotReady(const QString& what) : AppError(0, what) {}
};

// The chat folders of the signed-in user, mirrored in the preferences under
// "chatFolders.<user>".
class Folders : public QObject {
    Q_OBJECT
public:
    static Folders& I();
    explicit Folders(QObject* parent = nullptr);

    void setBackend(std::shared_ptr<FoldersBackend> backend) { backend_ = std::move(backend); }

    Observable<QList<ChatFolder>>& list() { return list_; }
    Observable<std::optional<QString>>& selected() { return selected_; }
    const std::optional<QString>& loadedUser() const { return loadedUser_; }

    // Follows the signed-in user: the cached list at once, then the server's.
    QCoro::Task<> load();
    // Replaces the folder of the same id in place, or appends it, and saves.
    QCoro::Task<> put(ChatFolder folder);
    QCoro::Task<> remove(QString folderID);
    // Sends the list and applies the server's copy. Until the server's list is
    // known for this user in this run it is loaded first; a list built from a
    // copy the server then contradicts is refused unsent.
    QCoro::Task<> save(QList<ChatFolder> folders);

private:
    // Loads the server's list when not yet known for the user; false on failure.
    QCoro::Task<bool> fetch();
    QCoro::Task<> ensureServerList();
    void apply(const QList<ChatFolder>& folders);

    std::shared_ptr<FoldersBackend> backend_;
    Observable<QList<ChatFolder>> list_;
    Observable<std::optional<QString>> selected_;
    std::optional<QString> loadedUser_;
    std::optional<QString> serverListUser_; // the user whose server list is applied in this run
};

} // namespace kesh::folders
