#pragma once

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/user_records.h"
#include "src/util/observable.h"

namespace kesh::home {

// The name a friend is shown under: remark, else nickname, else user id.
QString friendName(const openim::FriendInfo& f);
// Friends by index letter (A to Z, "#" last), then by name code unit by code unit.
QList<openim::FriendInfo> sortFriends(QList<openim::FriendInfo> friends);

// The user's friends, loaded page by page. Loads may overlap: only the most
// recently started one's result is kept.
class FriendList : public QObject {
    Q_OBJECT
public:
    static constexpr int kPage = 500;
    using Page = std::function<QCoro::Task<QList<openim::FriendInfo>>(qint64 offset, qint64 count)>;

    explicit FriendList(QObject* parent = nullptr);

    struct Value {
        QList<openim::FriendInfo> friends;
        bool loaded = false;
        friend bool operator==(const Value&, const Value&) = default;
    };
    Observable<Value> value;

    // Fails silently, keeping the list.
    QCoro::Task<> load(Page page);

private:
    quint64 generation_ = 0;
};

} // namespace kesh::home
