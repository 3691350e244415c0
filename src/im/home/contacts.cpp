/*
 * Names and sorts friends and loads the whole list in pages. load gathers the pages in a local
 * list and sets value once, after the last page, so observers see no partial list. A load started
 * later raises generation_, and the earlier one stops when its next page arrives.
 */
#include "src/im/home/contacts.h"

#include <QPointer>

#include "src/util/text_util.h"

namespace kesh::home {

QString friendName(const openim::FriendInfo& f)
{
    if (f.remark && !f.remark->isEmpty())
        return *f.remark;
    if (f.nickname)
        return *f.nickname;
    return f.userID.value_or(QString());
}

QList<openim::FriendInfo> sortFriends(QList<openim::FriendInfo> friends)
{
    struct Keyed {
        QString letter, name;
        openim::FriendInfo f;
    };
    QList<Keyed> keyed;
    keyed.reserve(friends.size());
    for (auto& f : friends) {
        const QString name = friendName(f);
        keyed.append({initialLetter(name), name, std::move(f)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.letter == b.letter)
            return a.name < b.name;
        const bool aHash = a.letter == QStringLiteral("#"), bHash = b.letter == QStringLiteral("#");
        // Exactly one is "#": a goes first when b is the "#", which by code unit would come before
        // A.
        if (aHash != bHash)
            return bHash;
        return a.letter < b.letter;
    });
    QList<openim::FriendInfo> out;
    out.reserve(keyed.size());
    for (auto& k : keyed)
        out.append(std::move(k.f));
    return out;
}

FriendList::FriendList(QObject* parent) : QObject(parent) {}

QCoro::Task<> FriendList::load(Page page)
{
    QPointer<FriendList> self(this);
    const quint64 gen = ++generation_;
    QList<openim::FriendInfo> all;
    try {
        for (qint64 offset = 0;; offset += kPage) {
            auto fetching = page(offset, kPage);
            const QList<openim::FriendInfo> got = co_await std::move(fetching);
            // The object may be gone after the await, so self is tested before its generation.
            if (!self || self->generation_ != gen)
                co_return;
            all += got;
            // A short page ends the list: 1200 friends come as 500, 500 and 200, while exactly
            // 1000 take a third, empty page.
            if (got.size() < kPage)
                break;
        }
    } catch (...) {
        co_return;
    }
    self->value.set(Value{sortFriends(std::move(all)), true});
}

} // namespace kesh::home

#include "moc_contacts.cpp"
