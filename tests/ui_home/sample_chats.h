/*
 * Builds nine fixed conversations for tests that need a filled chat list. One helper makes the
 * last message, another wraps it in a conversation and lets a small callback adjust it before it
 * is added. The rows are already in display order, pinned ones first and then newest to oldest,
 * and their times count back from now, so their age is the same whenever a test runs.
 */
#pragma once

#include <QDateTime>

#include "openim/client/conversation_records.h"

namespace kesh::test {

// A chat list showing every tile state, relative to now.
inline QList<openim::ConversationInfo> sampleChats(const QDateTime& now, const QString& me)
{
    // Defaults describe a delivered, unread message; own messages pass me as the sender and an
    // empty nickname.
    const auto text = [](const QString& id, const QString& sender, const QString& nick, const QString& body,
                         qint64 at, qint64 status = 2, bool read = false) {
        openim::Message m;
        m.clientMsgID = id;
        m.sendID = sender;
        m.senderNickname = nick;
        m.contentType = 101;
        m.status = status;
        m.sendTime = at;
        m.isRead = read;
        m.seq = 10;
        openim::TextElem t;
        t.content = body;
        m.textElem = t;
        return m;
    };
    const qint64 ms = now.toMSecsSinceEpoch();
    // qint64 matters: a day is 86,400,000 ms, and 400 of them are 34,560,000,000, far beyond 32
    // bits.
    const qint64 min = 60 * 1000, day = 24 * 60 * min;
    QList<openim::ConversationInfo> out;
    const auto add = [&](const QString& id, int type, const QString& name, qint64 unread, const openim::Message& m,
                         auto&& tweak) {
        openim::ConversationInfo c;
        c.conversationID = id;
        c.conversationType = type;
        // Type 3 is a group and gets a group id; other types get the id of a user.
        if (type == 3)
            c.groupID = "g" + id;
        else
            c.userID = "u" + id;
        c.showName = name;
        c.unreadCount = unread;
        c.recvMsgOpt = 0;
        c.latestMsg = m;
        c.latestMsgSendTime = m.sendTime.value_or(0);
        // Runs after the defaults and before the append, which stores a copy, so a tweak can
        // override a field such as recvMsgOpt.
        tweak(c);
        out.append(c);
    };
    const auto none = [](openim::ConversationInfo&) {};
    add("c1", 1, "Ann Lee", 3, text("m1", "uc1", "Ann", "Are we still on for lunch tomorrow? 🍜", ms - 5 * min),
        [](auto& c) { c.isPinned = true; });
    add("c2", 3, "Design Team", 0, text("m2", me, "", "I pushed the new icons to the shared folder", ms - 40 * min),
        [](auto& c) { c.isPinned = true; });
    add("c3", 1, "Bob Marsh", 0, text("m3", me, "", "Thanks, see you then!", ms - 2 * 60 * min, 2, true), none);
    add("c4", 3, "周末徒步群", 1204, text("m4", "x", "小林", "明天早上八点在地铁站集合，记得带水", ms - 3 * 60 * min),
        [](auto& c) { c.groupAtType = 1; });
    add("c5", 1, "Cai Wen", 0, text("m5", "uc5", "Cai", "Photo from the trip", ms - day),
        [](auto& c) { c.draftText = "Let me check and get back to"; });
    add("c6", 3, "Book Club", 27, text("m6", "y", "Mia", "Chapter 7 was a surprise", ms - 2 * day),
        [](auto& c) { c.recvMsgOpt = 2; });
    add("c7", 1, "Dana Fox", 0, text("m7", me, "", "Sent you the file", ms - 3 * day, 3), none);
    add("c8", 1, "Elliot Park", 0, text("m8", "uc8", "Elliot", "ok 👍", ms - 9 * day), none);
    // 400 days is longer than any year, so this row always falls in an earlier one.
    add("c9", 3, "Family", 0, text("m9", "z", "Mom", "Happy new year everyone!", ms - 400 * day), none);
    return out;
}

} // namespace kesh::test
