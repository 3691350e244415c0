/*
 * Checks the business request layer: how status, content type and body decide between a value and
 * an exception, what goes out in the request, and how reply values are read. Requests pass through
 * a small blocking helper to a loopback server that records them and repeats its canned reply
 * until it is changed. The value tests need no server. Tests that set the process-wide text source
 * clear it before they end.
 */
#include "src/api/api_text.h"
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"
#include "tests/support/loopback_http.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace kesh::api;
using kesh::test::CannedReply;
using kesh::test::LoopbackHttp;

namespace {

// Blocks until the request is finished, so body and extra may point to locals of the caller. A
// failure leaves as the exception thrown by the request.
QJsonValue call(BizApi& api, const char* method, const QString& path, bool auth = true,
                const QJsonValue* body = nullptr, const HeaderList* extra = nullptr)
{
    return kesh::test::await(api.req(method, path, auth, body, extra));
}

} // namespace

TEST(BizRequest, StatusEdgesAndBodyKinds)
{
    LoopbackHttp server{LoopbackHttp::Https};
    BizApi api([] { return QStringLiteral("tok"); }, [] { return QString(); });
    // Makes fallback messages predictable: the key followed by the status, as in
    // "api.bizApi.requestFailed(500)".
    setApiTextSource([](const QString& key, const TextParams& p) { return key + "(" + p.value("status") + ")"; });
    struct Case {
        CannedReply reply;
        QJsonValue value; // expected on success
        int failStatus;   // 0 = success
        QString message;
        bool hasData;
    };
    // Statuses 200 to 299 succeed, and the content type picks the reading: JSON types, among them
    // "+json" and "text/json", are parsed, while plain text stays a text. An empty body is
    // therefore null as JSON but "" as plain text. On failure the message comes from "error" if
    // that is a text, so the number 5 gives the fallback. Data is kept just when the body is a
    // JSON object, so "[1]" leaves none.
    const QList<Case> cases{
        {{200, "application/json", R"({"a":1})"}, QJsonObject{{"a", 1}}, 0, {}, false},
        {{299, "application/json", "[1,2]"}, QJsonArray{1, 2}, 0, {}, false},
        {{200, "application/json; charset=utf-8", R"("hi")"}, QString("hi"), 0, {}, false},
        {{200, "application/problem+json", "42"}, 42, 0, {}, false},
        {{200, "text/json", "true"}, true, 0, {}, false},
        {{200, "application/json", ""}, QJsonValue(QJsonValue::Null), 0, {}, false},
        {{200, "text/plain", ""}, QString(""), 0, {}, false},
        {{200, "text/plain", "h\xc3\xa9llo \xff"}, QString::fromUtf8("h\xc3\xa9llo \xff"), 0, {}, false},
        {{300, "application/json", R"({"error":"moved"})"}, {}, 300, "moved", true},
        {{429, "application/json", R"({"error":"slow down","retry":3})"}, {}, 429, "slow down", true},
        {{500, "application/json", R"({"error":5})"}, {}, 500, "api.bizApi.requestFailed(500)", true},
        {{502, "text/html", "<html>bad gateway</html>"}, {}, 502, "api.bizApi.requestFailed(502)", false},
        {{404, "application/json", "[1]"}, {}, 404, "api.bizApi.requestFailed(404)", false},
    };
    for (const Case& c : cases) {
        server.reply(c.reply);
        // Both traces are printed with a failed check and tell which row it belongs to.
        SCOPED_TRACE(c.reply.status);
        SCOPED_TRACE(c.reply.body.toStdString());
        if (c.failStatus == 0) {
            EXPECT_EQ(call(api, "GET", "/x"), c.value);
            continue;
        }
        try {
            call(api, "GET", "/x");
            ADD_FAILURE() << "expected a BizException";
        } catch (const BizException& e) {
            EXPECT_EQ(e.status(), c.failStatus);
            EXPECT_EQ(e.message(), c.message);
            // what() must carry the same text, for handlers that know just std::exception.
            EXPECT_EQ(QString::fromStdString(e.what()), c.message);
            EXPECT_EQ(e.dataObject().has_value(), c.hasData);
            // The guard is needed because the data is dereferenced, and rows without data have
            // none.
            if (c.hasData) {
                EXPECT_EQ(QJsonValue(*e.dataObject()), QJsonDocument::fromJson(c.reply.body).object());
            }
        }
    }
    setApiTextSource({});
}

TEST(BizRequest, MalformedJsonSuccessIsAClearFailure)
{
    LoopbackHttp server{LoopbackHttp::Https};
    BizApi api({}, {});
    // A good status does not excuse a broken body: it must throw rather than pass as null or as
    // text.
    server.reply({200, "application/json", "{not json"});
    EXPECT_THROW(call(api, "GET", "/x"), ReplyShapeError);
}

TEST(BizRequest, InformationalStatusIsNotASuccess)
{
    LoopbackHttp server{LoopbackHttp::Https};
    BizApi api({}, {});
    // 199 lies just below the success range, so even a well-formed JSON object must end in an
    // exception.
    server.reply({199, "application/json", R"({"error":"early"})"});
    try {
        call(api, "GET", "/x");
        ADD_FAILURE() << "199 must not succeed";
    } catch (const BizException& e) {
        EXPECT_EQ(e.status(), 199);
    }
}

TEST(BizRequest, HeadersUrlAndBody)
{
    LoopbackHttp server{LoopbackHttp::Https};
    QString token = "im-token";
    // The token source holds a reference and is asked again for each request, so clearing the
    // variable below takes effect without a new client.
    BizApi api([&token] { return token; }, [] { return QStringLiteral("chat"); });

    const QJsonValue body = QJsonObject{{"k", "v"}};
    // The path is already encoded and must arrive unchanged behind "/biz": "%20" is neither
    // decoded nor encoded a second time, and the query stays.
    call(api, "POST", "/things/a%20b?q=1", true, &body);
    const auto& sent = server.requests().last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/biz/things/a%20b?q=1");
    EXPECT_EQ(sent.header("Authorization"), "Bearer im-token");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(), body.toObject());

    token.clear();
    call(api, "GET", "/x");
    // An empty token still sends the header, with nothing after "Bearer ". Passing false for auth
    // is what leaves it out.
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer ");
    EXPECT_TRUE(server.requests().last().body.isEmpty());

    call(api, "GET", "/x", false);
    EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));

    // Header names are compared without regard to case, so the lower-case "authorization" replaces
    // the token header.
    const HeaderList extra{{"authorization", "Other"}, {"X-Kesh-Device", "dev-1"}};
    call(api, "DELETE", "/x", true, nullptr, &extra);
    EXPECT_EQ(server.requests().last().method, "DELETE");
    EXPECT_EQ(server.requests().last().header("Authorization"), "Other");
    EXPECT_EQ(server.requests().last().header("X-Kesh-Device"), "dev-1");

    // An array is as valid a body as an object.
    const QJsonValue list = QJsonArray{1, "two"};
    call(api, "PUT", "/x", true, &list);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).array(), list.toArray());
}

TEST(BizValues, Encodings)
{
    // Path encoding works on one segment, so a slash inside it becomes %2F and cannot split the
    // path. An existing percent sign is encoded too, which means encoding twice changes the text.
    EXPECT_EQ(encPath("a b/c?d#e%f"), "a%20b%2Fc%3Fd%23e%25f");
    EXPECT_EQ(encPath("-_.!~*'()Az9"), "-_.!~*'()Az9");
    EXPECT_EQ(encPath(QString::fromUtf8("é")), "%C3%A9");
    // In a query a space becomes "+", so a real plus must become %2B to be told apart. Marks such
    // as "!" and "(" are encoded here, though the path form keeps them.
    EXPECT_EQ(encQuery("a b&c=d+e"), "a+b%26c%3Dd%2Be");
    EXPECT_EQ(encQuery("-._~!*'()"), "-._~%21%2A%27%28%29");
    EXPECT_EQ(pageQuery(20), "?limit=20");
    // An empty cursor means the first page and adds no "before" member.
    EXPECT_EQ(pageQuery(20, ""), "?limit=20");
    EXPECT_EQ(pageQuery(5, "2024-01-01T00:00:00+08:00"), "?limit=5&before=2024-01-01T00%3A00%3A00%2B08%3A00");
    // Unlike pageQuery, this gives no leading "?", so the caller has to join it to the path.
    EXPECT_EQ(cursorQuery(""), "");
    EXPECT_EQ(cursorQuery("a b"), "before=a+b");
}

TEST(BizValues, ReplyKinds)
{
    // The two readers differ on null: this one takes it as an empty object, while replyObject
    // throws. An empty text is refused by this one as well.
    EXPECT_EQ(replyObjectOrEmpty(QJsonValue(QJsonValue::Null)), QJsonObject{});
    EXPECT_THROW(replyObjectOrEmpty(QString("")), ReplyShapeError);
    EXPECT_THROW(replyObject(QJsonValue(QJsonValue::Null)), ReplyShapeError);
    EXPECT_THROW(replyObject(QJsonArray{}), ReplyShapeError);
    EXPECT_EQ(replyMember(QJsonObject{{"a", 1}}, "a"), QJsonValue(1));
    // The third argument stands in for a missing member; a reply that is not an object throws
    // instead of giving it.
    EXPECT_EQ(replyMember(QJsonObject{}, "a", 7), QJsonValue(7));
    EXPECT_THROW(replyMember(QString("x"), "a"), ReplyShapeError);
}

TEST(BizValues, Readers)
{
    EXPECT_EQ(kesh::json::textForm(QJsonValue()), "");
    EXPECT_EQ(kesh::json::textForm(QJsonValue(QJsonValue::Null)), "");
    // Whole numbers are written without a decimal part.
    EXPECT_EQ(kesh::json::textForm(12), "12");
    EXPECT_EQ(kesh::json::textForm(1.5), "1.5");
    EXPECT_EQ(kesh::json::textForm(true), "true");
    EXPECT_EQ(kesh::json::textForm("t"), "t");
    // textOnly does not convert: a number gives an empty text where textForm gives its digits.
    EXPECT_EQ(kesh::json::textOnly(12), "");
    EXPECT_TRUE(kesh::json::isTrue(true));
    // Just the JSON value true counts, not the text "true" or the number 1.
    EXPECT_FALSE(kesh::json::isTrue("true"));
    EXPECT_FALSE(kesh::json::isTrue(1));
    // A member of the wrong kind read for a reply is a shape failure of a good status.
    try {
        // The strict reader reports the wrong kind, and shapeChecked turns that into a
        // ReplyShapeError with status 200 that names the member.
        shapeChecked([] { return kesh::json::strictWhole(QJsonObject{{"n", "3"}}, "n"); });
        ADD_FAILURE() << "a text was read as a number";
    } catch (const ReplyShapeError& e) {
        EXPECT_EQ(e.status(), 200);
        EXPECT_TRUE(e.message().contains("\"n\" is not a number")) << e.message().toStdString();
    }
    // The fraction is cut towards zero, giving -3 and not -4.
    EXPECT_EQ(shapeChecked([] { return kesh::json::strictWhole(QJsonValue(-3.9)); }), -3);
    // Other exceptions pass through shapeChecked with their type unchanged.
    EXPECT_THROW(shapeChecked([]() -> int { throw std::invalid_argument("other"); }), std::invalid_argument);
    struct Rec {
        QString id;
        static Rec fromJson(const QJsonObject& o) { return {kesh::json::textForm(o.value("id"))}; }
    };
    // Elements that are not objects are skipped, so 5 and "x" vanish and the two records keep
    // their order. The numeric id 1 becomes "1" through textForm.
    const auto list = kesh::json::listOf<Rec>(QJsonArray{QJsonObject{{"id", 1}}, 5, "x", QJsonObject{{"id", "b"}}});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "1");
    EXPECT_EQ(list[1].id, "b");
    EXPECT_TRUE(kesh::json::listOf<Rec>(QJsonValue()).isEmpty());
}

TEST(BizExceptions, PinLimitText)
{
    setApiTextSource([](const QString& key, const TextParams& p) { return key + ":" + p.value("n"); });
    // The limit is both kept as a number and put into the text as "n".
    const PinLimitException e(5);
    EXPECT_EQ(e.max(), 5);
    EXPECT_EQ(QString::fromStdString(e.what()), "chat.pin.tooMany:5");
    setApiTextSource({});
}
