/*
 * Fills a development server with three accounts that are friends, a group holding them and a few
 * messages, and builds the text that tells how to sign in. seedDemo takes its accounts from
 * demoAccounts and stops at once when the first of them already exists. Accounts, friendships and
 * the group are written in one transaction; the messages follow after the commit, through
 * ImStore::storeMessage. History lines and the group's owner refer to accounts by position in
 * demoAccounts, so its order is part of the data.
 */
#include "server/demo/demo_data.h"

#include "server/account/account_store.h"
#include "server/account/password_hash.h"
#include "server/core/dev_server.h"
#include "server/im/im_rules.h"
#include "server/im/im_store.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QSqlDatabase>

#include <iterator>

namespace devserver {

namespace {

QString passwordDigest(const QString& password)
{
    // The client sends the MD5 of the password as 32 hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
}

struct Line {
    // from and to are positions in demoAccounts: {1, 0, ...} goes from the second account to the
    // first.
    int from;
    int to; // -1: the group
    const char* text;
};

// Written oldest first; each a minute after the one before.
const Line kHistory[] = {
    {0, 1, "嗨，Bob！周末有空吗？"},
    {1, 0, "有空 😀 去爬山吗？"},
    {0, 1, "好啊，周六早上八点见 👍"},
    {2, -1, "大家好，我是 Cai，欢迎来到演示群！"},
    {0, -1, "欢迎欢迎 🎉"},
    {1, -1, "Hello everyone, this group is for trying out Kesh."},
};

void addFriends(ImStore& store, const QString& a, const QString& b, qint64 now)
{
    // A friendship is stored once for each direction, so a pair gives two rows and three accounts
    // give six. Rows that exist already are left as they are.
    for (const auto& [owner, other] : {std::pair{a, b}, std::pair{b, a}})
        store.run("INSERT OR IGNORE INTO im_friends (owner_id, friend_id, create_time) VALUES (?, ?, ?)",
                  {owner, other, now});
}

QJsonObject textMessage(const UserRecord& sender, const QString& text, qint64 time, int index)
{
    // Derived from the line's position, so a line gets the same two ids on each run. The caller
    // still adds sessionType, recvID and groupID.
    const QString clientMsgId = QStringLiteral("demo-msg-%1").arg(index);
    return QJsonObject{
        {"clientMsgID", clientMsgId},
        {"serverMsgID", QString::fromLatin1(QCryptographicHash::hash(clientMsgId.toUtf8(), QCryptographicHash::Md5).toHex())},
        {"sendID", sender.userId},
        {"senderNickname", sender.nickname},
        {"senderFaceUrl", sender.faceUrl},
        {"senderPlatformID", 0},
        {"contentType", 101},
        {"textElem", QJsonObject{{"content", text}}},
        {"sendTime", time},
        {"createTime", time},
        {"status", 2},
        {"isRead", false},
    };
}

} // namespace

void installDemoModule(DevServer& server)
{
    // Nothing to serve: the program seeds the data on request (seedDemo).
    Q_UNUSED(server);
}

// The first username also marks a seeded database: an account added to this list later is not
// created where that one exists.
QList<DemoAccount> demoAccounts()
{
    return {
        {QStringLiteral("1000000001"), QStringLiteral("demo_ann"), QStringLiteral("ann@demo.test"), QStringLiteral("Ann 安妮")},
        {QStringLiteral("1000000002"), QStringLiteral("demo_bob"), QStringLiteral("bob@demo.test"), QStringLiteral("Bob 鲍勃")},
        {QStringLiteral("1000000003"), QStringLiteral("demo_cai"), QStringLiteral("cai@demo.test"), QStringLiteral("Cai 小蔡")},
    };
}

bool seedDemo(DevServer& server)
{
    AccountStore accounts(server);
    const QList<DemoAccount> demo = demoAccounts();
    if (accounts.find(demo.first().username))
        return false;

    QSqlDatabase db = server.db();
    ImStore im(server);
    const qint64 now = server.nowMs();
    db.transaction();
    QList<UserRecord> users;
    for (const DemoAccount& d : demo) {
        Account account;
        account.userId = d.userId;
        account.username = d.username;
        account.email = d.email;
        account.passwordHash = hashPassword(passwordDigest(QString::fromLatin1(kDemoPassword)));
        // Tested left to right: the user is created when the id is free, and the account is
        // inserted when the user was created.
        if (server.user(d.userId) || !server.createUser(d.userId, d.nickname, QStringLiteral(""))
            || !accounts.insert(account)) {
            // Takes back what earlier rounds of the loop wrote in this transaction, so that a
            // failure at the third account does not leave the first two.
            db.rollback();
            server.log("demo: cannot create the account " + d.username);
            return false;
        }
        users.append(*server.user(d.userId));
    }
    for (int i = 0; i < users.size(); ++i) {
        for (int j = i + 1; j < users.size(); ++j)
            addFriends(im, users[i].userId, users[j].userId, now);
    }
    const QString groupId = QString::fromLatin1(kDemoGroupId);
    im.run("INSERT INTO im_groups (group_id, group_name, owner_id, creator_id, introduction, create_time)"
           " VALUES (?, ?, ?, ?, ?, ?)",
           {groupId, QStringLiteral("Kesh 演示群"), users[2].userId, users[2].userId,
            QStringLiteral("A group to try Kesh with."), now});
    for (const UserRecord& u : users) {
        im.run("INSERT INTO im_group_members (group_id, user_id, role_level, join_time, join_source, inviter_id)"
               " VALUES (?, ?, ?, ?, ?, ?)",
               {groupId, u.userId, u.userId == users[2].userId ? imrules::roleOwner : imrules::roleMember, now, 2, users[2].userId});
        im.run("INSERT OR IGNORE INTO im_user_conv (user_id, conversation_id) VALUES (?, ?)",
               {u.userId, groupConversationId(groupId)});
    }
    db.commit();

    // Six lines start six minutes back: the first is dated now - 360000 ms and the last, at index
    // 5, now - 60000 ms, so none lies in the future.
    const qint64 first = now - qint64(std::size(kHistory)) * 60'000;
    int index = 0;
    for (const Line& line : kHistory) {
        const UserRecord& sender = users[line.from];
        QJsonObject message = textMessage(sender, QString::fromUtf8(line.text), first + index * 60'000, index);
        QString conversationId;
        if (line.to < 0) {
            conversationId = groupConversationId(groupId);
            message["sessionType"] = 3;
            message["groupID"] = groupId;
            message["recvID"] = "";
        } else {
            const QString peer = users[line.to].userId;
            conversationId = singleConversationId(sender.userId, peer);
            message["sessionType"] = 1;
            message["recvID"] = peer;
            message["groupID"] = "";
            // Both sides need the conversation in their list. Later lines between the same two
            // people find the rows there and change nothing.
            im.run("INSERT OR IGNORE INTO im_user_conv (user_id, conversation_id) VALUES (?, ?), (?, ?)",
                   {sender.userId, conversationId, peer, conversationId});
        }
        // A message that is refused is logged and the rest go on. The accounts are committed by
        // now, so the result is still true.
        try {
            const QJsonObject stored = im.storeMessage(message, conversationId);
            // Senders have read up to their own message; the receivers' read position is not moved
            // here.
            im.setHasReadSeq(sender.userId, conversationId, stored.value("seq").toInteger());
        } catch (const ImError& e) {
            server.log("demo: message not stored: " + e.message);
        }
        // Counted after a failure too, so that ids and times stay tied to the line's place in
        // kHistory.
        ++index;
    }
    return true;
}

QString demoSignInText()
{
    QString text = QStringLiteral("Demo accounts (password \"%1\"):").arg(QString::fromLatin1(kDemoPassword));
    // One arg call fills in the three values, so a percent sign in one of them is not taken for a
    // placeholder.
    for (const DemoAccount& d : demoAccounts())
        text += QStringLiteral("\n  %1  (%2, %3)").arg(d.username, d.email, d.nickname);
    return text;
}

} // namespace devserver
