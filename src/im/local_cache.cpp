/*
 * Keeps one user's conversations and recent messages in a single JSON document, read from disk on
 * first use and written out whole after each save. A save changes the document in memory at once,
 * then queues a write holding its own copy. The writes form a chain of latches: each waits for the
 * one before it and opens its own when done. The queued writes share the closed flag with the
 * cache, so clear() can stop those still waiting before it deletes the file.
 */
#include "src/im/local_cache.h"
#include "src/util/caught.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <cstdio>
#include <stdexcept>

namespace kesh::im {

namespace detail {

// Completes once: the end of one queued write.
class Latch : public QObject {
    Q_OBJECT
public:
    bool isOpen() const { return open_; }
    void open()
    {
        if (open_)
            return;
        // Set before the signal goes out, so a waiter resumed by it already finds the latch open.
        open_ = true;
        emit opened();
    }
signals:
    void opened();

private:
    bool open_ = false;
};

} // namespace detail

namespace {

using detail::Latch;

// The latch is taken by value so that the suspended coroutine keeps it alive. The test comes first
// because a latch opened earlier will not signal again, and waiting for it would never end.
QCoro::Task<> passed(std::shared_ptr<Latch> latch)
{
    if (!latch->isOpen())
        co_await qCoro(latch.get(), &Latch::opened);
}

// Everything is passed by value or shared pointer, so a queued write can finish even after the
// LocalCache is gone.
QCoro::Task<> queuedWrite(std::shared_ptr<Latch> previous, std::shared_ptr<Latch> mine,
                          std::shared_ptr<FileBackend> backend, std::shared_ptr<bool> closed, QJsonObject copy)
{
    co_await passed(previous);
    // Each write takes its own turn of the event loop.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    // Read when the turn comes, not when the write was queued, so a clear() in between still stops
    // it.
    if (!*closed) {
        try {
            backend->write(copy);
        } catch (const std::exception& e) {
            qWarning("cache write failed: %s", e.what());
        }
    }
    // Opened after a failed or skipped write too; otherwise each later save and clear() would wait
    // forever.
    mine->open();
}

// Plain JSON objects only: entries that do not survive a round trip are dropped.
QJsonArray cleaned(const QList<QJsonObject>& entries)
{
    QJsonArray out;
    for (const QJsonObject& e : entries) {
        const QJsonDocument back = QJsonDocument::fromJson(QJsonDocument(e).toJson(QJsonDocument::Compact));
        if (back.isObject())
            out.append(back.object());
    }
    return out;
}

// A missing or mistyped value gives an empty list, and elements that are not objects are skipped,
// so a damaged part of the file costs only itself.
QList<QJsonObject> objectsOf(const QJsonValue& v)
{
    QList<QJsonObject> out;
    if (!v.isArray())
        return out;
    for (const QJsonValue& e : v.toArray())
        if (e.isObject())
            out.append(e.toObject());
    return out;
}

} // namespace

FileBackend::FileBackend(const QString& folder, const QString& userID)
    : folder_(folder), path_(QDir(folder).filePath(fileNameFor(userID)))
{
}

// Works on UTF-16 units: "a.b@c" gives "kesh-cache-a_b_c.json", and a character outside the basic
// plane becomes two underscores.
QString FileBackend::fileNameFor(const QString& userID)
{
    QString safe = userID;
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-';
        if (!ok)
            c = QLatin1Char('_');
    }
    return QStringLiteral("kesh-cache-") + safe + QStringLiteral(".json");
}

std::optional<QJsonObject> FileBackend::read() const
{
    QFile file(path_);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open the cache file");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty file fails here as well; only an absent one counts as having no cache yet.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("the cache file holds no JSON object");
    return doc.object();
}

void FileBackend::write(const QJsonObject& document) const
{
    // The folder holds message text: only this user may enter it.
    if (!QDir().mkpath(folder_))
        throw std::runtime_error("cannot create the cache folder");
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString tmp = path_ + QStringLiteral(".tmp");
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the cache file");
    // Narrowed while the file is still empty, before any message text goes in.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Compact);
    // A short write or failed flush, such as on a full disk, drops the temporary file and leaves
    // the previous cache as it was.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        throw std::runtime_error("cannot write the cache file");
    }
    file.close();
    // QFile::rename refuses an existing target, while POSIX rename replaces it in one step, so a
    // reader finds either the old document or the new one.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path_).constData()) != 0) {
        QFile::remove(tmp);
        throw std::runtime_error("cannot replace the cache file");
    }
}

void FileBackend::remove() const
{
    QFile::remove(path_);
}

LocalCache::LocalCache(std::shared_ptr<FileBackend> backend)
    : backend_(std::move(backend)), chain_(std::make_shared<Latch>()), closed_(std::make_shared<bool>(false))
{
    // The chain starts with an open latch, so the first write has nothing to wait for.
    chain_->open();
}

LocalCache::~LocalCache() = default;

QJsonObject& LocalCache::document()
{
    // The file is read at most once. If that fails the cache goes on with an empty document, and
    // the next save replaces the file.
    if (!document_) {
        try {
            document_ = backend_->read().value_or(QJsonObject());
        } catch (const std::exception& e) {
            qWarning("cache file unreadable: %s", e.what());
            document_ = QJsonObject();
        }
    }
    return *document_;
}

QList<QJsonObject> LocalCache::loadConversations()
{
    return objectsOf(document().value(QLatin1String("conversations")));
}

QList<QJsonObject> LocalCache::loadMessages(const QString& conversationID)
{
    const QJsonValue msgs = document().value(QLatin1String("msgs"));
    if (!msgs.isObject())
        return {};
    return objectsOf(msgs.toObject().value(conversationID));
}

QCoro::Task<> LocalCache::saveConversations(QList<QJsonObject> conversations)
{
    if (*closed_)
        co_return;
    document().insert(QStringLiteral("conversations"), cleaned(conversations));
    co_await persist();
}

QCoro::Task<> LocalCache::saveMessages(QString conversationID, QList<QJsonObject> messages)
{
    if (*closed_)
        co_return;
    QJsonObject& doc = document();
    QJsonValue msgsValue = doc.value(QLatin1String("msgs"));
    QJsonObject msgs = msgsValue.isObject() ? msgsValue.toObject() : QJsonObject();
    // The end of the list is kept: of 70 messages the first 20 are dropped and the last 50 stay.
    if (messages.size() > kMaxMessages)
        messages = messages.mid(messages.size() - kMaxMessages);
    msgs.insert(conversationID, cleaned(messages));
    QJsonArray chats;
    const QJsonValue chatsValue = doc.value(QLatin1String("chats"));
    // "chats" lists conversation ids by their last save, oldest first. Taking this id out and
    // appending it again moves it to the end without a duplicate.
    if (chatsValue.isArray()) {
        for (const QJsonValue& c : chatsValue.toArray())
            if (c.isString() && c.toString() != conversationID)
                chats.append(c);
    }
    chats.append(conversationID);
    // Saving a 31st conversation drops the id at the front together with its messages; saving one
    // already listed leaves the count unchanged.
    while (chats.size() > kMaxChats) {
        msgs.remove(chats.first().toString());
        chats.removeFirst();
    }
    doc.insert(QStringLiteral("msgs"), msgs);
    doc.insert(QStringLiteral("chats"), chats);
    co_await persist();
}

// Not a coroutine itself: the copy and the place in the queue are settled before it returns. The
// returned task ends when this write has had its turn, and a failed write is logged rather than
// thrown to the caller.
QCoro::Task<> LocalCache::persist()
{
    // QJsonObject is a value: the copy is the document as it is now.
    const QJsonObject copy = document_.value_or(QJsonObject());
    auto previous = chain_;
    auto mine = std::make_shared<Latch>();
    // The new latch becomes the tail here, so the next save waits for this write.
    chain_ = mine;
    // The returned task is dropped on purpose; the coroutine has already started and runs on by
    // itself.
    queuedWrite(previous, mine, backend_, closed_, copy);
    return passed(mine);
}

QCoro::Task<> LocalCache::clear()
{
    *closed_ = true;
    document_ = QJsonObject();
    // The flag is set by now, so the remaining writes pass without touching the disk, and the file
    // is removed after the last of them.
    co_await passed(chain_);
    try {
        backend_->remove();
    } catch (...) {
        logCaught(lcImCaught(), "removing the local cache");
    }
}

} // namespace kesh::im

#include "local_cache.moc"
