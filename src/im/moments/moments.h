#pragma once

#include "openim/client/user_records.h"
#include "src/im/moments/moments_api.h"
#include "src/api/moments/moment_records.h"
#include "src/util/observable.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh {
class Preferences;
}

namespace kesh::im {

// What the moments store takes of the IM service.
struct MomentsSeams {
    std::function<std::optional<QString>()> userID; // none while signed out
    const ObservableSignal* userChanged = nullptr;
    std::function<bool()> ready;
    const ObservableSignal* readyChanged = nullptr;
    const ObservableSignal* contactsTick = nullptr;
    Broadcast<QString>* momentsNotices = nullptr;
    std::function<std::optional<openim::UserInfo>()> selfInfo;
    std::function<QCoro::Task<QList<openim::FriendInfo>>(int offset, int count)> friendPage;
    std::function<QCoro::Task<QList<openim::PublicUserInfo>>(QStringList userIDs)> usersInfo;
    std::shared_ptr<MomentsApi> api;
    Preferences* prefs = nullptr;
};

struct MomentPerson {
    QString name;
    QString face;
};

// The signed-in user's moments state: inbox badge, new-post dot, settings,
// tags, post and people caches and the friend list. It follows the signed-in
// user and applies results only while the user who started the work is current.
class Moments : public QObject {
    Q_OBJECT
public:
    static Moments& I();

    explicit Moments(QObject* parent = nullptr);

    // Once; later calls do nothing.
    void start(MomentsSeams seams);

    QCoro::Task<> loadFriends();
    QCoro::Task<> loadSettings();
    // Sends a whole settings document; only once the server's copy has been
    // loaded for this user, and only when it was the base of the edit.
    QCoro::Task<> saveSettings(kesh::api::MomentSettings settings);
    QCoro::Task<> loadTags();
    QCoro::Task<> saveTags(QList<kesh::api::MomentTag> tags);
    QCoro::Task<> refreshBadge();
    QCoro::Task<> markSeen(std::optional<QDateTime> newest);
    QCoro::Task<> markInboxRead();

    void remember(const QList<kesh::api::MomentPost>& posts);
    std::optional<kesh::api::MomentPost> cached(const QString& id) const;
    void changed(const QString& id, const std::optional<kesh::api::MomentPost>& post);
    static QSet<QString> peopleIn(const QList<kesh::api::MomentPost>& posts);
    QCoro::Task<> ensurePeople(QSet<QString> ids);
    QString nameOf(const QString& id) const;
    QString faceOf(const QString& id) const;
    bool isFriend(const QString& id) const { return friendIDs_.contains(id); }
    const QList<openim::FriendInfo>& friends() const { return friends_; }
    const std::optional<QString>& user() const { return user_; }

    Observable<qint64> unread;
    Observable<bool> newPostDot;
    Observable<std::optional<QString>> latestActor;
    Observable<kesh::api::MomentSettings> settings;
    Observable<QList<kesh::api::MomentTag>> tags;
    Observable<qint64> peopleTick;
    Observable<bool> tabShown;
    Broadcast<std::pair<QString, std::optional<kesh::api::MomentPost>>> postChanges;

private:
    void switched();
    bool ready() const { return seams_.ready && seams_.ready(); }
    std::optional<QString> current() const { return seams_.userID ? seams_.userID() : std::nullopt; }
    bool showDot(const kesh::api::MomentBadge& badge) const;

    MomentsSeams seams_;
    bool started_ = false;
    std::optional<QString> user_;
    std::optional<QString> settingsLoadedFor_;
    std::optional<QString> tagsLoadedFor_;
    std::optional<kesh::api::MomentBadge> badge_;
    qint64 seen_ = 0;
    QHash<QString, kesh::api::MomentPost> posts_;
    QHash<QString, MomentPerson> people_;
    QSet<QString> asking_;
    QList<openim::FriendInfo> friends_;
    QSet<QString> friendIDs_;
};

} // namespace kesh::im
