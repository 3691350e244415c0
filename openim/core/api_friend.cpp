// Friends, friend applications and the block list (the lists are kept locally).
#include "openim/core/relay.h"

using namespace openim;

namespace {

// Cuts one page out of a list. A count of 0 or less takes everything from the offset on; with ten
// entries, offset 8 and count 5 give entries 8 and 9, and an offset past the end gives an empty
// list.
QJsonArray pageOf(const QJsonArray& all, int offset, int count)
{
    QJsonArray out;
    for (int i = qMax(0, offset); i < all.size() && (count <= 0 || i < offset + count); ++i)
        out.append(all.at(i));
    return out;
}

QJsonArray withoutBlocked(const QJsonArray& friends, bool filter)
{
    if (!filter)
        return friends;
    QJsonArray out;
    // A friend without an isBlack field reads as not blocked and is kept.
    for (const QJsonValue& f : friends)
        if (!f.toObject().value("isBlack").toBool())
            out.append(f);
    return out;
}

// Builds the function that turns the friends data into an answer. Blocked friends are taken out
// before the page is cut, so offsets count only the friends that remain. With a, b, c and a
// blocked, offset 0 and count 2 give b and c; cutting first would give b alone. The settings are
// captured by value because the function is used after this one has returned.
Pick friends(bool filterBlack, int offset = 0, int count = 0)
{
    return [filterBlack, offset, count](const QJsonValue& data) {
        return QJsonValue(pageOf(withoutBlocked(data.toObject().value("friends").toArray(), filterBlack), offset, count));
    };
}

} // namespace

extern "C" {

void get_specified_friends_info(BaseCb cb, const char* operationID, const char* userIDList, int filterBlack)
{
    const QByteArray ids = bytes(userIDList);
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk, ids, filterBlack] {
        const QStringList wanted = parseIds(ids);
        // Offset and count keep their default 0, so the search below runs over the full list and
        // not over a page.
        const Pick all = friends(filterBlack != 0);
        Pick pick = [wanted, all](const QJsonValue& data) {
            QJsonArray out;
            // Walks the friends, not the wanted ids, so the answer has the order of the friends
            // list. Ids that are not friends are missing from it, and an id asked for twice does
            // not repeat the entry.
            for (const QJsonValue& f : all(data).toArray())
                if (wanted.contains(f.toObject().value("userID").toString()))
                    out.append(f);
            return QJsonValue(out);
        };
        return cachedAnswer(sdk, friendsList, pick);
    });
}

void get_friend_list(BaseCb cb, const char* operationID, int filterBlack)
{
    relayCached(cb, operationID, friendsList, friends(filterBlack != 0));
}

void get_friend_list_page(BaseCb cb, const char* operationID, int offset, int count, int filterBlack)
{
    // A negative count becomes 0, which pageOf reads as no limit.
    relayCached(cb, operationID, friendsList, friends(filterBlack != 0, offset, qMax(count, 0)));
}

void search_friends(BaseCb cb, const char* operationID, const char* searchParam)
{
    const QByteArray text = bytes(searchParam);
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk, text] {
        const QJsonObject p = parseObject(text);
        QStringList words;
        // An empty word is contained in every text and would match each friend by nickname or
        // remark, so it is dropped. With no words left, the answer is an empty list.
        for (const QJsonValue& k : p.value("keywordList").toArray())
            if (!k.toString().isEmpty())
                words << k.toString();
        // A missing flag reads as false, and with none of the three set nothing matches.
        const bool byId = p.value("isSearchUserID").toBool();
        const bool byNick = p.value("isSearchNickname").toBool();
        const bool byRemark = p.value("isSearchRemark").toBool();
        Pick pick = [words, byId, byNick, byRemark](const QJsonValue& data) {
            QJsonArray out;
            for (const QJsonValue& v : data.toObject().value("friends").toArray()) {
                const QJsonObject f = v.toObject();
                for (const QString& w : words) {
                    // The user id must be equal, case included, while nickname and remark only
                    // need to contain the word in any case. The word an finds the nicknames Dan
                    // and ANNA, but not the user id an1.
                    if ((byId && f.value("userID").toString() == w)
                        || (byNick && f.value("nickname").toString().contains(w, Qt::CaseInsensitive))
                        || (byRemark && f.value("remark").toString().contains(w, Qt::CaseInsensitive))) {
                        out.append(f);
                        // One hit is enough; without the break a friend matching two words would
                        // be listed twice.
                        break;
                    }
                }
            }
            return QJsonValue(out);
        };
        return cachedAnswer(sdk, friendsList, pick);
    });
}

void check_friend(BaseCb cb, const char* operationID, const char* userIDList)
{
    const QByteArray text = bytes(userIDList);
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk, text] {
        const QStringList ids = parseIds(text);
        Pick pick = [ids](const QJsonValue& data) {
            // Collected into a set first, so each asked id is a single lookup and not another walk
            // through the friends.
            QSet<QString> mine;
            for (const QJsonValue& f : data.toObject().value("friends").toArray())
                mine.insert(f.toObject().value("userID").toString());
            QJsonArray out;
            // Gives one entry per asked id, in the order asked and with repeats kept. If u1 is in
            // the friends list and u9 is not, asking for both gives results 1 and 0.
            for (const QString& id : ids)
                out.append(QJsonObject{{"userID", id}, {"result", mine.contains(id) ? 1 : 0}});
            return QJsonValue(out);
        };
        return cachedAnswer(sdk, friendsList, pick);
    });
}

void add_friend(BaseCb cb, const char* operationID, const char* req)
{
    const QByteArray text = bytes(req);
    // The caller's JSON object becomes the request body, with no field checked or added here. The
    // text is copied first because it is parsed later, inside the task. Updating, accepting and
    // refusing work the same way.
    relayCall(cb, operationID, "friend/add_friend", [text] { return parseObject(text); });
}

void update_friends(BaseCb cb, const char* operationID, const char* req)
{
    const QByteArray text = bytes(req);
    relayCall(cb, operationID, "friend/update", [text] { return parseObject(text); });
}

void delete_friend(BaseCb cb, const char* operationID, const char* userID)
{
    const QString id = str(userID);
    relayCall(cb, operationID, "friend/delete", [id] { return QJsonObject{{"friendUserID", id}}; });
}

void get_friend_application_list_as_recipient(BaseCb cb, const char* operationID, const char* req)
{
    Q_UNUSED(req);
    // The caller's req is not used: the request body is empty, and the answer is picked from the
    // applications member of the reply.
    relayCall(cb, operationID, "friend/applications_as_recipient", [] { return QJsonObject(); }, member("applications"));
}

void get_friend_application_list_as_applicant(BaseCb cb, const char* operationID, const char* req)
{
    Q_UNUSED(req);
    relayCall(cb, operationID, "friend/applications_as_applicant", [] { return QJsonObject(); }, member("applications"));
}

void accept_friend_application(BaseCb cb, const char* operationID, const char* req)
{
    const QByteArray text = bytes(req);
    relayCall(cb, operationID, "friend/accept", [text] { return parseObject(text); });
}

void refuse_friend_application(BaseCb cb, const char* operationID, const char* req)
{
    const QByteArray text = bytes(req);
    relayCall(cb, operationID, "friend/refuse", [text] { return parseObject(text); });
}

// Asks for the same list as get_friend_application_list_as_recipient and counts it here, so it
// costs a full list request.
void get_friend_application_unhandled_count(BaseCb cb, const char* operationID, const char* req)
{
    Q_UNUSED(req);
    relayCall(cb, operationID, "friend/applications_as_recipient", [] { return QJsonObject(); },
              [](const QJsonValue& data) {
                  int n = 0;
                  // 0 means still waiting, so handleResult values 0, 1, 0 and -1 count as 2. An
                  // application without the field also reads as 0 and is counted.
                  for (const QJsonValue& a : data.toObject().value("applications").toArray())
                      n += a.toObject().value("handleResult").toInt() == 0 ? 1 : 0;
                  return QJsonValue(n);
              });
}

void add_black(BaseCb cb, const char* operationID, const char* userID, const char* ex)
{
    const QString id = str(userID);
    const QString extra = str(ex);
    relayCall(cb, operationID, "friend/add_black", [id, extra] { return QJsonObject{{"blackUserID", id}, {"ex", extra}}; });
}

void get_black_list(BaseCb cb, const char* operationID)
{
    // Goes through relayCached like the friend lists, but on the blackList entry, so blocked users
    // are read separately from the isBlack marks on friends.
    relayCached(cb, operationID, blackList, member("blacks"));
}

void remove_black(BaseCb cb, const char* operationID, const char* userID)
{
    const QString id = str(userID);
    // The user is named by blackUserID, the same key add_black sends.
    relayCall(cb, operationID, "friend/remove_black", [id] { return QJsonObject{{"blackUserID", id}}; });
}

} // extern "C"
