/*
 * Runs a table of client calls against one loopback server and compares each call's outcome and
 * its recorded request with the expected texts.
 */
#include "tests/api/endpoint_table.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

namespace kesh::test {

void runEndpointCases(const QList<EndpointCase>& cases)
{
    LoopbackHttp server{LoopbackHttp::Https};
    // The two tokens differ, so a header check shows which one a call used.
    kesh::api::BizApi api([] { return QStringLiteral("im-tok"); }, [] { return QStringLiteral("chat-tok"); });
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        server.reply(c.reply);
        // Requests pile up over all cases, so the count is compared with its value before the
        // call.
        const qsizetype before = server.requests().size();
        QString result;
        // Failures become texts as well, so a row can expect "BizException 404" like a normal
        // result. Clauses are tried in order, which lets a shape failure keep its own name.
        try {
            result = kesh::test::await(c.call(api));
        } catch (const kesh::api::ReplyShapeError&) {
            result = QStringLiteral("ReplyShapeError");
        } catch (const kesh::api::BizException& e) {
            result = QStringLiteral("BizException %1").arg(e.status());
        } catch (const kesh::api::PinLimitException& e) {
            result = QStringLiteral("PinLimitException %1").arg(e.max());
        }
        EXPECT_EQ(result.toStdString(), c.expected.toStdString());
        // Ends the whole run on a mismatch, because the checks below would otherwise look at
        // another call's request.
        ASSERT_EQ(server.requests().size(), before + 1) << "exactly one request";
        const SeenRequest& seen = server.requests().last();
        EXPECT_EQ((seen.method + ' ' + seen.target).toStdString(), c.requestLine.toStdString());
        if (c.body) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(seen.body, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << seen.body.toStdString();
            // Both sides go through the same dump, so spacing in the sent body does not matter.
            const QJsonValue sent = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
            EXPECT_EQ(dump(sent).toStdString(), dump(*c.body).toStdString());
        } else {
            EXPECT_TRUE(seen.body.isEmpty()) << seen.body.toStdString();
        }
        // A header listed without a value must be absent from the request.
        for (const auto& [name, value] : c.headers) {
            if (value)
                EXPECT_EQ(seen.header(name).toStdString(), value->toStdString()) << name.toStdString();
            else
                EXPECT_FALSE(seen.hasHeader(name)) << name.toStdString();
        }
    }
}

} // namespace kesh::test
