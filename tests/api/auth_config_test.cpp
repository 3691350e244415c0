/*
 * Checks how the sign-in client and the public configuration turn replies into results, using a
 * loopback server that gives canned answers and records what it was sent. A canned reply stays in
 * force for later calls until another one is set, so a test sets it once and then reads the latest
 * recorded request. The configuration object and the text source are shared by the whole process,
 * so the tests that change them put them back at the end.
 */
#include "src/api/api_text.h"
#include "src/api/app_config.h"
#include "src/api/auth_api.h"
#include "src/api/server_address.h"
#include "tests/support/loopback_http.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

using namespace kesh::api;
using kesh::test::await;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;

namespace {
// Reads the latest request, so at least one must have been sent. A body that is not a JSON object
// gives an empty object.
QJsonObject sentBody(const LoopbackHttp& server)
{
    return QJsonDocument::fromJson(server.requests().last().body).object();
}

// The failure code of a call, 0 when it succeeded; -2 for a failure of another kind.
template <typename T>
qint64 codeOf(QCoro::Task<T> task)
{
    // The typed handler comes first; the catch-all gives -2, which cannot be mistaken for the -1
    // that the client uses for a malformed envelope.
    try {
        await(std::move(task));
    } catch (const ApiException& e) {
        return e.code();
    } catch (...) {
        return -2;
    }
    return 0;
}
} // namespace

TEST(AuthApi, EnvelopeAndPlainPost)
{
    LoopbackHttp server{LoopbackHttp::Https};
    AuthApi auth("dev");
    struct Case {
        CannedReply reply;
        qint64 code; // 0 = success
    };
    // A JSON answer without a usable errCode fails with -1, even at HTTP 404. An HTML page or an
    // empty body fails with the HTTP status instead, so an empty 200 is a failure with code 200. A
    // fractional errCode loses its fraction: 20101.9 becomes 20101 and would still be seen as a
    // sign-in step.
    const QList<Case> cases{
        {{200, "application/json", R"({"errCode":0,"data":{"a":1}})"}, 0},
        {{404, "text/plain", "{}"}, -1},                                  // no errCode
        {{200, "application/json", R"({"errCode":7,"errMsg":""})"}, 7},
        {{200, "application/json", R"({"errCode":20101.9})"}, 20101},
        {{502, "text/html", "bad gateway"}, 502},
        {{200, "application/json", ""}, 200},
        {{200, "application/json", "[1]"}, -1},
        {{200, "application/json", "not json"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body.toStdString());
        server.reply(c.reply);
        EXPECT_EQ(codeOf(auth.call("/x", QJsonObject{{"k", 1}})), c.code);
    }
    const auto& seen = server.requests().last();
    EXPECT_EQ(seen.target, "/chat-api/x");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    // The operationID is sixteen lower-case hex digits and is made anew for each call, so the
    // first and last requests must differ.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(QString::fromLatin1(seen.header("operationID"))).hasMatch());
    EXPECT_NE(server.requests()[0].header("operationID"), seen.header("operationID"));

    server.reply({200, "application/json", R"({"errCode":0})"});
    // A success may leave out "data"; the caller then gets an empty object.
    EXPECT_EQ(await(auth.call("/x", {})), QJsonObject{});
    // A success without the three texts is a clear failure, not a crash.
    EXPECT_EQ(codeOf(auth.loginWith("a", "b")), -1);
}

TEST(AuthApi, RequestBodies)
{
    LoopbackHttp server{LoopbackHttp::Https};
    AuthApi auth("dev");
    server.reply({200, "application/json", R"({"errCode":0,"data":{"userID":"u","imToken":"i","chatToken":"c"}})"});

    // The identifier is trimmed but the password is hashed with its spaces. A code of blanks
    // counts as not given and is left out of the body.
    await(auth.loginWith(" me ", " pw ", {}, "   "));
    EXPECT_EQ(sentBody(server), (QJsonObject{{"identifier", "me"}, {"password", md5Hex(" pw ")}, {"platform", 4}, {"deviceID", "dev"}}));
    // With a ticket, the identifier is left out even though "me" was passed, and so is the empty
    // password.
    await(auth.loginWith("me", {}, "T", " 123 "));
    EXPECT_EQ(sentBody(server), (QJsonObject{{"ticket", "T"}, {"verifyCode", "123"}, {"platform", 4}, {"deviceID", "dev"}}));
    EXPECT_EQ(server.requests().last().target, "/chat-api/account/login");

    // The method decides which identity is sent: for "phone" the email "x" and the user name "y"
    // are dropped, and the number loses its dash and spaces.
    await(auth.registerAccount("phone", "x", "+86", " 138-0013 8000 ", "y", " 1 ", " inv ", " Nick ", "pw"));
    EXPECT_EQ(sentBody(server), (QJsonObject{{"method", "phone"}, {"areaCode", "+86"}, {"phoneNumber", "13800138000"},
                                             {"verifyCode", "1"}, {"invitationCode", "inv"}, {"platform", 4},
                                             {"deviceID", "dev"}, {"autoLogin", true},
                                             {"user", QJsonObject{{"nickname", "Nick"}, {"password", md5Hex("pw")}}}}));
    // An email address is trimmed and put in lower case before it is sent.
    await(auth.registerAccount("email", " A@B.C ", {}, {}, {}, {}, {}, "n", "pw"));
    EXPECT_EQ(sentBody(server).value("email"), "a@b.c");
    EXPECT_EQ(server.requests().last().target, "/chat-api/account/register");

    // "sentTo" stands beside errCode here, not inside "data".
    server.reply({200, "application/json", R"({"errCode":0,"sentTo":"a***"})"});
    EXPECT_EQ(await(auth.sendCode(QJsonObject{{"purpose", "login"}})), "a***");
    EXPECT_EQ(server.requests().last().target, "/chat-api/account/code/send");
    // Unlike sign-in, a reset sends neither platform nor deviceID, and a reply without "data" is
    // enough for success.
    await(auth.resetPassword(" me ", "new", " 9 "));
    EXPECT_EQ(sentBody(server), (QJsonObject{{"identifier", "me"}, {"verifyCode", "9"}, {"password", md5Hex("new")}}));
}

TEST(AuthApi, StepsTextAndDigest)
{
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The letter is hashed as its two UTF-8 bytes; a Latin-1 conversion would hash one byte and
    // give another digest.
    EXPECT_EQ(md5Hex(QString::fromUtf8("\xc3\xa9")), "66ddcd97cfdeabb2f6fb8a999b4bc76f"); // UTF-8 bytes
    const ApiException step(20101, "m", QJsonObject{{"ticket", "t"}, {"sentTo", 5}, {"hint", "h"}});
    const auto s = loginStepOf(step);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->first);
    EXPECT_EQ(s->ticket, "t");
    // The number 5 is not turned into "5": a member of the wrong kind reads as empty, and the step
    // stays usable.
    EXPECT_EQ(s->sentTo, "");
    // The code alone makes it a step, so 20102 without any data still gives one. 20103, a used-up
    // ticket, does not.
    EXPECT_FALSE(loginStepOf(ApiException(20102, "m"))->first);
    EXPECT_FALSE(loginStepOf(ApiException(20103, "m")).has_value());
    setApiTextSource([](const QString& key, const TextParams& p) { return key + ":" + p.value("code"); });
    // An empty message is replaced by the general text holding the code; a message from the server
    // is shown as it is.
    EXPECT_EQ(ApiException(7, "").text(), "common.errorCode:7");
    EXPECT_EQ(ApiException(7, "boom").text(), "boom");
    // The source is process-wide, so it is cleared for the tests that follow.
    setApiTextSource({});
}

TEST(PublicConfig, LenientReading)
{
    const auto read = [](const char* json) { return PublicConfig::fromJson(QJsonDocument::fromJson(json).object()); };
    // Text that is not a JSON object would be read as an empty one and so give the defaults.
    EXPECT_EQ(read("{}"), PublicConfig{});
    // The seconds are held between 10 and 120, so 5 becomes 10 and 500 becomes 120. A fraction is
    // cut off, and a number written as text is ignored in favour of the default 30.
    EXPECT_EQ(read(R"({"callLostSeconds":5})").callLostSeconds, 10);
    EXPECT_EQ(read(R"({"callLostSeconds":500})").callLostSeconds, 120);
    EXPECT_EQ(read(R"({"callLostSeconds":45.9})").callLostSeconds, 45);
    EXPECT_EQ(read(R"({"callLostSeconds":"60"})").callLostSeconds, 30);
    // Zero minutes does not switch editing off; that takes "enabled": false, which in turn leaves
    // the minutes at 5.
    EXPECT_EQ(read(R"({"edit":{"minutes":0}})").editMinutes, 5);
    EXPECT_TRUE(read(R"({"edit":{"minutes":0}})").editEnabled);
    const PublicConfig editOff = read(R"({"edit":{"enabled":false}})");
    EXPECT_FALSE(editOff.editEnabled);
    EXPECT_EQ(editOff.editMinutes, 5);
    // Zero is a value of its own here and gives an empty usernameEvery, while a negative number is
    // raised to 1.
    EXPECT_EQ(read(R"({"usernameDays":0})").usernameDays, 0);
    EXPECT_EQ(read(R"({"usernameDays":0})").usernameEvery(), "");
    EXPECT_EQ(read(R"({"usernameDays":-3})").usernameDays, 1);
    // "upload" is a text instead of an object, so all three sizes keep their defaults. Members are
    // read one by one: the bad ones do not stop "nudge" or "clear" from being applied.
    const PublicConfig big = read(R"({"upload":"big","registerOpen":"true","nudge":true,"forBoth":{"clear":false}})");
    EXPECT_EQ(big.imageMB, 20);
    EXPECT_EQ(big.videoMB, 200);
    EXPECT_EQ(big.fileMB, 200);
    EXPECT_TRUE(big.registerOpen);
    EXPECT_TRUE(big.nudge);
    EXPECT_FALSE(big.clearForBoth);
    EXPECT_TRUE(big.deleteForBoth);
    EXPECT_EQ(read(R"({"upload":{"imageMB":-1,"videoMB":7.5}})").videoMB, 7);
    EXPECT_TRUE(read(R"({"register":{"email":false,"phone":false,"username":false}})").registerMethods().isEmpty());
    // Methods that are not mentioned count as offered, so naming just the phone still gives three,
    // with the phone second.
    const auto methods = read(R"({"register":{"phone":true}})").registerMethods();
    ASSERT_EQ(methods.size(), 3);
    EXPECT_EQ(methods[1].second, "phone");
}

TEST(AppConfig, ThrottleAndFailures)
{
    LoopbackHttp server{LoopbackHttp::Https};
    AppConfig& config = AppConfig::I();
    config.reset();
    qint64 now = 1000000;
    // The clock reads the local variable by reference, so the test moves time by changing it. It
    // must be replaced before the variable goes out of scope.
    config.setClock([&now] { return now; });
    QList<int> limits;
    config.setUploadLimitsSink([&limits](int f, int i, int v) { limits = {f, i, v}; });
    int changes = 0;
    QObject context;
    config.notifier().listen(&context, [&changes](const PublicConfig&) { ++changes; });

    server.reply({200, "application/json", R"({"nudge":true,"upload":{"fileMB":50}})"});
    await(config.load());
    EXPECT_TRUE(config.c().nudge);
    EXPECT_EQ(changes, 1);
    // The order is file, image, video: 50 from the reply, then the defaults 20 and 200.
    EXPECT_EQ(limits, (QList<int>{50, 20, 200}));
    EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
    EXPECT_EQ(server.requests().last().target, "/biz/config");

    // 299 seconds after the load a plain call sends nothing, while load(true) goes out at once.
    now += 299000;
    await(config.load());
    EXPECT_EQ(server.requests().size(), 1) << "throttled";
    server.reply({200, "application/json", R"({"nudge":false})"});
    await(config.load(true));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(config.c().nudge);

    // Failures change nothing and do not throttle the next attempt.
    const qint64 lastGood = config.lastLoadMs();
    // 300 seconds after the last load the throttle has run out.
    now += 300000;
    // Time stands still during the loop, so if one failure counted as a load, the next call would
    // be throttled. Two earlier requests and four here make the six expected below.
    for (const CannedReply& bad : {CannedReply{304, "application/json", ""}, CannedReply{500, "application/json", "{}"},
                                   CannedReply{200, "application/json", "[1]"}, CannedReply{200, "text/plain", "x"}}) {
        server.reply(bad);
        await(config.load());
    }
    EXPECT_EQ(server.requests().size(), 6);
    EXPECT_EQ(config.lastLoadMs(), lastGood);
    EXPECT_FALSE(config.c().nudge);

    // Drops the clock and the sink that refer to locals of this test, then clears the shared
    // state.
    config.setClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    config.setUploadLimitsSink({});
    config.reset();
}
