/*
 * Builds messages in memory for the tests: custom ones of content type 110 carrying the given
 * data, and text ones of type 101. An empty sender or nickname leaves that field unset.
 */
#pragma once

#include "openim/client/message_records.h"

#include <QString>

namespace kesh::test {

inline openim::Message customMessage(const QString& data, const QString& sender = {}, const QString& nickname = {})
{
    openim::Message m;
    m.contentType = 110;
    m.customElem.emplace().data = data;
    if (!sender.isEmpty())
        m.sendID = sender;
    if (!nickname.isEmpty())
        m.senderNickname = nickname;
    return m;
}

inline openim::Message textMessage(const QString& text, const QString& ex)
{
    openim::Message m;
    m.contentType = 101;
    m.textElem.emplace().content = text;
    m.ex = ex;
    return m;
}

} // namespace kesh::test
