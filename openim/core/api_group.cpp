// Groups, members and group applications (joined groups are kept locally).
#include "openim/core/relay.h"

using namespace openim;

namespace {

// Puts groupID into the given keys and returns the result. It is set last, so a groupID already in
// extra is replaced; with extra left out, the body holds the group alone.
QJsonObject groupReq(const QString& groupId, QJsonObject extra = {})
{
    extra["groupID"] = groupId;
    return extra;
}

// The search requests carry a single keyword, so later entries of keywordList are dropped:
// ["ann","bob"] gives "ann". A missing or empty list, or a first entry that is not a string, gives
// an empty string.
QString firstKeyword(const QJsonObject& p)
{
    const QJsonArray words = p.value("keywordList").toArray();
    return words.isEmpty() ? QString() : words.first().toString();
}

// Any groups' info from the server; the joined ones from the local store while offline.
QCoro::Task<QByteArray> groupsInfo(Sdk* sdk, QStringList ids)
{
    // Comes first, so that neither the server nor the store is used without a login.
    sdk->requireLogin();
    QJsonArray groups;
    try {
        QJsonObject req{{"groupIDs", QJsonArray::fromStringList(ids)}};
        QCoro::Task<QJsonValue> task = sdk->api().call("group/info", std::move(req));
        groups = (co_await std::move(task)).toObject().value("groups").toArray();
    } catch (const SdkError& e) {
        // Only a network failure leads to the local store. Any other error, such as a refusal by
        // the server, goes on to the caller instead of being hidden behind local data.
        if (e.code != ErrNetwork)
            throw;
        // The store holds joined groups alone, so a requested group outside them is simply absent
        // from the offline answer. The groups come in the store's order, not in that of ids, and
        // an ID given twice does not repeat its group.
        for (const QJsonValue& g : sdk->store().cached(QLatin1String(joinedGroups.kind)))
            if (ids.contains(g.toObject().value("groupID").toString()))
                groups.append(g);
    }
    co_return toJson(groups);
}

} // namespace

extern "C" {

// Sends the caller's JSON with nothing added and hands the server's reply back whole, where the
// list functions pick one member out of it.
void create_group(BaseCb cb, const char* operationID, const char* req)
{
    const QByteArray text = bytes(req);
    // Parsing sits in the builder, so anything it throws arises where relayCall runs the builder
    // and not in this exported C function. The other JSON requests here do the same.
    relayCall(cb, operationID, "group/create", [text] { return parseObject(text); },
              [](const QJsonValue& data) { return data; });
}

void join_group(BaseCb cb, const char* operationID, const char* groupID, const char* reason, int joinSource, const char* ex)
{
    // The C strings become QStrings before the lambda is made. It captures them by value and so
    // keeps no pointer into the caller's memory.
    const QString g = str(groupID);
    const QString r = str(reason);
    const QString e = str(ex);
    relayCall(cb, operationID, "group/join",
              [g, r, joinSource, e] { return groupReq(g, {{"reqMsg", r}, {"joinSource", joinSource}, {"ex", e}}); });
}

void quit_group(BaseCb cb, const char* operationID, const char* groupID)
{
    const QString g = str(groupID);
    relayCall(cb, operationID, "group/quit", [g] { return groupReq(g); });
}

void dismiss_group(BaseCb cb, const char* operationID, const char* groupID)
{
    const QString g = str(groupID);
    relayCall(cb, operationID, "group/dismiss", [g] { return groupReq(g); });
}

void change_group_mute(BaseCb cb, const char* operationID, const char* groupID, int mute)
{
    const QString g = str(groupID);
    // The server gets a JSON boolean: 0 becomes false and any other value, say 1 or 2, becomes
    // true.
    relayCall(cb, operationID, "group/mute", [g, mute] { return groupReq(g, {{"mute", mute != 0}}); });
}

// The duration is passed on unchanged, zero and negative values included; nothing here limits it.
void change_group_member_mute(BaseCb cb, const char* operationID, const char* groupID, const char* userID, int seconds)
{
    const QString g = str(groupID);
    const QString u = str(userID);
    relayCall(cb, operationID, "group/mute_member", [g, u, seconds] { return groupReq(g, {{"userID", u}, {"seconds", seconds}}); });
}

// There is no groupID parameter, so whatever names the group and the member has to be inside the
// JSON itself. The same holds for the group in set_group_info.
void set_group_member_info(BaseCb cb, const char* operationID, const char* info)
{
    const QByteArray text = bytes(info);
    relayCall(cb, operationID, "group/set_member_info", [text] { return parseObject(text); });
}

// Shares the joinedGroups entry with get_joined_group_list_page and is_join_group. All three
// therefore work from the same list and differ only in what they pick out of its "groups" array.
void get_joined_group_list(BaseCb cb, const char* operationID)
{
    relayCached(cb, operationID, joinedGroups, member("groups"));
}

void get_joined_group_list_page(BaseCb cb, const char* operationID, int offset, int count)
{
    // The page is cut here out of the whole list; offset and count are not sent to the server.
    relayCached(cb, operationID, joinedGroups, [offset, count](const QJsonValue& data) {
        const QJsonArray all = data.toObject().value("groups").toArray();
        QJsonArray out;
        // With 25 groups, offset 20 and count 10 give entries 20 to 24. A count of 0 or less means
        // everything from offset on, and an offset past the end gives an empty array.
        for (int i = qMax(0, offset); i < all.size() && (count <= 0 || i < offset + count); ++i)
            out.append(all.at(i));
        return QJsonValue(out);
    });
}

// Goes through groupsInfo instead of relayCall, because only that coroutine can fall back to the
// joined groups when the network fails.
void get_specified_groups_info(BaseCb cb, const char* operationID, const char* groupIDList)
{
    const QByteArray ids = bytes(groupIDList);
    Sdk* sdk = &Sdk::instance();
    sdk->async(cb, operationID, [sdk, ids] { return groupsInfo(sdk, parseIds(ids)); });
}

void search_groups(BaseCb cb, const char* operationID, const char* searchParam)
{
    const QByteArray text = bytes(searchParam);
    relayCall(cb, operationID, "group/search",
              [text] {
                  const QJsonObject p = parseObject(text);
                  // Only these three keys reach the server; anything else in searchParam is
                  // dropped. A flag that is missing or not a boolean counts as false.
                  return QJsonObject{{"keyword", firstKeyword(p)},
                                     {"isSearchGroupID", p.value("isSearchGroupID").toBool()},
                                     {"isSearchGroupName", p.value("isSearchGroupName").toBool()}};
              },
              member("groups"));
}

void set_group_info(BaseCb cb, const char* operationID, const char* groupInfo)
{
    const QByteArray text = bytes(groupInfo);
    relayCall(cb, operationID, "group/set_info", [text] { return parseObject(text); });
}

// The member queries share the group/members endpoint and differ in the keys they send. filter,
// offset and count go out as given, without limits applied here.
void get_group_member_list(BaseCb cb, const char* operationID, const char* groupID, int filter, int offset, int count)
{
    const QString g = str(groupID);
    relayCall(cb, operationID, "group/members",
              [g, filter, offset, count] { return groupReq(g, {{"filter", filter}, {"offset", offset}, {"count", count}}); },
              member("members"));
}

void get_group_member_owner_and_admin(BaseCb cb, const char* operationID, const char* groupID)
{
    const QString g = str(groupID);
    // The filter is fixed and no offset or count is sent, so the caller cannot page through this
    // answer.
    relayCall(cb, operationID, "group/members", [g] { return groupReq(g, {{"filter", 5}}); }, member("members"));
}

// Sends no filter key, unlike get_group_member_list. Both join times go out as given, with no unit
// conversion and no check that the begin lies before the end.
void get_group_member_list_by_join_time_filter(BaseCb cb, const char* operationID, const char* groupID, int offset,
                                               int count, long long joinTimeBegin, long long joinTimeEnd,
                                               const char* excludeUserIDList)
{
    const QString g = str(groupID);
    const QByteArray excluded = bytes(excludeUserIDList);
    relayCall(cb, operationID, "group/members",
              [g, offset, count, joinTimeBegin, joinTimeEnd, excluded] {
                  return groupReq(g, {{"offset", offset},
                                      {"count", count},
                                      {"joinTimeBegin", joinTimeBegin},
                                      {"joinTimeEnd", joinTimeEnd},
                                      {"excludeUserIDs", QJsonArray::fromStringList(parseIds(excluded))}});
              },
              member("members"));
}

// Selects members by userIDs instead of by filter or page. The list sent has at least one entry,
// even when the caller names nobody.
void get_specified_group_members_info(BaseCb cb, const char* operationID, const char* groupID, const char* userIDList)
{
    const QString g = str(groupID);
    const QByteArray ids = bytes(userIDList);
    relayCall(cb, operationID, "group/members",
              [g, ids] {
                  QStringList list = parseIds(ids);
                  if (list.isEmpty())
                      list << QString(); // nobody, rather than everybody
                  return groupReq(g, {{"userIDs", QJsonArray::fromStringList(list)}});
              },
              member("members"));
}

// Kicking and inviting build the same body apart from the key of the ID list, kickedUserIDs here
// and invitedUserIDs there. An empty list is sent as an empty array.
void kick_group_member(BaseCb cb, const char* operationID, const char* groupID, const char* reason, const char* userIDList)
{
    const QString g = str(groupID);
    const QString r = str(reason);
    const QByteArray ids = bytes(userIDList);
    relayCall(cb, operationID, "group/kick", [g, r, ids] {
        return groupReq(g, {{"reason", r}, {"kickedUserIDs", QJsonArray::fromStringList(parseIds(ids))}});
    });
}

void transfer_group_owner(BaseCb cb, const char* operationID, const char* groupID, const char* userID)
{
    const QString g = str(groupID);
    const QString u = str(userID);
    relayCall(cb, operationID, "group/transfer", [g, u] { return groupReq(g, {{"newOwnerUserID", u}}); });
}

void invite_user_to_group(BaseCb cb, const char* operationID, const char* groupID, const char* reason,
                          const char* userIDList)
{
    const QString g = str(groupID);
    const QString r = str(reason);
    const QByteArray ids = bytes(userIDList);
    relayCall(cb, operationID, "group/invite", [g, r, ids] {
        return groupReq(g, {{"reason", r}, {"invitedUserIDs", QJsonArray::fromStringList(parseIds(ids))}});
    });
}

void get_group_application_list_as_recipient(BaseCb cb, const char* operationID, const char* req)
{
    Q_UNUSED(req);
    // The req argument is ignored, so the request body is empty and any paging or filter the
    // caller puts there has no effect.
    relayCall(cb, operationID, "group/applications_as_recipient", [] { return QJsonObject(); }, member("applications"));
}

void get_group_application_list_as_applicant(BaseCb cb, const char* operationID, const char* req)
{
    Q_UNUSED(req);
    relayCall(cb, operationID, "group/applications_as_applicant", [] { return QJsonObject(); }, member("applications"));
}

void accept_group_application(BaseCb cb, const char* operationID, const char* groupID, const char* userID,
                              const char* handleMsg)
{
    const QString g = str(groupID);
    const QString u = str(userID);
    const QString m = str(handleMsg);
    // Accepting and refusing send the same keys and differ only in the endpoint. The applicant's
    // ID travels as fromUserID and the text as handledMsg.
    relayCall(cb, operationID, "group/accept", [g, u, m] { return groupReq(g, {{"fromUserID", u}, {"handledMsg", m}}); });
}

void refuse_group_application(BaseCb cb, const char* operationID, const char* groupID, const char* userID,
                              const char* handleMsg)
{
    const QString g = str(groupID);
    const QString u = str(userID);
    const QString m = str(handleMsg);
    relayCall(cb, operationID, "group/refuse", [g, u, m] { return groupReq(g, {{"fromUserID", u}, {"handledMsg", m}}); });
}

void get_group_application_unhandled_count(BaseCb cb, const char* operationID, const char* req)
{
    Q_UNUSED(req);
    // Fetches the same list as get_group_application_list_as_recipient and counts on this side, so
    // the whole list travels even though only a number is returned.
    relayCall(cb, operationID, "group/applications_as_recipient", [] { return QJsonObject(); },
              [](const QJsonValue& data) {
                  int n = 0;
                  // An application counts as unhandled while handleResult is 0. A missing or
                  // non-numeric value also reads as 0 and is counted: results 0, 1 and a missing
                  // one give 2.
                  for (const QJsonValue& a : data.toObject().value("applications").toArray())
                      n += a.toObject().value("handleResult").toInt() == 0 ? 1 : 0;
                  return QJsonValue(n);
              });
}

void search_group_members(BaseCb cb, const char* operationID, const char* searchParam)
{
    const QByteArray text = bytes(searchParam);
    relayCall(cb, operationID, "group/members",
              [text] {
                  const QJsonObject p = parseObject(text);
                  // Offset defaults to 0 and count to 100 when the caller leaves them out, and
                  // only the first keyword is used.
                  return groupReq(p.value("groupID").toString(),
                                  {{"keyword", firstKeyword(p)},
                                   {"isSearchUserID", p.value("isSearchUserID").toBool()},
                                   {"isSearchMemberNickname", p.value("isSearchMemberNickname").toBool()},
                                   {"offset", p.value("offset").toInt()},
                                   {"count", p.value("count").toInt(100)}});
              },
              member("members"));
}

void is_join_group(BaseCb cb, const char* operationID, const char* groupID)
{
    const QString g = str(groupID);
    // Looks the group up in the joined list by an exact, case-sensitive match of its ID. Both
    // returns name QJsonValue so that the lambda has a single return type.
    relayCached(cb, operationID, joinedGroups, [g](const QJsonValue& data) {
        for (const QJsonValue& v : data.toObject().value("groups").toArray())
            if (v.toObject().value("groupID").toString() == g)
                return QJsonValue(true);
        return QJsonValue(false);
    });
}

} // extern "C"
