/*
 * Orders and merges the conversation list, finds chats whose unread count is out of date, and
 * fetches recent chats and their media ahead of use. parseHasReadSeqs turns a server reply into
 * the map that staleUnread checks unread counts against. prefetchRecent loads and saves a chat's
 * messages, then passes what mediaToWarm picks from them to ops.warm.
 */
#include "src/im/conversation_rules.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

#include "src/media/media_url.h"
#include "src/util/caught.h"
#include "src/util/json_values.h"

namespace kesh::im {

namespace {

qint64 timeOf(const openim::ConversationInfo& c)
{
    if (c.latestMsgSendTime)
        return *c.latestMsgSendTime;
    return c.draftTextTime.value_or(0);
}

} // namespace

bool isAuthErrorText(const QString& text)
{
    // The word boundaries let "code 1503" match but not "15030" or "code_1503", as digits and the
    // underscore are word characters.
    static const QRegularExpression rule(QStringLiteral("\\b(150[1-7]|10006)\\b"));
    return rule.match(text).hasMatch();
}

void sortConversations(QList<openim::ConversationInfo>& list)
{
    // A stable sort keeps conversations with equal pin state and time in their incoming order, so
    // rows do not swap places on repeated sorting.
    std::stable_sort(list.begin(), list.end(), [](const openim::ConversationInfo& a, const openim::ConversationInfo& b) {
        const bool pa = a.isPinned.value_or(false);
        const bool pb = b.isPinned.value_or(false);
        if (pa != pb)
            return pa;
        return timeOf(a) > timeOf(b);
    });
}

QList<openim::ConversationInfo> sorted(QList<openim::ConversationInfo> list)
{
    sortConversations(list);
    return list;
}

QList<openim::ConversationInfo> mergeConversations(const QList<openim::ConversationInfo>& current,
                                                   const QList<openim::ConversationInfo>& changed)
{
    QList<openim::ConversationInfo> out = current;
    QHash<QString, qsizetype> index;
    index.reserve(out.size() + changed.size());
    for (qsizetype i = 0; i < out.size(); ++i)
        index.insert(out[i].conversationID.value_or(QString()), i);
    for (const auto& c : changed) {
        const QString id = c.conversationID.value_or(QString());
        const auto it = index.constFind(id);
        if (it != index.constEnd()) {
            out[*it] = c;
        } else {
            // Later changes in the same batch find the new id here, so two records for it leave
            // one row holding the last. Records without an id share the empty key and replace one
            // another too.
            index.insert(id, out.size());
            out.append(c);
        }
    }
    sortConversations(out);
    return out;
}

QHash<QString, ReadState> parseHasReadSeqs(const QJsonValue& reply)
{
    QHash<QString, ReadState> out;
    if (!reply.isObject())
        return out;
    const QJsonObject root = reply.toObject();
    const QJsonValue code = root.value(QLatin1String("errCode"));
    if (!json::isWhole(code) || code.toDouble() != 0)
        return out;
    const QJsonValue data = root.value(QLatin1String("data"));
    if (!data.isObject())
        return out;
    const QJsonValue seqs = data.toObject().value(QLatin1String("seqs"));
    if (!seqs.isObject())
        return out;
    const QJsonObject map = seqs.toObject();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject e = it.value().toObject();
        const QJsonValue read = e.value(QLatin1String("hasReadSeq"));
        const QJsonValue max = e.value(QLatin1String("maxSeq"));
        if (!json::isWhole(read) || !json::isWhole(max))
            continue;
        out.insert(it.key(), ReadState{qint64(read.toDouble()), qint64(max.toDouble())});
    }
    return out;
}

QStringList staleUnread(const QList<std::pair<QString, qint64>>& unread, const QHash<QString, ReadState>& states)
{
    QStringList out;
    for (const auto& [id, count] : unread) {
        if (count <= 0)
            continue;
        const auto it = states.constFind(id);
        if (it == states.constEnd())
            continue;
        // Read 12 of 12 is listed, 11 of 12 is not. The maxSeq test keeps out a 0 of 0 entry,
        // which would otherwise count as fully read.
        if (it->maxSeq >= 1 && it->hasReadSeq >= it->maxSeq)
            out.append(id);
    }
    return out;
}

QList<MediaItem> mediaToWarm(const QList<openim::Message>& messages)
{
    QList<MediaItem> out;
    for (const auto& m : messages) {
        if (m.soundElem) {
            const auto url = kesh::media::safeMediaUrl(m.soundElem->sourceUrl);
            // An unknown size counts as 0 and passes the limit.
            if (url && m.soundElem->dataSize.value_or(0) <= kMaxWarmVoiceBytes)
                out.append({MediaKind::voice, *url});
        }
        if (m.pictureElem) {
            const auto& p = *m.pictureElem;
            // The first size with an address is the one used; when safeMediaUrl refuses it, the
            // other sizes are not tried.
            std::optional<QString> address;
            if (p.snapshotPicture && p.snapshotPicture->url)
                address = p.snapshotPicture->url;
            else if (p.bigPicture && p.bigPicture->url)
                address = p.bigPicture->url;
            else if (p.sourcePicture && p.sourcePicture->url)
                address = p.sourcePicture->url;
            if (const auto url = kesh::media::safeMediaUrl(address))
                out.append({MediaKind::image, *url});
        }
    }
    return out;
}

QCoro::Task<> prefetchRecent(QList<std::pair<QString, qint64>> conversations, PrefetchOps ops)
{
    // Sorted newest first to cut the list, then walked backwards: of 20 chats the 5 oldest drop
    // out, the 15th goes first and the newest last.
    std::stable_sort(conversations.begin(), conversations.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (conversations.size() > kPrefetchChats)
        conversations.resize(kPrefetchChats);
    for (auto it = conversations.crbegin(); it != conversations.crend(); ++it) {
        const QString id = it->first;
        QList<openim::Message> messages;
        // Load and save share one try, so when either throws, the chat's media is not warmed
        // either.
        try {
            messages = co_await ops.load(id);
            co_await ops.save(id, messages);
        } catch (const std::exception& e) {
            qWarning("prefetch of %s skipped: %s", qPrintable(id), e.what());
            continue;
        }
        for (const MediaItem& item : mediaToWarm(messages)) {
            try {
                co_await ops.warm(item);
            } catch (const std::exception&) {
                logCaught(lcImCaught(), "prefetching a chat");
            }
        }
    }
}

} // namespace kesh::im
