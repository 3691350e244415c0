#pragma once

#include "src/api/couple/circle_records.h"
#include "src/util/observable.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh {
class Preferences;
}

namespace kesh::im {

// The circle's server operations; each gives the server's whole circle or fails.
class CircleApi {
public:
    virtual ~CircleApi() = default;
    // Each gives the circle as the server keeps it after the call.
    virtual QCoro::Task<QList<kesh::api::CircleGroup>> get() = 0;
    virtual QCoro::Task<QList<kesh::api::CircleGroup>> put(QList<kesh::api::CircleGroup> groups) = 0;
    virtual QCoro::Task<QList<kesh::api::CircleGroup>> moveIn(QString chat, QString group, QString name) = 0;
    virtual QCoro::Task<QList<kesh::api::CircleGroup>> moveOut(QString chat) = 0;
};

// The close circle of the signed-in user: cached per user, changed only
// through the server. Whole-circle writes start from the server's copy,
// loaded for this user in this run; answers apply only while their user is
// current.
class CircleStore : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // µs since the epoch, for group ids

    CircleStore(std::shared_ptr<CircleApi> api, Preferences& prefs, QObject* parent = nullptr);

    QCoro::Task<> load(QString userID);
    QCoro::Task<> moveIn(QString conversationID, std::optional<QString> group = std::nullopt, QString name = {});
    QCoro::Task<> moveOut(QString conversationID);
    QCoro::Task<QString> addGroup(QString name);
    QCoro::Task<> deleteGroup(QString id);
    QCoro::Task<> rename(QString id, QString name);
    // Clears the shown circle and forgets the user; the cache stays.
    void signOut();

    bool contains(const QString& conversationID) const;
    std::optional<QString> groupOf(const QString& conversationID) const;
    const std::optional<QString>& user() const { return user_; }

    Observable<QList<kesh::api::CircleGroup>> groups;

private:
    void apply(const QList<kesh::api::CircleGroup>& list);
    // Loads the server's circle for the current user unless this run already did.
    QCoro::Task<> ensureServerCopy();
    using EditFn = std::function<QList<kesh::api::CircleGroup>(QList<kesh::api::CircleGroup>)>;
    QCoro::Task<> putGroups(EditFn edit);

    std::shared_ptr<CircleApi> api_;
    Preferences& prefs_;
    std::optional<QString> user_;
    std::optional<QString> serverCopyOf_;
};

// "g" and the current time in microseconds in base 36.
QString newGroupID();

} // namespace kesh::im
