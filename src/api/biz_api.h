#pragma once

#include "src/api/account_records.h"
#include "src/api/channel_records.h"
#include "src/api/group_bot_records.h"
#include "src/api/http_client.h"
#include "src/api/message_records.h"
#include "src/api/note_live_stream.h"
#include "src/api/note_records.h"
#include "src/api/square_replies.h"
#include "src/feed/feed_records.h"
#include "src/square/square_records.h"
#include "src/stories/story_records.h"
#include "src/social/circle_records.h"
#include "src/social/live_records.h"
#include "src/social/moment_records.h"
#include "src/social/pair_history.h"
#include "src/social/pair_records.h"
#include "src/social/streak_records.h"
#include "src/util/account.h"
#include "src/util/presence.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kesh::api {

// Client of the business API under "/biz" on the default server.
// Endpoint methods read nothing of the instance after their request is sent,
// so an instance may go away while its requests are still running.
class BizApi {
public:
    using TokenSource = std::function<QString()>;

    BizApi(TokenSource imToken, TokenSource chatToken);

    // The request core: sends one request and gives the decoded reply body.
    // Pointers, so that callers never pass temporaries into a co_await.
    QCoro::Task<QJsonValue> req(const char* method, const QString& path, bool auth = true,
                                const QJsonValue* body = nullptr, const HeaderList* extra = nullptr) const;

    // Decodes a reply the way req does: the body for 2xx, else BizException.
    static QJsonValue decodeReply(const HttpResponse& response);

    // ---- account, security and devices ----
    QCoro::Task<kesh::MyIdentity> identity();
    QCoro::Task<kesh::MyIdentity> changeContact(QJsonObject body);
    QCoro::Task<QString> sendContactCode(QJsonObject body);
    QCoro::Task<QJsonValue> changePassword(QString password, QString newPassword);
    QCoro::Task<QJsonObject> getTwoStep();
    QCoro::Task<QJsonObject> putTwoStep(bool on, QString password, QString hint = {});
    QCoro::Task<QList<DeviceInfo>> devices(QString current);
    QCoro::Task<QJsonValue> logoutDevice(QString deviceID, QString current);
    QCoro::Task<QJsonValue> logoutOtherDevices(QString current);
    QCoro::Task<bool> sessionRevoked(QString deviceID);
    QCoro::Task<QrCreated> qrCreate(int platform, QString deviceID);
    QCoro::Task<QrPoll> qrPoll(QString token);
    QCoro::Task<QrScanned> qrScan(QString token);
    QCoro::Task<QJsonValue> qrConfirm(QString token);
    QCoro::Task<QJsonValue> qrCancel(QString token);
    QCoro::Task<QString> getUsername();
    QCoro::Task<UsernameInfo> usernameInfo();
    QCoro::Task<QString> setUsername(QString username);
    QCoro::Task<QHash<QString, QString>> usernamesOf(QStringList userIDs);
    QCoro::Task<QHash<QString, qint64>> uidsOf(QStringList userIDs);
    static bool isPrettyUID(const QString& userID);
    QCoro::Task<std::optional<PublicUser>> resolveUser(QString ref);
    QCoro::Task<std::optional<PublicUser>> lookup(QString query);
    QCoro::Task<kesh::Presence> presence(QString userID);
    QCoro::Task<QJsonValue> reportActive();
    QCoro::Task<QVariantMap> getPrefs();
    QCoro::Task<QJsonValue> putPrefs(QJsonObject prefs);
    QCoro::Task<QJsonValue> tabPrefs();
    QCoro::Task<QJsonValue> saveTabPrefs(QJsonObject prefs);
    QCoro::Task<DmRule> dmRule(QString userID);
    QCoro::Task<bool> forwardNameShown(QString userID);
    QCoro::Task<NudgePrefs> nudgePrefs();
    QCoro::Task<QJsonValue> putNudgePrefs(QString mode, QString text);
    QCoro::Task<NudgeStatus> nudgeStatus(QString userID);
    QCoro::Task<QJsonValue> sendNudge(QString userID);

    // ---- messages ----
    QCoro::Task<QJsonValue> deleteMessages(QString conversationID, QList<qint64> seqs, bool both);
    QCoro::Task<QJsonValue> editMessage(QString conversationID, qint64 seq, QString text);
    QCoro::Task<QHash<QString, QString>> fetchEdits(QString conversationID, QStringList clientMsgIDs);
    // The pin limit fails with PinLimitException.
    QCoro::Task<> pinMessage(QString conversationID, QString clientMsgID, qint64 seq, bool forAll);
    QCoro::Task<QJsonValue> unpinMessage(QString conversationID, QString scope, bool all = false, QString clientMsgID = {});
    QCoro::Task<QJsonObject> queryMsgPins(QString conversationID, QString version);
    QCoro::Task<QJsonObject> reactToMessage(QString conversationID, QString clientMsgID, qint64 seq, QString emoji);
    QCoro::Task<QJsonObject> queryMsgReactions(QString conversationID, QStringList clientMsgIDs, bool mine, QString version);
    QCoro::Task<QJsonValue> reportRead(QString conversationID);
    QCoro::Task<ReadCounts> readCounts(QString conversationID, QList<qint64> seqs);
    QCoro::Task<Readers> readers(QString conversationID, qint64 seq);
    QCoro::Task<QHash<QString, GroupRead>> latestReads(QList<std::pair<QString, qint64>> items);
    QCoro::Task<MsgPage> searchMessages(QString conversationID, qint64 before, QString kind = {}, int limit = 30,
                                        QString q = {});
    QCoro::Task<QList<ScheduledMsg>> scheduledMsgs(QString conversationID);
    QCoro::Task<ScheduledMsg> addScheduledMsg(QString conversationID, QDateTime at, ScheduledContent message);
    QCoro::Task<QJsonValue> rescheduleMsg(QString id, QDateTime at);
    QCoro::Task<QJsonValue> deleteScheduledMsg(QString id);
    QCoro::Task<QJsonValue> sendScheduledNow(QString id);
    QCoro::Task<QJsonValue> setBurn(QString peerID, qint64 seconds);
    QCoro::Task<qint64> burnSeconds(QString peerID);
    QCoro::Task<QJsonObject> getTranslate();
    QCoro::Task<QJsonValue> putTranslate(QJsonObject settings);
    QCoro::Task<QJsonValue> putTranslateAuto(QString conversationID, bool on);
    QCoro::Task<QList<QJsonObject>> translateMessages(QString conversationID, QString target, QString trigger,
                                                      QList<std::pair<QString, qint64>> items);
    QCoro::Task<QJsonObject> translateDraft(QString text, QString target);
    QCoro::Task<QJsonValue> correctTranslation(QString conversationID, QString clientMsgID, qint64 seq, QString target,
                                               QString fix);
    QCoro::Task<QList<Favorite>> favorites(QString kind, QString q);
    QCoro::Task<QJsonValue> addFavorite(QJsonObject favorite);
    QCoro::Task<QJsonValue> deleteFavorite(QString id);
    // Never fails: none on any failure. Cached per exact URL text.
    QCoro::Task<std::optional<LinkPreview>> linkPreview(QString url);
    QCoro::Task<Article> getArticle(QString id);
    QCoro::Task<ArticleCardInfo> createArticle(QString title, QList<ArticleBlock> blocks);
    QCoro::Task<QJsonValue> deleteArticle(QString id);
    QCoro::Task<QJsonArray> folders();
    QCoro::Task<QJsonArray> saveFolders(QJsonArray folders);
    QCoro::Task<QJsonValue> report(QJsonObject report);
    QCoro::Task<QJsonValue> startSupport(QString topic, QString client);
    QCoro::Task<std::optional<Announcement>> currentAnnouncement();

    // What a search text finds among stickers: (sticker ids, legacy words).
    using StickerMatcher = std::function<std::pair<QStringList, QStringList>(const QString& q)>;
    static void setStickerMatcher(StickerMatcher matcher);

    // ---- calls, groups and bots ----
    QCoro::Task<QJsonObject> dialCall(QString to, QString kind, QString deviceID);
    QCoro::Task<QJsonObject> acceptCall(QString callID, QString deviceID);
    // op is a fixed word ("signal", "cancel", "hangup", "decline", "ping").
    QCoro::Task<QJsonValue> callOp(QString callID, QString op, std::optional<QJsonObject> body = std::nullopt);
    QCoro::Task<std::optional<QJsonObject>> activeCall();
    // path is appended to "/gcalls" as built by the group-call client.
    QCoro::Task<QJsonValue> gcall(QString method, QString path, std::optional<QJsonValue> body = std::nullopt,
                                  HeaderList extra = {});
    QCoro::Task<QList<GroupAdmin>> getGroupAdmins(QString groupID);
    QCoro::Task<QJsonValue> putGroupAdmin(QString groupID, QString userID, std::optional<AdminRights> rights, QString title);
    QCoro::Task<QJsonValue> removeGroupAdmin(QString groupID, QString userID);
    QCoro::Task<bool> getGroupMembersPin(QString groupID);
    QCoro::Task<QJsonValue> setGroupMembersPin(QString groupID, bool on);
    QCoro::Task<bool> getGroupHistoryHidden(QString groupID);
    QCoro::Task<QJsonValue> setGroupHistoryHidden(QString groupID, bool hidden);
    QCoro::Task<bool> getGroupPublic(QString groupID);
    QCoro::Task<QJsonValue> setGroupPublic(QString groupID, bool isPublic);
    QCoro::Task<QJsonValue> convertToChannel(QString groupID);
    QCoro::Task<QList<QJsonObject>> searchPublicGroups(QString q);
    QCoro::Task<QJsonObject> createInvite(QString groupID, int hours);
    QCoro::Task<InviteInfo> getInvite(QString token);
    QCoro::Task<QJsonObject> joinByInvite(QString token);
    QCoro::Task<kesh::InviteResult> inviteToGroup(QString groupID, QStringList userIDs);
    QCoro::Task<QList<kesh::GroupInvite>> groupInvites();
    QCoro::Task<QString> acceptGroupInvite(QString id);
    QCoro::Task<QJsonValue> declineGroupInvite(QString id);
    // True when the IM core refused a group because a member joins only with consent.
    static bool needsInviteConsent(const QString& errorText);
    QCoro::Task<std::optional<BotProfile>> botPeer(QString userID);
    QCoro::Task<BotList> botSquare(QString q);
    QCoro::Task<BotList> myBots();
    QCoro::Task<BotSettings> botSettings(QString id);
    QCoro::Task<BotCreated> createBot(QString name, QString username);
    QCoro::Task<BotSettings> updateBot(QString id, QJsonObject changes);
    QCoro::Task<QJsonValue> deleteBot(QString id);
    QCoro::Task<QString> resetBotToken(QString id);
    QCoro::Task<QJsonValue> addBotToChat(QString bot, QString groupID, QString start);
    QCoro::Task<BotCallbackResult> botCallback(QString conversationID, QString clientMsgID, QString data);

    // ---- channels ----
    // "/channels/" and the encoded channel id.
    static QString channelPath(const QString& channelID);
    QCoro::Task<ChannelInfo> channelInfo(QString channelID);
    QCoro::Task<QJsonValue> updateChannel(QString channelID, std::optional<bool> commentFold = std::nullopt,
                                          std::optional<bool> comments = std::nullopt,
                                          std::optional<bool> isPublic = std::nullopt, std::optional<bool> sign = std::nullopt,
                                          std::optional<QString> username = std::nullopt);
    QCoro::Task<QString> createChannel(QString faceURL, QString intro, QString name, bool isPublic, QString username);
    QCoro::Task<QJsonValue> dissolveChannel(QString channelID);
    QCoro::Task<QList<ChannelCard>> publicChannels(QString q, qint64 offset);
    QCoro::Task<std::optional<ChannelCard>> channelByName(QString name);
    QCoro::Task<QList<QJsonObject>> channelPreview(QString name);
    QCoro::Task<QJsonValue> subscribeChannel(QString channelID);
    QCoro::Task<QList<ChannelMember>> channelMembers(QString channelID, qint64 offset, QString q = {});
    QCoro::Task<QMap<qint64, ChannelStat>> channelStats(QString channelID, QList<qint64> seqs);
    QCoro::Task<QJsonValue> reportChannelView(QString channelID, qint64 seq);
    QCoro::Task<Reactions> reactChannelPost(QString channelID, qint64 seq, QString emoji);
    QCoro::Task<CommentPage> channelComments(QString channelID, qint64 seq, qint64 before);
    QCoro::Task<ChannelComment> addChannelComment(QString channelID, qint64 seq, QString text, QString replyTo);
    QCoro::Task<Reactions> reactChannelComment(QString channelID, QString commentID, QString emoji);
    QCoro::Task<QJsonValue> deleteChannelComment(QString channelID, QString commentID);
    QCoro::Task<QJsonValue> setChannelCommentBan(QString channelID, QString userID);
    QCoro::Task<ChannelInviteCounts> channelInvite(QString channelID, QStringList userIDs);
    QCoro::Task<QList<ChannelInviteRequest>> channelInviteRequests(QString channelID);
    QCoro::Task<QJsonValue> resolveChannelInvite(QString requestID, bool approve);
    QCoro::Task<QJsonValue> addChannelBot(QString channelID, QString botUsername);
    QCoro::Task<QList<ScheduledPost>> channelScheduled(QString channelID);
    QCoro::Task<QJsonValue> addChannelScheduled(QString channelID, QDateTime at, QJsonObject content, qint64 contentType,
                                                QString pushText);
    QCoro::Task<QJsonValue> deleteChannelScheduled(QString channelID, QString scheduledID);

    // ---- notes ----
    // "/notes/" and the encoded note id.
    static QString notePath(const QString& noteID);
    // The live co-editing stream; nothing is sent before listen().
    std::unique_ptr<NoteLiveStream> noteLive(const QString& noteID, const QString& clientID, qint64 since) const;
    // folder: none sends no folder parameter; an empty one sends "&folder=".
    QCoro::Task<QList<NoteSummary>> notes(QString q, std::optional<QString> folder = std::nullopt, int limit = 200,
                                          QString tag = {}, bool trash = false);
    QCoro::Task<QList<NoteSummary>> sharedNotes(QString q, QString tag = {});
    QCoro::Task<QList<NoteSummary>> groupNotes(QString groupID);
    QCoro::Task<Note> note(QString noteID);
    QCoro::Task<Note> createNote(QString title, QString delta = QString::fromLatin1(kEmptyNoteDelta), QString folder = {},
                                 QString text = {}, QString thumb = {}, std::optional<QStringList> tags = std::nullopt);
    // The new version; NoteConflict when someone changed the note first.
    QCoro::Task<qint64> updateNote(QString noteID, qint64 version, QString folder);
    QCoro::Task<QJsonValue> patchNoteMeta(QString noteID, std::optional<QString> title, std::optional<QStringList> tags);
    QCoro::Task<QJsonValue> appendNote(QString noteID, QString delta, QString text, QString thumb);
    QCoro::Task<QJsonValue> deleteNote(QString noteID, bool permanently = false);
    QCoro::Task<QJsonValue> restoreNote(QString noteID);
    QCoro::Task<QJsonValue> emptyNoteTrash();
    QCoro::Task<QList<NoteFolder>> noteFolders();
    QCoro::Task<NoteFolder> addNoteFolder(QString name);
    QCoro::Task<QJsonValue> renameNoteFolder(QString folderID, QString name);
    QCoro::Task<QJsonValue> deleteNoteFolder(QString folderID);
    QCoro::Task<QList<NoteTagCount>> noteTags();
    QCoro::Task<QList<NoteComment>> noteComments(QString noteID);
    QCoro::Task<NoteComment> addNoteComment(QString noteID, qint64 index, qint64 length, QStringList mentions,
                                            QString parent, QString text);
    QCoro::Task<QJsonValue> resolveNoteComment(QString commentID, bool resolved);
    QCoro::Task<QJsonValue> deleteNoteComment(QString commentID);
    QCoro::Task<QList<NoteVersion>> noteVersions(QString noteID);
    QCoro::Task<NoteVersion> noteVersion(QString noteID, QString versionID);
    QCoro::Task<QJsonValue> restoreNoteVersion(QString noteID, QString versionID);
    QCoro::Task<QList<NoteLogEntry>> noteLog(QString noteID, qint64 offset);
    QCoro::Task<QJsonValue> setNoteAccess(QString noteID, NoteAccess access);
    QCoro::Task<bool> setNoteSharing(QString noteID, bool off);
    QCoro::Task<NoteCard> shareNote(QString noteID);
    QCoro::Task<NoteShare> noteShare(QString shareID);
    QCoro::Task<NotePublink> notePublink(QString noteID);
    QCoro::Task<NotePublink> putNotePublink(QString noteID, std::optional<PublinkExpiry> expiry, bool on,
                                            std::optional<QString> password, bool showAuthor);
    QCoro::Task<NotePublink> regenerateNotePublink(QString noteID);
    QCoro::Task<QJsonValue> postNoteOps(QString noteID, qint64 base, QJsonObject delta, QString clientID);
    // selection: (index, length), none when nothing is selected.
    QCoro::Task<QJsonValue> notePresence(QString noteID, QString clientID, std::optional<std::pair<qint64, qint64>> selection);

    // ---- vault ----
    QCoro::Task<std::optional<VaultKey>> vaultKey();
    QCoro::Task<QJsonValue> setupVault(VaultKey key);
    QCoro::Task<QJsonValue> changeVaultKey(VaultKey key, QString oldWrapped);
    QCoro::Task<QJsonValue> resetVault();
    QCoro::Task<QList<VaultItem>> vaultItems();
    QCoro::Task<VaultItem> addVaultItem(QString blob, QString meta, qint64 size, QString thumb);
    QCoro::Task<QJsonValue> deleteVaultItem(QString itemID);

    // ---- square, feed, stories, music and collections ----
    // Pages of square notes, read as {"posts", "next"}. The first page of
    // discover and videos sends an empty cursor; the others send none.
    QCoro::Task<QJsonObject> notesDiscover(QString cursor);
    QCoro::Task<QJsonObject> notesFriends(QString before = {});
    QCoro::Task<QJsonObject> notesVideos(QString cursor = {});
    QCoro::Task<QJsonObject> notesTopic(QString topic, QString before = {});
    QCoro::Task<QJsonObject> savedNotes(QString before = {});
    // type is a fixed word: "notes", "users" or "topics".
    QCoro::Task<QJsonObject> notesSearch(QString type, QString q, QString cursor = {});
    QCoro::Task<QList<kesh::square::TopicCount>> hotTopics();
    QCoro::Task<QJsonValue> saveNote(QString noteID, bool save);
    QCoro::Task<bool> followState(QString userID);
    QCoro::Task<bool> setFollow(QString userID, bool follow);
    // Learns the square profiles of the reply first.
    QCoro::Task<QStringList> followingList();
    QCoro::Task<QList<kesh::square::CollSummary>> myCollections();
    QCoro::Task<QList<kesh::square::CollSummary>> userCollections(QString userID);
    QCoro::Task<QJsonObject> collection(QString collectionID);
    QCoro::Task<QJsonObject> putCollection(QString collectionID, std::optional<QStringList> items = std::nullopt,
                                           std::optional<QString> name = std::nullopt);
    QCoro::Task<QJsonValue> deleteCollection(QString collectionID);
    QCoro::Task<QJsonValue> removeFromCollection(QString collectionID, QString noteID);
    QCoro::Task<kesh::square::SquareMe> squareMe();
    QCoro::Task<QList<SquareBlock>> squareBlocks();
    QCoro::Task<QJsonValue> squareBlock(QString userID);
    QCoro::Task<QJsonValue> squareUnblock(QString userID);
    QCoro::Task<bool> feedPersonalized();
    QCoro::Task<QJsonValue> setFeedPersonalized(bool on);
    // Sends the events as given; the sender keeps to kFeedEventSlice per call.
    QCoro::Task<QJsonValue> feedEvents(QJsonArray events);
    QCoro::Task<QList<kesh::square::Track>> musicTracks();
    QCoro::Task<kesh::stories::StoryFeed> stories();
    QCoro::Task<kesh::stories::Story> story(QString storyID);
    // story: as built by kesh::stories::storyBody.
    QCoro::Task<kesh::stories::Story> postStory(QJsonObject story);
    QCoro::Task<QJsonValue> deleteStory(QString storyID);
    // Marks the story seen; a reaction (an emoji) also reacts to it.
    QCoro::Task<QJsonValue> viewStory(QString storyID, QString reaction = {});
    QCoro::Task<QList<StoryViewer>> storyViewers(QString storyID);
    // Each comment's author is learnt as a square profile.
    QCoro::Task<QList<kesh::square::StoryComment>> storyComments(QString storyID);
    QCoro::Task<kesh::square::StoryComment> addStoryComment(QString storyID, QString text);
    QCoro::Task<QJsonValue> deleteStoryComment(QString storyID, QString commentID);
    // The freshest stories of up to limit people, only followed ones with following.
    QCoro::Task<kesh::square::SquarePage> squareStoriesBy(int limit, bool following = false);
    // The reply itself is learnt as a square profile.
    QCoro::Task<QList<kesh::stories::Story>> squareUser(QString userID);

    // ---- moments, pairs, couple space and live location ----
    // Moment pages and posts come back as objects; their readers are the callers'.
    // before: the "next" cursor of the previous page; empty for the first page.
    QCoro::Task<QJsonObject> momentsFeed(QString before = {});
    QCoro::Task<QJsonObject> momentsOf(QString userID, QString before = {}, int limit = 20);
    QCoro::Task<QJsonObject> moment(QString momentID);
    QCoro::Task<QJsonObject> postMoment(QJsonObject post);
    QCoro::Task<QJsonValue> deleteMoment(QString momentID);
    QCoro::Task<QJsonObject> likeMoment(QString momentID, bool on);
    QCoro::Task<QJsonObject> commentMoment(QString momentID, QString text, QString replyTo = {});
    QCoro::Task<QJsonValue> deleteMomentComment(QString momentID, QString commentID);
    // The reply's "notes"; empty for an empty reply or a missing key.
    QCoro::Task<QJsonArray> momentsInbox(QString before = {}, int limit = 20);
    QCoro::Task<QJsonValue> readMomentsInbox();
    QCoro::Task<QJsonValue> momentsBadge();
    // The reply's "tags"; empty for an empty reply or a missing key.
    QCoro::Task<QJsonArray> momentTags();
    QCoro::Task<QJsonArray> saveMomentTags(QList<kesh::social::MomentTag> tags);
    QCoro::Task<QJsonValue> momentSettings();
    QCoro::Task<QJsonValue> saveMomentSettings(kesh::social::MomentSettings settings);
    // Pair actions take the peer's user id as the pair id.
    QCoro::Task<kesh::social::PairsStatus> pairs();
    // since: YYYY-MM-DD, or empty to leave it to the server.
    QCoro::Task<QJsonValue> invitePair(QString to, QString kind, bool isPublic, QString since = {});
    QCoro::Task<QJsonValue> cancelPair(QString to);
    QCoro::Task<QJsonValue> acceptPair(QString from, bool isPublic);
    QCoro::Task<QJsonValue> declinePair(QString from);
    QCoro::Task<QJsonValue> agreePair(QString pairID);
    QCoro::Task<QJsonValue> rejectPair(QString pairID);
    // Sends only the parts being changed (the non-empty ones).
    QCoro::Task<QJsonValue> proposePair(QString pairID, QString kind, QString since);
    QCoro::Task<QJsonValue> setPairPublic(QString pairID, bool isPublic);
    QCoro::Task<QJsonValue> endPair(QString pairID);
    // tz: the caller's offset from UTC in minutes east (tzOffsetMinutes).
    QCoro::Task<kesh::social::PairHistory> pairHistory(int tz);
    QCoro::Task<kesh::social::PairRecord> pairTimeline(QString pairID, int tz);
    QCoro::Task<QJsonValue> hidePairHistory(QString recordID, bool hidden);
    QCoro::Task<QJsonValue> deletePairHistory(QString recordID);
    QCoro::Task<QList<kesh::social::PublicPair>> publicPairs(QString userID);
    QCoro::Task<QHash<QString, kesh::social::Streak>> streaks();
    // Circle and lock replies are read by their stores.
    QCoro::Task<QJsonValue> circle();
    QCoro::Task<QJsonValue> saveCircle(QList<kesh::social::CircleGroup> groups);
    QCoro::Task<QJsonValue> circleMoveIn(QString chat, QString group, QString name = {});
    QCoro::Task<QJsonValue> circleMoveOut(QString chat);
    QCoro::Task<QJsonValue> usLock();
    QCoro::Task<QJsonValue> setUsPin(QString pin, std::optional<QString> current = std::nullopt);
    QCoro::Task<QJsonValue> usPinOff(QString pin);
    QCoro::Task<QJsonValue> updateUsLock(std::optional<qint64> autoLock, std::optional<bool> hidden);
    QCoro::Task<QJsonValue> verifyUsPin(QString pin);
    // password: md5Hex of the account password.
    QCoro::Task<QJsonValue> resetUsPin(QString password, QString pin);
    QCoro::Task<QList<kesh::social::LiveShare>> liveShares();
    QCoro::Task<kesh::social::LiveShareDetail> liveShare(QString shareID);
    // None when the reply holds no share with an id and a peer.
    QCoro::Task<std::optional<kesh::social::LiveShare>> inviteLive(QString peer, qint64 minutes);
    // op: "accept", "decline", "cancel", "stop", "pause" or "resume".
    QCoro::Task<QJsonValue> liveOp(QString shareID, QString op);
    // battery: 0..100 when there is a reading.
    QCoro::Task<QJsonValue> putLivePoint(kesh::social::LiveFix fix, std::optional<qint64> battery = std::nullopt);

private:
    // The reply as a link state, or the state fetched again when it is none.
    static QCoro::Task<NotePublink> publinkOr(BizApi api, QString noteID, QJsonValue reply);
    static QCoro::Task<QJsonValue> run(HttpRequest request);

    TokenSource imToken_;
    TokenSource chatToken_;
};

} // namespace kesh::api
