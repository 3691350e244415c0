/*
 * Drives a development server's translation routes over HTTP and checks the settings, message and
 * draft translation, and the requests that must be refused. The tests create a chat and messages
 * through the fixture's helpers, then feed the returned conversation and message ids into the
 * requests. Tables pair a request with its expected status or answer, and a loop runs them. Order
 * matters in two places: a correction has to be posted before the lookup that expects it, and the
 * busy switch comes last because it changes what later translations answer.
 */
#include "tests/server_msgs/msgs_fixture.h"

namespace kesh::test {
namespace {

using TranslateTest = MsgsServerTest;

// The defaults have to be read before the first PUT, since the settings live on the server and
// later steps build on what earlier ones stored.
TEST_F(TranslateTest, SettingsMergeKeysAndKeepAutomaticConversations)
{
    const QJsonObject initial = biz("alice", "GET", "/me/translate").json();
    EXPECT_EQ(initial.value("available"), QJsonValue(true));
    EXPECT_EQ(initial.value("mode"), QJsonValue("both"));
    EXPECT_EQ(initial.value("draftSend"), QJsonValue("both"));
    EXPECT_EQ(initial.value("draftButton"), QJsonValue(false));
    EXPECT_EQ(initial.value("auto"), QJsonValue(QJsonArray()));

    // The second PUT names draftButton alone. Reading back "only" and "ja" afterwards shows that a
    // PUT merges into the stored settings; a replacing PUT would lose both.
    ASSERT_EQ(biz("alice", "PUT", "/me/translate", {{"mode", "only"}, {"lang", "ja"}}).status, 200);
    ASSERT_EQ(biz("alice", "PUT", "/me/translate", {{"draftButton", true}}).status, 200);
    QJsonObject s = biz("alice", "GET", "/me/translate").json();
    EXPECT_EQ(s.value("mode"), QJsonValue("only"));
    EXPECT_EQ(s.value("lang"), QJsonValue("ja"));
    EXPECT_EQ(s.value("draftButton"), QJsonValue(true));
    // Bob still has the default mode, so Alice's change was stored under her own account.
    EXPECT_EQ(biz("bob", "GET", "/me/translate").json().value("mode"), QJsonValue("both"));
    // Null clears the language. A missing key would come back from value() as undefined, for which
    // isNull() is false, so the answer has to carry "lang" with an explicit null.
    ASSERT_EQ(biz("alice", "PUT", "/me/translate", {{"lang", QJsonValue::Null}}).status, 200);
    EXPECT_TRUE(biz("alice", "GET", "/me/translate").json().value("lang").isNull());

    const QString c = conv("alice", "bob");
    // Switching the same conversation on twice must leave one entry in "auto", so a repeated
    // request does no harm.
    for (bool on : {true, true})
        ASSERT_EQ(biz("alice", "PUT", "/me/translate/auto", {{"conversationID", c}, {"on", on}}).status, 200);
    EXPECT_EQ(biz("alice", "GET", "/me/translate").json().value("auto"), QJsonValue(QJsonArray{c}));
    ASSERT_EQ(biz("alice", "PUT", "/me/translate/auto", {{"conversationID", c}, {"on", false}}).status, 200);
    EXPECT_EQ(biz("alice", "GET", "/me/translate").json().value("auto"), QJsonValue(QJsonArray()));

    // The rows cover an unknown mode, wrong types, a language that is not a plain tag, a
    // non-string list element, and a missing or numeric "on". "available" is reported by GET but
    // cannot be set by a client.
    const struct {
        const char* path;
        QJsonObject body;
    } refused[] = {
        {"/me/translate", {{"mode", "sideways"}}},
        {"/me/translate", {{"lang", 5}}},
        {"/me/translate", {{"lang", "../x"}}},
        {"/me/translate", {{"auto", QJsonArray{1}}}},
        {"/me/translate", {{"draftButton", "yes"}}},
        {"/me/translate", {{"available", false}}},
        {"/me/translate/auto", {{"conversationID", c}}},
        {"/me/translate/auto", {{"conversationID", c}, {"on", 1}}},
    };
    for (const auto& k : refused)
        EXPECT_EQ(biz("alice", "PUT", k.path, k.body).status, 400) << QJsonDocument(k.body).toJson().constData();
    // Carol is not part of this chat. The body is the same well-formed one that worked for Alice,
    // so the 403 comes from who is asking.
    EXPECT_EQ(biz("carol", "PUT", "/me/translate/auto", {{"conversationID", c}, {"on", true}}).status, 403);
}

TEST_F(TranslateTest, TranslatesThroughTheStandIn)
{
    const QString c = conv("alice", "bob");
    const QString hello = sendText("alice", "bob", "hello").value("clientMsgID").toString();
    // This text holds digits, punctuation and an emoji but no letters, so it is expected back
    // unchanged with via "same".
    const QString digits = sendText("alice", "bob", QStringLiteral("12:30 !! 👍")).value("clientMsgID").toString();
    // A picture without a caption has nothing to translate and is answered with "skip" and no
    // text. The next message differs by the caption in its last argument, and that caption is what
    // gets translated.
    const QString bare = send("alice", "bob", 102, "pictureElem", {{"sourcePicture", QJsonObject{{"url", "/m"}}}}).value("clientMsgID").toString();
    const QString captioned =
        send("alice", "bob", 102, "pictureElem", {{"sourcePicture", QJsonObject{{"url", "/m"}}}}, R"({"caption":"look"})")
            .value("clientMsgID")
            .toString();
    // The correction is stored for French alone: "hello" then gives "bonjour" for "fr" but still
    // "[en] hello" for "en". Bob may post it although Alice wrote the message.
    ASSERT_EQ(biz("bob", "POST", "/msgs/translate/correct",
                  {{"conversationID", c}, {"clientMsgID", hello}, {"seq", 1}, {"target", "fr"}, {"fix", "bonjour"}})
                  .status,
              200);

    // An unknown id is not an error for the request as a whole; its item comes back with status
    // "missing" and no "via".
    const struct {
        QString id;
        const char* target;
        QJsonObject answer;
    } cases[] = {
        {hello, "en", {{"clientMsgID", hello}, {"status", "ok"}, {"text", "[en] hello"}, {"via", "stand-in"}}},
        {hello, "fr", {{"clientMsgID", hello}, {"status", "ok"}, {"text", "bonjour"}, {"via", "fix"}}},
        {digits, "en", {{"clientMsgID", digits}, {"status", "ok"}, {"text", QStringLiteral("12:30 !! 👍")}, {"via", "same"}}},
        {bare, "en", {{"clientMsgID", bare}, {"status", "skip"}, {"via", "skip"}}},
        {captioned, "ja", {{"clientMsgID", captioned}, {"status", "ok"}, {"text", "[ja] look"}, {"via", "stand-in"}}},
        {"unknown", "en", {{"clientMsgID", "unknown"}, {"status", "missing"}}},
    };
    for (const auto& k : cases) {
        // The items all carry seq 1 whichever message they name, so the expected answers are told
        // apart by clientMsgID.
        const HttpAnswer a = biz("bob", "POST", "/msgs/translate",
                                 {{"conversationID", c}, {"target", k.target}, {"trigger", "auto"},
                                  {"items", QJsonArray{QJsonObject{{"clientMsgID", k.id}, {"seq", 1}}}}});
        ASSERT_EQ(a.status, 200) << a.body.constData();
        // The whole item is compared, so an extra or missing key fails as well as a wrong text.
        EXPECT_EQ(a.json().value("items"), QJsonValue(QJsonArray{k.answer})) << k.id.toStdString() << " " << k.target;
    }

    // Drafts belong to no conversation, so text and target are enough. "42" comes back as it is,
    // while a target with a space or a text that is a number is refused.
    const struct {
        QJsonObject body;
        int status;
        QJsonObject answer;
    } drafts[] = {
        {{{"text", "hi"}, {"target", "ja"}}, 200, {{"text", "[ja] hi"}, {"via", "stand-in"}}},
        {{{"text", "42"}, {"target", "ja"}}, 200, {{"text", "42"}, {"via", "same"}}},
        {{{"text", "hi"}, {"target", "j a"}}, 400, {}},
        {{{"text", 5}, {"target", "ja"}}, 400, {}},
    };
    for (const auto& d : drafts) {
        const HttpAnswer a = biz("alice", "POST", "/msgs/translate/draft", d.body);
        EXPECT_EQ(a.status, d.status);
        // Refused rows leave their answer empty, so the body is compared for the successful ones
        // alone.
        if (d.status == 200) {
            EXPECT_EQ(a.json(), d.answer);
        }
    }

    // Bob's request for "hello" in English was answered "ok" above, so the changed status comes
    // from this switch. Busy is reported on the item, where a client can see which message to ask
    // for again.
    devserver::MsgsModule::of(fixture.server())->setTranslateBusy(true);
    const HttpAnswer busy = biz("bob", "POST", "/msgs/translate",
                                {{"conversationID", c}, {"target", "en"}, {"trigger", "auto"},
                                 {"items", QJsonArray{QJsonObject{{"clientMsgID", hello}, {"seq", 1}}}}});
    EXPECT_EQ(busy.json().value("items").toArray().at(0).toObject().value("status"), QJsonValue("busy"));
}

TEST_F(TranslateTest, RefusesStrangersAndBadRequests)
{
    const QString c = conv("alice", "bob");
    const QString hello = sendText("alice", "bob", "hello").value("clientMsgID").toString();
    // The 51 entries are well formed one by one, yet the list is refused with 400 rather than cut
    // short or answered in part.
    QJsonArray many;
    for (int i = 0; i < 51; ++i)
        many.append(QJsonObject{{"clientMsgID", hello}, {"seq", 1}});
    const QJsonArray one{QJsonObject{{"clientMsgID", hello}, {"seq", 1}}};
    // The rows spoil one part of a request at a time: the user, the item count, the trigger, an
    // item's type, the type of the list. For corrections, an unknown message gives 404 and a fix
    // made of a blank gives 400, so whitespace does not count as text.
    const struct {
        const char* user;
        const char* path;
        QJsonObject body;
        int status;
    } cases[] = {
        {"carol", "/msgs/translate", {{"conversationID", c}, {"target", "en"}, {"trigger", "auto"}, {"items", one}}, 403},
        {"bob", "/msgs/translate", {{"conversationID", c}, {"target", "en"}, {"trigger", "auto"}, {"items", many}}, 400},
        {"bob", "/msgs/translate", {{"conversationID", c}, {"target", "en"}, {"trigger", "now"}, {"items", one}}, 400},
        {"bob", "/msgs/translate", {{"conversationID", c}, {"target", "en"}, {"trigger", "auto"}, {"items", QJsonArray{1}}}, 400},
        {"bob", "/msgs/translate", {{"conversationID", c}, {"target", "en"}, {"trigger", "auto"}, {"items", "x"}}, 400},
        {"bob", "/msgs/translate/correct", {{"conversationID", c}, {"clientMsgID", "nope"}, {"target", "en"}, {"fix", "x"}}, 404},
        {"bob", "/msgs/translate/correct", {{"conversationID", c}, {"clientMsgID", hello}, {"target", "en"}, {"fix", " "}}, 400},
        {"carol", "/msgs/translate/correct", {{"conversationID", c}, {"clientMsgID", hello}, {"target", "en"}, {"fix", "x"}}, 403},
    };
    // User, path and body are printed on failure because several rows share the same path and
    // status.
    for (const auto& k : cases)
        EXPECT_EQ(biz(k.user, "POST", k.path, k.body).status, k.status) << k.user << " " << k.path << " "
                                                                          << QJsonDocument(k.body).toJson().constData();
}

} // namespace
} // namespace kesh::test
