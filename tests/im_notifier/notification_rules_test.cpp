#include <gtest/gtest.h>

#include "src/i18n/i18n.h"
#include "src/im/notifier/notification_rules.h"
#include "tests/im_notifier/messages.h"

using namespace kesh::im;
using namespace kesh::im::test;
using kesh::t;

namespace {

// Puts the message ID and the user into the text, so a body such as "<m1 for me>" proves that both
// reached the callback.
QString summary(const openim::Message& m, const QString& me)
{
    return QStringLiteral("<%1 for %2>").arg(m.clientMsgID.value_or("?"), me);
}

// The cases fill these fields by position, so their order matters. An empty expected value means
// that no notice may appear.
struct RuleCase {
    const char* name;
    openim::Message message;
    std::optional<openim::ConversationInfo> conversation;
    bool previewHidden = false;
    bool isChannel = false;
    bool masked = false;
    std::optional<QString> open;
    std::optional<LocalNotice> expected;
};

TEST(NotificationFor, DecidesWhetherAndWhat)
{
    const QString app = t("common.appName");
    const QString generic = t("im.desktopNotify.newMsgBody");
    const QString atMe = t("app.im.notifyRules.atMe");
    const QString unnamed = t("im.desktopNotify.newMsg");
    const QString groupChat = t("im.desktopNotify.groupChat");
    const openim::Message fromAnn = textFrom("m1", "ann", "Ann");
    const openim::Message inGroup = textFrom("m2", "ann", "Ann", "g1");
    // Same group and name as the next record, so the cases using the two differ only in muting.
    const openim::ConversationInfo muted = conversation("sg_g1", 2, "Hikers");
    const openim::ConversationInfo named = conversation("sg_g1", 0, "Hikers");
    openim::Message nameless = fromAnn;
    nameless.senderNickname = QString();
    openim::Message senderless = fromAnn;
    senderless.sendID.reset();
    // 1000 and 999 sit on either side of the limit: a content type of 1000 gives no notice, while
    // 999 still counts as chat.
    openim::Message notification = fromAnn;
    notification.contentType = 1000;
    openim::Message lastChat = fromAnn;
    lastChat.contentType = 999;

    // Being muted, being open on screen, or coming from me or from no known sender stops a notice.
    // A mention of me or of all gets through a muted group, but masking does not undo muting. A
    // hidden preview keeps the title and replaces the whole body, including the mention prefix;
    // masking replaces the title as well. Typing, burn and pin data stay silent, unlike other
    // custom data.
    const QList<RuleCase> cases{
        {"one-to-one", fromAnn, std::nullopt, false, false, false, std::nullopt, LocalNotice{"Ann", "<m1 for me>"}},
        {"sender without nickname", nameless, std::nullopt, false, false, false, std::nullopt, LocalNotice{unnamed, "<m1 for me>"}},
        {"my own message from another device", textFrom("m", "me", "Me"), std::nullopt, false, false, false, std::nullopt, std::nullopt},
        {"no sender", senderless, std::nullopt, false, false, false, std::nullopt, std::nullopt},
        {"notification kinds", notification, std::nullopt, false, false, false, std::nullopt, std::nullopt},
        {"last chat kind", lastChat, std::nullopt, false, false, false, std::nullopt, LocalNotice{"Ann", "<m1 for me>"}},
        {"typing", customFrom("ann", R"({"type":"kesh.typing"})"), std::nullopt, false, false, false, std::nullopt, std::nullopt},
        {"burn tip", customFrom("ann", R"({"type":"kesh.burn","seconds":30})"), std::nullopt, false, false, false, std::nullopt, std::nullopt},
        {"pin tip", customFrom("ann", R"({"type":"kesh.pin","id":"x"})"), std::nullopt, false, false, false, std::nullopt, std::nullopt},
        {"other custom data", customFrom("ann", R"({"type":"kesh.article","id":"a"})"), std::nullopt, false, false, false, std::nullopt, LocalNotice{"Ann", "<c for me>"}},
        {"open conversation", fromAnn, std::nullopt, false, false, false, QString("si_ann_me"), std::nullopt},
        {"another conversation open", fromAnn, std::nullopt, false, false, false, QString("si_bob_me"), LocalNotice{"Ann", "<m1 for me>"}},
        {"group with name", inGroup, named, false, false, false, std::nullopt, LocalNotice{"Hikers", "Ann: <m2 for me>"}},
        {"group without conversation", inGroup, std::nullopt, false, false, false, std::nullopt, LocalNotice{groupChat, "Ann: <m2 for me>"}},
        {"channel has no sender prefix", inGroup, named, false, true, false, std::nullopt, LocalNotice{"Hikers", "<m2 for me>"}},
        {"muted group", inGroup, muted, false, false, false, std::nullopt, std::nullopt},
        {"muted one-to-one", fromAnn, conversation("si_ann_me", 1), false, false, false, std::nullopt, std::nullopt},
        {"muted group mentioning me", mentionFrom("ann", {"me"}, false), muted, false, false, false, std::nullopt, LocalNotice{"Hikers", atMe + "Ann: <at for me>"}},
        {"muted group mentioning all", mentionFrom("ann", {"AtAllTag"}, false), muted, false, false, false, std::nullopt, LocalNotice{"Hikers", atMe + "Ann: <at for me>"}},
        {"muted group mentioning someone else", mentionFrom("ann", {"bob"}, false), muted, false, false, false, std::nullopt, std::nullopt},
        {"mention in an unmuted group", mentionFrom("ann", {}, true), named, false, false, false, std::nullopt, LocalNotice{"Hikers", atMe + "Ann: <at for me>"}},
        {"preview hidden", inGroup, named, true, false, false, std::nullopt, LocalNotice{"Hikers", generic}},
        {"preview hidden with mention", mentionFrom("ann", {"me"}, false), muted, true, false, false, std::nullopt, LocalNotice{"Hikers", generic}},
        {"masked", fromAnn, std::nullopt, false, false, true, std::nullopt, LocalNotice{app, generic}},
        {"masked but muted", fromAnn, conversation("si_ann_me", 2), false, false, true, std::nullopt, std::nullopt},
    };
    for (const RuleCase& c : cases) {
        const auto notice = notificationFor(c.message, c.conversation, c.previewHidden, c.isChannel, "me", c.masked,
                                            c.open, &summary);
        // Must be an ASSERT: past this point a notice implies an expected value, so reading
        // c.expected below is valid. A mismatch ends the whole test, and the later cases do not
        // run.
        ASSERT_EQ(notice.has_value(), c.expected.has_value()) << c.name;
        if (notice) {
            EXPECT_EQ(notice->title, c.expected->title) << c.name;
            EXPECT_EQ(notice->body, c.expected->body) << c.name;
        }
    }
}

// Any one of three signs is enough in a mention message: the at-self flag, my ID in the list, or
// the tag for all. The flag works even with an empty list.
TEST(MentionsMe, OnlyMentionTextsNamingMeOrAll)
{
    openim::Message plainText = textFrom("t", "ann", "Ann", "g1");
    // Keeps the mention content type but loses the element, so the type alone must not count as a
    // mention, nor may the missing element be read.
    openim::Message noElement = mentionFrom("ann", {"me"}, false);
    noElement.atTextElem.reset();
    const QList<std::tuple<const char*, openim::Message, bool>> cases{
        {"at self", mentionFrom("ann", {}, true), true},
        {"named", mentionFrom("ann", {"bob", "me"}, false), true},
        {"all", mentionFrom("ann", {"AtAllTag"}, false), true},
        {"others", mentionFrom("ann", {"bob"}, false), false},
        {"empty list", mentionFrom("ann", {}, false), false},
        {"plain text", plainText, false},
        {"mention kind without element", noElement, false},
    };
    for (const auto& [name, message, expected] : cases)
        EXPECT_EQ(mentionsMe(message, "me"), expected) << name;
}

} // namespace
