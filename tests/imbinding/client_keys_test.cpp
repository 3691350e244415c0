// The client API sends every call on the IM channel with "ManagerName" and
// exactly the argument keys that the dispatch table reads (3.104).
#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include <functional>

#include "kesh/runtime/codec.h"
#include "openim/client/openim.h"
#include "tests/support/await.h"

using kesh::rt::MethodCall;
using kesh::rt::Value;
using kesh::rt::ValueList;
using kesh::rt::ValueMap;

namespace {

// The keys each table entry reads, from openim_dispatch.def ("*" for the whole map).
struct Entry {
    // Points to a string literal made by the # operator, so it stays valid for the whole run; the
    // same goes for the method.
    const char* manager;
    const char* method;
    // Top-level keys only, in the order of the table. It is empty for an entry that reads no
    // argument.
    QStringList keys;
};
#define T(key) QStringLiteral(#key)
#define J(key) QStringLiteral(#key)
#define I(key) QStringLiteral(#key)
#define R(key) QStringLiteral(#key)
// Takes no key, because the entry hands over the whole map; the star is replaced by the list from
// wholeMapKeys() in the test.
#define M() QStringLiteral("*")
// Drops the function and the kind. An entry (m, f, fn, kind, T(a), J(b)) becomes Entry{\"m\",
// \"f\", {\"a\", \"b\"}}, and the comma at the end lets the entries follow one another as list
// elements.
#define OPENIM_ENTRY(manager, method, fn, kind, ...) Entry{#manager, #method, QStringList{__VA_ARGS__}},
// Includes the very table that the dispatch is built from, with other macros, so an entry added
// there is tested here without a second list. The macros must be defined before the include and
// are removed right after.
const QList<Entry>& table()
{
    // Built on the first call and shared from then on.
    static const QList<Entry> entries = {
#include "src/desktop/openim/openim_dispatch.def"
    };
    return entries;
}
#undef OPENIM_ENTRY
#undef T
#undef J
#undef I
#undef R
#undef M

// A messenger that records the calls and answers each with "".
class Recorder final : public kesh::rt::BinaryMessenger {
public:
    // Channel name and decoded call, in the order of sending. The tests clear it or read it by
    // position.
    QList<QPair<QString, MethodCall>> calls;
    // Has no point where it waits, so a call is recorded before send() returns. The tests rely on
    // that: they run no event loop between the client call and the check.
    QCoro::Task<kesh::rt::Reply> send(QString channel, QByteArray message) override
    {
        calls << qMakePair(channel, kesh::rt::StandardMethodCodec::decodeMethodCall(message));
        // A success lets a client method that waits for its reply go on, which is how login gets
        // to its second call.
        co_return kesh::rt::StandardMethodCodec::encodeSuccessEnvelope(Value(""));
    }
    // Nothing is sent to the client in these tests, so its handler is not kept.
    void setMessageHandler(const QString&, kesh::rt::MessageHandler) override {}
};

using Invoke = std::function<void(openim::IMManager&)>;

// Maps \"manager.method\" to a function that makes this call on the client. The values are
// fillers, since only the keys are compared. The lambdas capture by value because they run after
// this function has returned and its locals are gone. The tasks they start are dropped, which is
// enough as the message goes out at once.
QHash<QString, Invoke> clientCalls()
{
    using namespace openim;
    // One text for every string argument: two swapped strings would go unnoticed here, as the test
    // looks at keys and not at values.
    const QString s = QStringLiteral("s");
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b")};
    // Stands in for any request map. Its content does not matter to the methods that send it under
    // a key of their own.
    const ValueMap req{{QStringLiteral("offset"), 0}};
    Message msg;
    // Gives the message some content, for the calls that send or quote one.
    msg.clientMsgID = QStringLiteral("m1");
    const OfflinePushInfo push;
    QHash<QString, Invoke> c;
    // Inserting a name twice replaces the first call, so a doubled line lowers the size of the map
    // and fails the count in the test.
    auto add = [&](const char* key, Invoke invoke) { c.insert(QLatin1String(key), std::move(invoke)); };
    // imManager
    add("imManager.login", [=](IMManager& im) { im.login(s, s); });
    add("imManager.logout", [=](IMManager& im) { im.logout(); });
    add("imManager.getLoginStatus", [=](IMManager& im) { im.getLoginStatus(); });
    add("imManager.updateFcmToken", [=](IMManager& im) { im.updateFcmToken(s, 1); });
    add("imManager.logs", [=](IMManager& im) { im.logs(1, s, 2, s, s, s); });
    // Called without an operation ID; the other form of the call is in the second test.
    add("imManager.setAppBackgroundStatus", [=](IMManager& im) { im.setAppBackgroundStatus(false); });
    add("imManager.networkStatusChanged", [=](IMManager& im) { im.networkStatusChanged(); });
    // userManager
    add("userManager.getUsersInfo", [=](IMManager& im) { im.userManager().getUsersInfo(ids); });
    // Sets just two fields. The entry passes the whole map, and wholeMapKeys() expects exactly
    // nickname and faceURL, so fields that are not set must not be sent.
    add("userManager.setSelfInfo", [=](IMManager& im) {
        UserInfo info;
        info.nickname = s;
        info.faceURL = s;
        im.userManager().setSelfInfo(info);
    });
    add("userManager.getSelfUserInfo", [=](IMManager& im) { im.userManager().getSelfUserInfo(); });
    add("userManager.subscribeUsersStatus", [=](IMManager& im) { im.userManager().subscribeUsersStatus(ids); });
    add("userManager.unsubscribeUsersStatus", [=](IMManager& im) { im.userManager().unsubscribeUsersStatus(ids); });
    add("userManager.getSubscribeUsersStatus", [=](IMManager& im) { im.userManager().getSubscribeUsersStatus(); });
    add("userManager.getUserStatus", [=](IMManager& im) { im.userManager().getUserStatus(ids); });
    // friendshipManager
    add("friendshipManager.getFriendsInfo", [=](IMManager& im) { im.friendshipManager().getFriendsInfo(ids, true); });
    // A whole-map entry as well: the three texts must come out under the keys toUserID, reqMsg and
    // ex.
    add("friendshipManager.addFriend", [=](IMManager& im) { im.friendshipManager().addFriend(s, s, s); });
    add("friendshipManager.getFriendApplicationListAsRecipient",
        [=](IMManager& im) { im.friendshipManager().getFriendApplicationListAsRecipient(req); });
    add("friendshipManager.getFriendApplicationListAsApplicant",
        [=](IMManager& im) { im.friendshipManager().getFriendApplicationListAsApplicant(req); });
    add("friendshipManager.getFriendList", [=](IMManager& im) { im.friendshipManager().getFriendList(true); });
    add("friendshipManager.getFriendListPage", [=](IMManager& im) { im.friendshipManager().getFriendListPage(0, 500); });
    add("friendshipManager.addBlacklist", [=](IMManager& im) { im.friendshipManager().addBlacklist(s, s); });
    add("friendshipManager.getBlacklist", [=](IMManager& im) { im.friendshipManager().getBlacklist(); });
    add("friendshipManager.removeBlacklist", [=](IMManager& im) { im.friendshipManager().removeBlacklist(s); });
    add("friendshipManager.checkFriend", [=](IMManager& im) { im.friendshipManager().checkFriend(ids); });
    add("friendshipManager.deleteFriend", [=](IMManager& im) { im.friendshipManager().deleteFriend(s); });
    // Accepting and refusing share the keys toUserID and handleMsg, so only the method name tells
    // them apart.
    add("friendshipManager.acceptFriendApplication",
        [=](IMManager& im) { im.friendshipManager().acceptFriendApplication(s, s); });
    add("friendshipManager.refuseFriendApplication",
        [=](IMManager& im) { im.friendshipManager().refuseFriendApplication(s, s); });
    add("friendshipManager.searchFriends", [=](IMManager& im) { im.friendshipManager().searchFriends(ids, true); });
    add("friendshipManager.updateFriends", [=](IMManager& im) { im.friendshipManager().updateFriends(req); });
    add("friendshipManager.getFriendApplicationUnhandledCount",
        [=](IMManager& im) { im.friendshipManager().getFriendApplicationUnhandledCount(req); });
    // groupManager
    add("groupManager.inviteUserToGroup", [=](IMManager& im) { im.groupManager().inviteUserToGroup(s, ids, s); });
    add("groupManager.kickGroupMember", [=](IMManager& im) { im.groupManager().kickGroupMember(s, ids, s); });
    add("groupManager.getGroupMembersInfo", [=](IMManager& im) { im.groupManager().getGroupMembersInfo(s, ids); });
    add("groupManager.getGroupMemberList", [=](IMManager& im) { im.groupManager().getGroupMemberList(s, 1, 0, 20); });
    add("groupManager.getJoinedGroupList", [=](IMManager& im) { im.groupManager().getJoinedGroupList(); });
    add("groupManager.getJoinedGroupListPage", [=](IMManager& im) { im.groupManager().getJoinedGroupListPage(0, 200); });
    // The group information, the two member lists and the owner travel as four keys beside each
    // other; the name set here is inside groupInfo and is not compared.
    add("groupManager.createGroup", [=](IMManager& im) {
        GroupInfo g;
        g.groupName = s;
        im.groupManager().createGroup(g, ids, ids, s);
    });
    // A GroupInfo with nothing set must still give the keys of the table.
    add("groupManager.setGroupInfo", [=](IMManager& im) { im.groupManager().setGroupInfo(GroupInfo{}); });
    add("groupManager.getGroupsInfo", [=](IMManager& im) { im.groupManager().getGroupsInfo(ids); });
    add("groupManager.joinGroup", [=](IMManager& im) { im.groupManager().joinGroup(s, s, 3, s); });
    add("groupManager.quitGroup", [=](IMManager& im) { im.groupManager().quitGroup(s); });
    add("groupManager.transferGroupOwner", [=](IMManager& im) { im.groupManager().transferGroupOwner(s, s); });
    add("groupManager.getGroupApplicationListAsRecipient",
        [=](IMManager& im) { im.groupManager().getGroupApplicationListAsRecipient(req); });
    add("groupManager.getGroupApplicationListAsApplicant",
        [=](IMManager& im) { im.groupManager().getGroupApplicationListAsApplicant(req); });
    add("groupManager.acceptGroupApplication", [=](IMManager& im) { im.groupManager().acceptGroupApplication(s, s, s); });
    add("groupManager.refuseGroupApplication", [=](IMManager& im) { im.groupManager().refuseGroupApplication(s, s, s); });
    add("groupManager.dismissGroup", [=](IMManager& im) { im.groupManager().dismissGroup(s); });
    add("groupManager.changeGroupMute", [=](IMManager& im) { im.groupManager().changeGroupMute(s, true); });
    add("groupManager.changeGroupMemberMute", [=](IMManager& im) { im.groupManager().changeGroupMemberMute(s, s, 60); });
    add("groupManager.searchGroups", [=](IMManager& im) { im.groupManager().searchGroups(ids, true, true); });
    add("groupManager.getGroupMemberListByJoinTimeFilter",
        [=](IMManager& im) { im.groupManager().getGroupMemberListByJoinTimeFilter(s, 0, 10, 1, 2, ids); });
    add("groupManager.getGroupMemberOwnerAndAdmin", [=](IMManager& im) { im.groupManager().getGroupMemberOwnerAndAdmin(s); });
    add("groupManager.searchGroupMembers", [=](IMManager& im) { im.groupManager().searchGroupMembers(s, ids); });
    // The same for a member's information with nothing set: the keys have to match the table even
    // then.
    add("groupManager.setGroupMemberInfo", [=](IMManager& im) { im.groupManager().setGroupMemberInfo(GroupMembersInfo{}); });
    add("groupManager.isJoinGroup", [=](IMManager& im) { im.groupManager().isJoinGroup(s); });
    add("groupManager.getGroupApplicationUnhandledCount",
        [=](IMManager& im) { im.groupManager().getGroupApplicationUnhandledCount(req); });
    // conversationManager
    add("conversationManager.getAllConversationList", [=](IMManager& im) { im.conversationManager().getAllConversationList(); });
    add("conversationManager.getConversationListSplit",
        [=](IMManager& im) { im.conversationManager().getConversationListSplit(0, 20); });
    add("conversationManager.getOneConversation", [=](IMManager& im) { im.conversationManager().getOneConversation(s, 1); });
    add("conversationManager.getMultipleConversation",
        [=](IMManager& im) { im.conversationManager().getMultipleConversation(ids); });
    add("conversationManager.setConversationDraft",
        [=](IMManager& im) { im.conversationManager().setConversationDraft(s, s); });
    add("conversationManager.hideConversation", [=](IMManager& im) { im.conversationManager().hideConversation(s); });
    add("conversationManager.markConversationMessageAsRead",
        [=](IMManager& im) { im.conversationManager().markConversationMessageAsRead(s); });
    add("conversationManager.getTotalUnreadMsgCount", [=](IMManager& im) { im.conversationManager().getTotalUnreadMsgCount(); });
    add("conversationManager.getConversationIDBySessionType",
        [=](IMManager& im) { im.conversationManager().getConversationIDBySessionType(s, 3); });
    // The same method name exists under messageManager further down; the manager in front keeps
    // the two apart in the map.
    add("conversationManager.clearConversationAndDeleteAllMsg",
        [=](IMManager& im) { im.conversationManager().clearConversationAndDeleteAllMsg(s); });
    add("conversationManager.deleteConversationAndDeleteAllMsg",
        [=](IMManager& im) { im.conversationManager().deleteConversationAndDeleteAllMsg(s); });
    add("conversationManager.getAtAllTag", [=](IMManager& im) { im.conversationManager().getAtAllTag(); });
    add("conversationManager.hideAllConversations", [=](IMManager& im) { im.conversationManager().hideAllConversations(); });
    add("conversationManager.changeInputStates", [=](IMManager& im) { im.conversationManager().changeInputStates(s, true); });
    add("conversationManager.getInputStates", [=](IMManager& im) { im.conversationManager().getInputStates(s, s); });
    // Takes a map of changed fields; any one field will do for the check.
    add("conversationManager.setConversation", [=](IMManager& im) {
        im.conversationManager().setConversation(s, ValueMap{{QStringLiteral("groupAtType"), 0}});
    });
    // messageManager
    add("messageManager.sendMessage", [=](IMManager& im) { im.messageManager().sendMessage(msg, push, s, s, true); });
    add("messageManager.revokeMessage", [=](IMManager& im) { im.messageManager().revokeMessage(s, s); });
    add("messageManager.deleteMessageFromLocalStorage",
        [=](IMManager& im) { im.messageManager().deleteMessageFromLocalStorage(s, s); });
    add("messageManager.deleteMessageFromLocalAndSvr",
        [=](IMManager& im) { im.messageManager().deleteMessageFromLocalAndSvr(s, s); });
    add("messageManager.deleteAllMsgFromLocal", [=](IMManager& im) { im.messageManager().deleteAllMsgFromLocal(); });
    add("messageManager.deleteAllMsgFromLocalAndSvr",
        [=](IMManager& im) { im.messageManager().deleteAllMsgFromLocalAndSvr(); });
    add("messageManager.insertSingleMessageToLocalStorage",
        [=](IMManager& im) { im.messageManager().insertSingleMessageToLocalStorage(msg, s, s); });
    add("messageManager.insertGroupMessageToLocalStorage",
        [=](IMManager& im) { im.messageManager().insertGroupMessageToLocalStorage(msg, s, s); });
    add("messageManager.typingStatusUpdate", [=](IMManager& im) { im.messageManager().typingStatusUpdate(s, s); });
    add("messageManager.createTextMessage", [=](IMManager& im) { im.messageManager().createTextMessage(s); });
    // Passes the optional quoted message too, so that this argument takes part in the call.
    add("messageManager.createTextAtMessage", [=](IMManager& im) {
        im.messageManager().createTextAtMessage(s, ids, {AtUserInfo{}}, Opt<Message>(msg));
    });
    add("messageManager.createImageMessage", [=](IMManager& im) { im.messageManager().createImageMessage(s); });
    add("messageManager.createImageMessageFromFullPath",
        [=](IMManager& im) { im.messageManager().createImageMessageFromFullPath(s); });
    add("messageManager.createSoundMessage", [=](IMManager& im) { im.messageManager().createSoundMessage(s, 3); });
    add("messageManager.createSoundMessageFromFullPath",
        [=](IMManager& im) { im.messageManager().createSoundMessageFromFullPath(s, 3); });
    add("messageManager.createVideoMessage", [=](IMManager& im) { im.messageManager().createVideoMessage(s, s, 3, s); });
    add("messageManager.createVideoMessageFromFullPath",
        [=](IMManager& im) { im.messageManager().createVideoMessageFromFullPath(s, s, 3, s); });
    add("messageManager.createFileMessage", [=](IMManager& im) { im.messageManager().createFileMessage(s, s); });
    add("messageManager.createFileMessageFromFullPath",
        [=](IMManager& im) { im.messageManager().createFileMessageFromFullPath(s, s); });
    // A list of one message is enough: the elements of a list are not looked into.
    add("messageManager.createMergerMessage", [=](IMManager& im) { im.messageManager().createMergerMessage({msg}, s, ids); });
    add("messageManager.createForwardMessage", [=](IMManager& im) { im.messageManager().createForwardMessage(msg); });
    add("messageManager.createLocationMessage", [=](IMManager& im) { im.messageManager().createLocationMessage(s, 1.5, 2.5); });
    add("messageManager.createCustomMessage", [=](IMManager& im) { im.messageManager().createCustomMessage(s, s, s); });
    add("messageManager.createQuoteMessage", [=](IMManager& im) { im.messageManager().createQuoteMessage(s, msg); });
    add("messageManager.createCardMessage", [=](IMManager& im) { im.messageManager().createCardMessage(CardElem{}); });
    add("messageManager.createFaceMessage", [=](IMManager& im) { im.messageManager().createFaceMessage(1, s); });
    add("messageManager.createAdvancedTextMessage",
        [=](IMManager& im) { im.messageManager().createAdvancedTextMessage(s, {RichMessageInfo{}}); });
    // The list of rich texts is empty here, in contrast to the call above, and must not change the
    // keys.
    add("messageManager.createAdvancedQuoteMessage",
        [=](IMManager& im) { im.messageManager().createAdvancedQuoteMessage(s, msg, {}); });
    add("messageManager.searchLocalMessages",
        [=](IMManager& im) { im.messageManager().searchLocalMessages(SearchLocalMessagesFilter{}); });
    // Goes out with the manager messageManager and needs its own table entry, although
    // conversationManager has a method of this name.
    add("messageManager.clearConversationAndDeleteAllMsg",
        [=](IMManager& im) { im.messageManager().clearConversationAndDeleteAllMsg(s); });
    // Gives only the conversation, yet wholeMapKeys() expects startClientMsgID, count and
    // lastMinSeq as well: arguments left to their defaults still send their keys.
    add("messageManager.getAdvancedHistoryMessageList",
        [=](IMManager& im) { im.messageManager().getAdvancedHistoryMessageList(s); });
    // Gives all four arguments. The expected keys are the same as for the call above, so giving or
    // leaving out a value makes no difference to them.
    add("messageManager.getAdvancedHistoryMessageListReverse",
        [=](IMManager& im) { im.messageManager().getAdvancedHistoryMessageListReverse(s, s, 20, 3); });
    add("messageManager.findMessageList", [=](IMManager& im) { im.messageManager().findMessageList({SearchParams{}}); });
    add("messageManager.setMessageLocalEx", [=](IMManager& im) { im.messageManager().setMessageLocalEx(s, s, s); });
    // Leaves one argument empty that sendMessage above fills in. The keys still have to be those
    // of the table.
    add("messageManager.sendMessageNotOss",
        [=](IMManager& im) { im.messageManager().sendMessageNotOss(msg, push, {}, s, false); });
    // Three default pictures do, because their fields lie below the top level and are not
    // compared.
    add("messageManager.createImageMessageByURL", [=](IMManager& im) {
        im.messageManager().createImageMessageByURL(s, PictureInfo{}, PictureInfo{}, PictureInfo{});
    });
    add("messageManager.createSoundMessageByURL",
        [=](IMManager& im) { im.messageManager().createSoundMessageByURL(SoundElem{}); });
    add("messageManager.createVideoMessageByURL",
        [=](IMManager& im) { im.messageManager().createVideoMessageByURL(VideoElem{}); });
    add("messageManager.createFileMessageByURL", [=](IMManager& im) { im.messageManager().createFileMessageByURL(FileElem{}); });
    return c;
}

// The keys the client chose for the entries that pass the whole map.
const QHash<QString, QStringList>& wholeMapKeys()
{
    // Needs a line for each table entry that uses M(). Without one the lookup yields an empty
    // list, and the test fails as soon as the client sends any key besides ManagerName.
    static const QHash<QString, QStringList> keys{
        {QStringLiteral("userManager.setSelfInfo"), {QStringLiteral("nickname"), QStringLiteral("faceURL")}},
        {QStringLiteral("friendshipManager.addFriend"),
         {QStringLiteral("toUserID"), QStringLiteral("reqMsg"), QStringLiteral("ex")}},
        {QStringLiteral("friendshipManager.acceptFriendApplication"), {QStringLiteral("toUserID"), QStringLiteral("handleMsg")}},
        {QStringLiteral("friendshipManager.refuseFriendApplication"), {QStringLiteral("toUserID"), QStringLiteral("handleMsg")}},
        {QStringLiteral("groupManager.createGroup"),
         {QStringLiteral("groupInfo"), QStringLiteral("memberUserIDs"), QStringLiteral("adminUserIDs"),
          QStringLiteral("ownerUserID")}},
        {QStringLiteral("messageManager.getAdvancedHistoryMessageList"),
         {QStringLiteral("conversationID"), QStringLiteral("startClientMsgID"), QStringLiteral("count"),
          QStringLiteral("lastMinSeq")}},
        {QStringLiteral("messageManager.getAdvancedHistoryMessageListReverse"),
         {QStringLiteral("conversationID"), QStringLiteral("startClientMsgID"), QStringLiteral("count"),
          QStringLiteral("lastMinSeq")}},
    };
    return keys;
}

// Collects the top-level keys as a set, so neither order nor values take part in the comparison,
// and nested maps are not opened.
QSet<QString> keysOf(const Value& arguments)
{
    QSet<QString> keys;
    for (const auto& [key, value] : arguments.toMap())
        keys.insert(key);
    return keys;
}

// Walks the table, makes the client call of the same name and compares the keys it sent with the
// keys the entry reads. A key too few would reach the core as an absent argument, and a key too
// many would go unread.
TEST(ClientKeys, EveryTableEntryHasAClientCallSendingExactlyItsKeys)
{
    Recorder recorder;
    openim::IMManager im(&recorder);
    const QHash<QString, Invoke> calls = clientCalls();
    // Both sizes are fixed on purpose. With equal sizes, and a call found for each entry, no
    // client call is left without an entry, provided the table has no pair twice. A new entry
    // needs a new call above and both numbers raised.
    EXPECT_EQ(calls.size(), 111);
    EXPECT_EQ(table().size(), 111);
    for (const Entry& e : table()) {
        // Built like the names in clientCalls(), for example \"imManager.login\".
        const QString key = QLatin1String(e.manager) + u'.' + QLatin1String(e.method);
        const auto it = calls.find(key);
        if (it == calls.end()) {
            ADD_FAILURE() << "no client call for " << key.toStdString();
            // Goes on with the next entry, so one run lists all the calls that are absent.
            continue;
        }
        // Clears the previous entry's calls; otherwise first() below would return the first call
        // of the whole run again.
        recorder.calls.clear();
        it.value()(im);
        // Ends the test instead of just noting the failure, because first() must not be used on an
        // empty list.
        ASSERT_FALSE(recorder.calls.isEmpty()) << key.toStdString();
        // These names refer into the recorder's list, so nothing may be sent or cleared until the
        // checks of this entry are done.
        const auto& [channel, call] = recorder.calls.first(); // login also reads the profile afterwards
        EXPECT_EQ(channel, QLatin1String(openim::kChannelName));
        EXPECT_EQ(call.method, QLatin1String(e.method));
        const ValueMap& arguments = call.arguments.toMap();
        // At least ManagerName has to be there. Ends the test if not, as the check below steps
        // back from end() and needs an element to land on.
        ASSERT_FALSE(arguments.isEmpty()) << key.toStdString();
        // "ManagerName" is the last key.
        EXPECT_EQ((arguments.end() - 1)->first, QStringLiteral("ManagerName")) << key.toStdString();
        EXPECT_EQ(arguments.value(QStringLiteral("ManagerName")), Value(QLatin1String(e.manager))) << key.toStdString();
        // ManagerName is taken out since the table does not list it: it chooses the entry and is
        // not an argument of the function.
        QSet<QString> sent = keysOf(call.arguments);
        sent.remove(QStringLiteral("ManagerName"));
        // A copy, because it may be replaced below while the shared table has to stay as it is.
        QStringList expected = e.keys;
        // The star stands alone in such an entry. For groupManager.createGroup it gives way to
        // groupInfo, memberUserIDs, adminUserIDs and ownerUserID.
        if (expected == QStringList{QStringLiteral("*")})
            expected = wholeMapKeys().value(key);
        if (key == u"imManager.setAppBackgroundStatus")
            sent.remove(QStringLiteral("operationID")); // passed when the caller gives one
        // Equal sets mean that no key is absent and none is extra. The order of the table does not
        // count here, unlike in the next test.
        EXPECT_EQ(sent, QSet<QString>(expected.begin(), expected.end())) << key.toStdString();
    }
}

// Covers the calls outside the table, which the bridge answers in its own way, and the background
// call with an operation ID. All calls are made first and then compared by position, with the
// order of their keys.
TEST(ClientKeys, TheSpecialCallsAndTheirKeys)
{
    Recorder recorder;
    openim::IMManager im(&recorder);
    openim::OnConnectListener connect;
    openim::InitConfig config;
    // Every field that is expected as a key is set here. operationID is not among them: the client
    // adds it by itself, and it follows systemType.
    config.platformID = 4;
    config.apiAddr = QStringLiteral("https://h/im-api");
    config.wsAddr = QStringLiteral("wss://h/im-ws");
    config.dataDir = QStringLiteral("/d/");
    config.logLevel = 3;
    config.isCompression = false;
    config.isNeedEncryption = false;
    config.isLogStandardOutput = false;
    config.logFilePath = QStringLiteral("/d/");
    config.systemType = QStringLiteral("kesh-desktop");
    im.initSDK(config, &connect);
    openim::OnUserListener user;
    openim::OnFriendshipListener friends;
    openim::OnGroupListener groups;
    openim::OnConversationListener conversations;
    openim::OnAdvancedMsgListener messages(QStringLiteral("L"));
    // Only the registration is tested, so the handler has nothing to do.
    struct Business : openim::OnCustomBusinessListener {
        void onRecvCustomBusinessMessage(const QString&) override {}
    } business;
    im.unInitSDK();
    // Five arguments give the five keys before ManagerName; an upload without some of them is not
    // tried here.
    im.uploadFile(QStringLiteral("i"), QStringLiteral("/f"), QStringLiteral("f"), QStringLiteral("image/png"),
                  QStringLiteral("msg"));
    im.userManager().setUserListener(&user);
    // The client says friendship, but the method on the channel is setFriendListener, as the
    // expected list shows.
    im.friendshipManager().setFriendshipListener(&friends);
    im.groupManager().setGroupListener(&groups);
    im.conversationManager().setConversationListener(&conversations);
    // The only listener here whose registration carries something besides ManagerName: its id. The
    // listener objects themselves are not sent.
    im.messageManager().setAdvancedMsgListener(&messages);
    im.messageManager().setCustomBusinessListener(&business);
    im.messageManager().setAppBadge(4);
    // With an operation ID given, its key goes between isBackground and ManagerName. This is the
    // form that the first test leaves out of its comparison.
    im.setAppBackgroundStatus(false, QStringLiteral("late-sync-1"));

    // Stands in the order of the calls above. A call that is added or moved needs its line at the
    // same place here.
    const QList<QPair<QString, QStringList>> expected = {
        {QStringLiteral("imManager.initSDK"),
         {QStringLiteral("platformID"), QStringLiteral("apiAddr"), QStringLiteral("wsAddr"), QStringLiteral("dataDir"),
          QStringLiteral("logLevel"), QStringLiteral("isCompression"), QStringLiteral("isNeedEncryption"),
          QStringLiteral("isLogStandardOutput"), QStringLiteral("logFilePath"), QStringLiteral("systemType"),
          QStringLiteral("operationID"), QStringLiteral("ManagerName")}},
        {QStringLiteral("imManager.unInitSDK"), {QStringLiteral("ManagerName")}},
        {QStringLiteral("imManager.uploadFile"),
         {QStringLiteral("id"), QStringLiteral("filePath"), QStringLiteral("name"), QStringLiteral("contentType"),
          QStringLiteral("cause"), QStringLiteral("ManagerName")}},
        {QStringLiteral("userManager.setUserListener"), {QStringLiteral("ManagerName")}},
        {QStringLiteral("friendshipManager.setFriendListener"), {QStringLiteral("ManagerName")}},
        {QStringLiteral("groupManager.setGroupListener"), {QStringLiteral("ManagerName")}},
        {QStringLiteral("conversationManager.setConversationListener"), {QStringLiteral("ManagerName")}},
        {QStringLiteral("messageManager.setAdvancedMsgListener"), {QStringLiteral("id"), QStringLiteral("ManagerName")}},
        {QStringLiteral("messageManager.setCustomBusinessListener"), {QStringLiteral("ManagerName")}},
        {QStringLiteral("messageManager.setAppBadge"), {QStringLiteral("count"), QStringLiteral("ManagerName")}},
        {QStringLiteral("imManager.setAppBackgroundStatus"),
         {QStringLiteral("isBackground"), QStringLiteral("operationID"), QStringLiteral("ManagerName")}},
    };
    // Ends the test on a difference, because the loop uses the positions of this list in the
    // recorder's. It also shows that none of these calls sent a second message.
    ASSERT_EQ(recorder.calls.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const MethodCall& call = recorder.calls[i].second;
        const ValueMap& arguments = call.arguments.toMap();
        // Puts manager and method together again, as in \"imManager.unInitSDK\", so a call under
        // the wrong manager fails as well.
        EXPECT_EQ(openim::textOf(arguments.value(QStringLiteral("ManagerName"))) + u'.' + call.method, expected[i].first);
        // A list this time, not a set: the map keeps the order in which keys were added, and
        // ManagerName has to come last.
        QStringList keys;
        for (const auto& [key, value] : arguments)
            keys << key;
        EXPECT_EQ(keys, expected[i].second) << expected[i].first.toStdString();
    }
    // Counting from 0, position 7 is setAdvancedMsgListener; its id must be the one given to the
    // listener's constructor.
    EXPECT_EQ(recorder.calls[7].second.arguments.toMap().value(QStringLiteral("id")), Value("L"));
}

} // namespace
