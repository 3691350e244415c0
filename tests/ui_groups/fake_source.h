/*
 * Stands in for AdminsSource with lists held in memory: a test fills the members and
 * administrators, hands the object to a page and then reads back what the page asked for and
 * changed. Reads are served from those lists. Writes are only recorded and leave the lists as they
 * are, so a page that reloads after a write still gets the old data.
 */
#pragma once

// A scripted member and administrator source for the member and administrator
// pages: members from a list, administrators from a list, calls recorded.
#include "src/ui/groups/admins_source.h"

#include <QStringList>

namespace kesh::test {

struct FakeSource : ui::groups::AdminsSource {
    FakeSource() : AdminsSource(nullptr, nullptr) {}

    QList<openim::GroupMembersInfo> all;
    QList<api::GroupAdmin> staff;
    QString mine = QStringLiteral("me");
    bool failInfo = false;
    // What members() was asked: "query@offset".
    QStringList asked;
    struct Put {
        QString userID;
        std::optional<api::AdminRights> rights;
        QString title;
    };
    QList<Put> puts;
    QStringList removed;

    // A copy: a bare member named by co_return may be moved from.
    QCoro::Task<QList<api::GroupAdmin>> admins(QString) override { co_return QList<api::GroupAdmin>(staff); }
    QCoro::Task<QList<openim::GroupMembersInfo>> members(QString, QString query, qint64 offset) override
    {
        // A search for bo at offset 50 is noted as bo@50.
        asked << QStringLiteral("%1@%2").arg(query).arg(offset);
        QList<openim::GroupMembersInfo> matching;
        // The filter runs before the slice, so the offset counts matching members; an offset past
        // the end gives an empty page. Matching is case-sensitive.
        for (const openim::GroupMembersInfo& m : all)
            if (query.isEmpty() || m.nickname.value_or(QString()).contains(query))
                matching.append(m);
        co_return matching.mid(offset, kPage);
    }
    QCoro::Task<QList<openim::GroupMembersInfo>> info(QString, QStringList ids) override
    {
        if (failInfo)
            throw std::runtime_error("no records");
        // Answers in the order of all, not of ids, and leaves out ids it doesn't know.
        QList<openim::GroupMembersInfo> out;
        for (const openim::GroupMembersInfo& m : all)
            if (ids.contains(m.userID.value_or(QString())))
                out.append(m);
        co_return out;
    }
    QCoro::Task<> put(QString, QString userID, std::optional<api::AdminRights> rights, QString title) override
    {
        puts.append({userID, rights, title});
        co_return;
    }
    QCoro::Task<> remove(QString, QString userID) override
    {
        removed << userID;
        co_return;
    }
    QString me() const override { return mine; }

    static openim::GroupMembersInfo member(const QString& id, qint64 level, const QString& nick = {})
    {
        openim::GroupMembersInfo m;
        m.groupID = QStringLiteral("g1");
        m.userID = id;
        // With no nickname given, bob becomes BOB, so a shown name differs from the id.
        m.nickname = nick.isEmpty() ? id.toUpper() : nick;
        m.roleLevel = level;
        return m;
    }
    static api::GroupAdmin admin(const QString& id, qint64 level, api::AdminRights rights, const QString& by = {},
                                 const QString& title = {})
    {
        api::GroupAdmin a;
        a.userID = id;
        a.roleLevel = level;
        a.rights = rights;
        a.promotedBy = by;
        a.title = title;
        return a;
    }
};

} // namespace kesh::test
