#include "src/im/us/circle_store.h"

#include "src/i18n/i18n.h"
#include "src/platform/preferences.h"
#include "src/util/app_error.h"
#include "src/util/caught.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>

#include <chrono>

namespace kesh::im {

using kesh::api::CircleGroup;

namespace {
QString circleKey(const QString& user) { return QStringLiteral("circle.") + user; }

AppError userChanged() { return AppError(0, t(QStringLiteral("common.userChangedNotSaved"))); }
} // namespace

QString newGroupID()
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return QStringLiteral("g") + QString::number(qint64(us), 36);
}

CircleStore::CircleStore(std::shared_ptr<CircleApi> api, Preferences& prefs, QObject* parent)
    : QObject(parent), api_(std::move(api)), prefs_(prefs)
{
}

void CircleStore::apply(const QList<CircleGroup>& list)
{
    groups.set(list);
    if (!user_)
        return;
    try {
        prefs_.setString(circleKey(*user_), QString::fromUtf8(QJsonDocument(kesh::api::circleDocument(list))
                                                                .toJson(QJsonDocument::Compact)));
    } catch (const std::exception&) {
        // The cache is a convenience; the server keeps the circle.
    }
}

QCoro::Task<> CircleStore::load(QString userID)
{
    if (userID.isEmpty())
        co_return;
    if (user_ != userID) {
        user_ = userID;
        serverCopyOf_.reset();
        QJsonValue cached;
        try {
            if (const auto text = prefs_.getString(circleKey(userID)))
                cached = QJsonDocument::fromJson(text->toUtf8()).object();
        } catch (const std::exception&) {
            logCaught(lcImCaught(), "loading the couple space");
        }
        groups.set(kesh::api::parseCircle(cached));
    }
    QPointer self(this);
    const std::shared_ptr<CircleApi> api = api_;
    try {
        const QList<CircleGroup> reply = co_await api->get();
        if (self && self->user_ == userID) {
            self->apply(reply);
            self->serverCopyOf_ = userID;
        }
    } catch (...) {
        // The shown circle stays.
    }
}

QCoro::Task<> CircleStore::moveIn(QString conversationID, std::optional<QString> group, QString name)
{
    QString target = group.value_or(QString());
    if (!group)
        target = groups.value().isEmpty() ? QStringLiteral("main") : groups.value().first().id;
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<CircleApi> api = api_;
    const QList<CircleGroup> reply = co_await api->moveIn(conversationID, target, name);
    if (self && user && self->user_ == user)
        self->apply(reply);
}

QCoro::Task<> CircleStore::moveOut(QString conversationID)
{
    QPointer self(this);
    const std::optional<QString> user = user_;
    const std::shared_ptr<CircleApi> api = api_;
    const QList<CircleGroup> reply = co_await api->moveOut(conversationID);
    if (self && user && self->user_ == user)
        self->apply(reply);
}

QCoro::Task<> CircleStore::ensureServerCopy()
{
    const std::optional<QString> user = user_;
    if (!user)
        throw AppError(0, t(QStringLiteral("im.app.notLoggedIn")));
    if (serverCopyOf_ == user)
        co_return;
    QPointer self(this);
    const std::shared_ptr<CircleApi> api = api_;
    // A failure passes to the caller: nothing is written over the server's circle.
    const QList<CircleGroup> reply = co_await api->get();
    if (!self || self->user_ != user)
        throw userChanged();
    self->apply(reply);
    self->serverCopyOf_ = user;
}

QCoro::Task<> CircleStore::putGroups(EditFn edit)
{
    QPointer self(this);
    QCoro::Task<> loaded = ensureServerCopy();
    co_await loaded;
    if (!self)
        co_return;
    const std::optional<QString> user = self->user_;
    const QList<CircleGroup> next = edit(self->groups.value());
    const std::shared_ptr<CircleApi> api = self->api_;
    const QList<CircleGroup> reply = co_await api->put(next);
    if (self && self->user_ == user)
        self->apply(reply);
}

QCoro::Task<QString> CircleStore::addGroup(QString name)
{
    const QString id = newGroupID();
    EditFn edit = [id, name](QList<CircleGroup> list) {
        list.append({id, name, {}});
        return list;
    };
    QCoro::Task<> task = putGroups(std::move(edit));
    co_await task;
    co_return id;
}

QCoro::Task<> CircleStore::deleteGroup(QString id)
{
    EditFn edit = [id](QList<CircleGroup> list) {
        list.removeIf([&](const CircleGroup& g) { return g.id == id; });
        return list;
    };
    QCoro::Task<> task = putGroups(std::move(edit));
    co_await task;
}

QCoro::Task<> CircleStore::rename(QString id, QString name)
{
    EditFn edit = [id, name](QList<CircleGroup> list) {
        for (CircleGroup& g : list) {
            if (g.id == id)
                g.name = name;
        }
        return list;
    };
    QCoro::Task<> task = putGroups(std::move(edit));
    co_await task;
}

void CircleStore::signOut()
{
    user_.reset();
    serverCopyOf_.reset();
    groups.set({});
}

bool CircleStore::contains(const QString& conversationID) const { return groupOf(conversationID).has_value(); }

std::optional<QString> CircleStore::groupOf(const QString& conversationID) const
{
    for (const CircleGroup& g : groups.value()) {
        if (g.chats.contains(conversationID))
            return g.id;
    }
    return std::nullopt;
}

} // namespace kesh::im

#include "moc_circle_store.cpp"
