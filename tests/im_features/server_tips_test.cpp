#include "tests/devserver/http_client.h"
#include "tests/support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace kesh::test {
namespace {

// Clients may send their own burn tips but never the tips the server writes.
TEST(ServerTips, ClientSentBurnAndPinTipsAreRefused)
{
    DevServerFixture fixture;
    ASSERT_TRUE(fixture.ok());
    HttpClient http{fixture.caCertPath()};
    fixture.server().createUser("amy", "AMY");
    fixture.server().createUser("ben", "BEN");
    const QString token = fixture.server().issueToken("amy", devserver::TokenKind::Im);

    struct Case {
        const char* data;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"type":"kesh.burn","seconds":5})", false},
        {R"({"type":"kesh.pin","id":"x"})", false},
        {R"({"type":"kesh.burn.keep","id":"x","keep":true})", true},
        {R"({"type":"kesh.burn.shot"})", true},
        {R"({"type":"kesh.pinned","note":"kesh.pin"})", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QJsonObject message{{"clientMsgID", QStringLiteral("c%1").arg(++n)}, {"contentType", 110}, {"sessionType", 1},
                                  {"recvID", "ben"}, {"customElem", QJsonObject{{"data", QString::fromUtf8(c.data)}}}};
        const HttpAnswer sent = http.im(fixture.httpsBase(), "msg/send_msg", {{"message", message}}, token);
        EXPECT_EQ(sent.json().value("errCode").toInt() == 0, c.accepted) << c.data;
    }
}

} // namespace
} // namespace kesh::test
