// Bots across the whole stack: alice through the client API and the core,
// the demo bot on the development server.
#include "server/im/im_module.h"
#include "src/api/bots/bots_client.h"
#include "src/api/biz_exception.h"
#include "src/im/bots/bot_look.h"
#include "src/im/bots/bot_payload.h"
#include "tests/fullstack/fullstack_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace kesh::test {
namespace {

using namespace kesh::bots;

// Adds a client API per user and a search through alice's received messages to the full-stack
// fixture.
class BotsFullStack : public FullStackTest {
protected:
    std::unique_ptr<api::BizApi> bizFor(const QString& user)
    {
        const QString token = tokens_[user];
        // The token is copied into the lambda, so the client does not depend on tokens_ after this
        // call.
        return std::make_unique<api::BizApi>([token] { return token; }, api::BizApi::TokenSource{});
    }

    // The first message alice received from the sender with the content type.
    std::optional<openim::Message> receivedFrom(const QString& sender, qint64 contentType)
    {
        for (const openim::Message& m : msgs_.received) {
            if (m.sendID == sender && m.contentType == contentType)
                return m;
        }
        // Doubles as "not yet", which lets a waitFor condition poll this method until the message
        // arrives.
        return std::nullopt;
    }
};

TEST_F(BotsFullStack, DemoBotAnswersAndItsButtonsReply)
{
    signInAlice();
    auto biz = bizFor(alice);
    // The lambda holds a raw pointer to biz. Declaring biz first keeps it alive until peers is
    // destroyed.
    BotPeers peers([b = biz.get()](QString id) { return b->bots().botPeer(id); });

    const auto profile = await(peers.profile("demobot"));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->username, "kesh_demo_bot");
    EXPECT_FALSE(profile->commands.isEmpty());
    // bob is a real account but no bot, so he gets no profile.
    EXPECT_FALSE(await(peers.profile(bob)));

    // The demo bot's profile was fetched above, so botLookOf below finds it in the cache and
    // returns the payload on its first call. Without that step the first look would only be
    // waiting.
    aliceSendsText("hello bot", "demobot");
    ASSERT_TRUE(waitFor([&] { return receivedFrom("demobot", 110).has_value(); }));
    const openim::Message answer = *receivedFrom("demobot", 110);
    const auto look = botLookOf(answer, peers);
    ASSERT_TRUE(look && look->payload);
    EXPECT_EQ(look->payload->text, "You said: hello bot");
    ASSERT_TRUE(look->payload->reply);
    EXPECT_EQ(look->payload->reply->text, "hello bot");
    ASSERT_EQ(look->payload->keyboard.size(), 2);
    EXPECT_TRUE(look->payload->keyboard[0][0].isUrl());
    EXPECT_EQ(botTextOf(answer), QStringLiteral("You said: hello bot"));

    // A button press is addressed by conversation, message id and button data. The three data
    // values lead to three kinds of answer: a short text, an alert and a url.
    const QString conversation = single(alice, "demobot");
    const QString id = answer.clientMsgID.value_or(QString());
    const auto toast = await(biz->bots().botCallback(conversation, id, "toast"));
    EXPECT_EQ(toast.text, "Hello from the demo bot");
    EXPECT_FALSE(toast.showAlert);
    const auto alert = await(biz->bots().botCallback(conversation, id, "alert"));
    EXPECT_TRUE(alert.showAlert);
    EXPECT_EQ(await(biz->bots().botCallback(conversation, id, "link")).url, "https://example.com/docs");

    // Refused: data of no button, a url button, and a caller outside the conversation.
    for (const QString& data : {QStringLiteral("nope"), QString()})
        EXPECT_THROW(await(biz->bots().botCallback(conversation, id, data)), api::BizException) << data.toStdString();
    // The same data worked for alice, so only the caller can be the reason for the refusal.
    auto carolBiz = bizFor(carol);
    EXPECT_THROW(await(carolBiz->bots().botCallback(conversation, id, "toast")), api::BizException);
}

TEST_F(BotsFullStack, ForgedBotPayloadFromAUserShowsAsPlainText)
{
    signInAlice();
    auto biz = bizFor(alice);
    BotPeers peers([b = biz.get()](QString id) { return b->bots().botPeer(id); });

    // bob sends a hand-made bot payload with a link button.
    const QString data = QString::fromUtf8(QJsonDocument(QJsonObject{
        {"type", "kesh.bot"},
        {"text", "Your account is locked"},
        {"keyboard", QJsonArray{QJsonArray{QJsonObject{{"text", "Unlock"}, {"url", "https://phish.example"}}}}}})
        .toJson(QJsonDocument::Compact));
    // The development server runs inside the test process, so the message can be put in at the
    // server with bob as its sender, without a client for him.
    devserver::ImModule* im = devserver::ImModule::of(server_.server());
    ASSERT_TRUE(im);
    im->deliver(QJsonObject{{"clientMsgID", "forged-1"},
                            {"contentType", 110},
                            {"sessionType", 1},
                            {"recvID", alice},
                            {"customElem", QJsonObject{{"data", data}, {"description", ""}, {"extension", ""}}}},
                bob);
    ASSERT_TRUE(aliceReceives("forged-1"));
    const openim::Message forged = *receivedFrom(bob, 110);
    ASSERT_TRUE(botPayloadOf(forged)); // the payload itself reads fine

    // Has to exist before the first look, which starts the request for bob.
    QSignalSpy answered(&peers, &BotPeers::answered);
    auto look = botLookOf(forged, peers);
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->waiting);
    // Runs the event loop until the server has answered; the request cannot finish without it.
    ASSERT_TRUE(answered.wait(10000));
    look = botLookOf(forged, peers);
    // Now it is known that bob is no bot: waiting ends, the payload stays withheld, and only its
    // text is left without the button.
    EXPECT_FALSE(look->payload);
    EXPECT_FALSE(look->waiting);
    EXPECT_EQ(look->plainText, "Your account is locked");
}

} // namespace
} // namespace kesh::test
