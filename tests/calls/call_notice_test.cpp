// Reading "kesh.call" notices in the forms they arrive in.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "src/calls/call_event.h"

namespace kesh::calls {
namespace {

// Each case feeds one payload to the parser. A missing callID in the table means the payload must
// be refused, and its kind is then not compared.
TEST(CallNotice, ReadsEveryFormAndRefusesTheRest)
{
    const QString ring = R"({"key":"kesh.call","data":{"kind":"ring","callID":"c1","from":"amy","media":"video","for":"ben"}})";
    // Here data is itself JSON text, the id is a number and the reason is null. The id must come
    // out as "7" and the reason as an empty string.
    const QString dataAsText = R"({"key":"kesh.call","data":"{\"kind\":\"ended\",\"callID\":7,\"reason\":null}"})";
    // The wrapper holds the notice as text, not as an object; the case with an object inside must
    // be refused.
    const QString detail = QString::fromUtf8(QJsonDocument(QJsonObject{{"detail", ring}}).toJson(QJsonDocument::Compact));
    // For the twice encoded case the notice is put in a one-element array, and the two brackets
    // are cut off. What is left is a JSON string literal with the notice inside.
    const struct {
        const char* name;
        QJsonValue payload;
        std::optional<QString> callID;
        QString kind;
    } cases[] = {
        {"object text", ring, "c1", "ring"},
        {"data as text, a number id", dataAsText, "7", "ended"},
        {"the notice twice encoded", QJsonValue(QString::fromUtf8(QJsonDocument(QJsonArray{ring}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)), "c1", "ring"},
        {"wrapped in detail", detail, "c1", "ring"},
        {"detail as an object is not unwrapped",
         QJsonObject{{"detail", QJsonDocument::fromJson(ring.toUtf8()).object()}}, std::nullopt, ""},
        {"group call", R"({"key":"kesh.gcall","data":{"callID":"g"}})", std::nullopt, ""},
        {"empty call", R"({"key":"kesh.call","data":{"callID":""}})", std::nullopt, ""},
        {"no data", R"({"key":"kesh.call"})", std::nullopt, ""},
        {"not json", "kesh.call", std::nullopt, ""},
        {"a number", QJsonValue(5), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto event = parseCallNotice(c.payload);
        EXPECT_EQ(event ? std::optional<QString>(event->callID) : std::nullopt, c.callID) << c.name;
        if (event) {
            EXPECT_EQ(event->kind, c.kind) << c.name;
        }
    }
    const CallEvent e = *parseCallNotice(ring);
    // The fields are given by position, so a change in their order in CallEvent has to be repeated
    // here.
    EXPECT_EQ(e, (CallEvent{"ring", "c1", "amy", "video", "", "", "", "", "ben"}));
    EXPECT_EQ(parseCallNotice(dataAsText)->reason, QString());
}

} // namespace
} // namespace kesh::calls
