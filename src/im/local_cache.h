#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kesh::im {

// The cache file of one user: "kesh-cache-" + the user id (every character
// other than A-Z, a-z, 0-9, "_" and "-" made "_") + ".json" in a folder.
class FileBackend {
public:
    FileBackend(const QString& folder, const QString& userID);
    virtual ~FileBackend() = default;

    static QString fileNameFor(const QString& userID);
    const QString& path() const { return path_; }

    // The decoded object, none when the file does not exist; throws when the
    // file cannot be read or does not hold a JSON object.
    virtual std::optional<QJsonObject> read() const;
    // Writes path + ".tmp", flushes it and renames it over the file; throws on failure.
    virtual void write(const QJsonObject& document) const;
    virtual void remove() const;

private:
    QString folder_;
    QString path_;
};

namespace detail {
class Latch;
}

// One user's cached conversation list and recent messages. Writes run one at
// a time in the order of the saves, each with the document as it was then;
// after clear() nothing is written again.
class LocalCache {
public:
    static constexpr int kMaxConversations = 200;
    static constexpr int kMaxMessages = 50;
    static constexpr int kMaxChats = 30;

    explicit LocalCache(std::shared_ptr<FileBackend> backend);
    ~LocalCache();
    LocalCache(const LocalCache&) = delete;
    LocalCache& operator=(const LocalCache&) = delete;

    QList<QJsonObject> loadConversations();
    QList<QJsonObject> loadMessages(const QString& conversationID);
    QCoro::Task<> saveConversations(QList<QJsonObject> conversations);
    QCoro::Task<> saveMessages(QString conversationID, QList<QJsonObject> messages);
    QCoro::Task<> clear();

    bool closed() const { return *closed_; }
    const FileBackend& backend() const { return *backend_; }

private:
    QJsonObject& document();
    QCoro::Task<> persist();

    std::shared_ptr<FileBackend> backend_;
    std::optional<QJsonObject> document_;
    std::shared_ptr<detail::Latch> chain_;
    std::shared_ptr<bool> closed_;
};

} // namespace kesh::im
