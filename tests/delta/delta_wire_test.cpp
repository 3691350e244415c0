/*
 * Checks how deltas are read from JSON values of varying shape and quality. Each case feeds one
 * value to deltaFromWire() and compares the resulting operations as compact JSON, so a bad part
 * shows as a missing operation and a hopeless input as an empty list.
 */
#include "src/delta/delta_wire.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using kesh::delta::Delta;
using kesh::delta::deltaFromWire;

namespace {

// Anything but an array comes back as an object, and text that fails to parse as an empty one.
QJsonValue parsed(const char* json)
{
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(json));
    return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
}

QString wireText(const Delta& d)
{
    return QString::fromUtf8(QJsonDocument(d.toJsonOps()).toJson(QJsonDocument::Compact));
}

// A bad operation is skipped without losing its neighbours, while bad attributes cost only the
// attributes. Counts must be numbers: "3" is refused, and 2.9 is cut to 2.
TEST(DeltaFromWire, ReadsEveryForm)
{
    struct Case {
        const char* name;
        QJsonValue in;
        const char* want;
    };
    const Case cases[] = {
        {"object", parsed(R"({"ops":[{"insert":"a"},{"insert":"b"}]})"), R"([{"insert":"ab"}])"},
        {"list", parsed(R"([{"retain":2},{"delete":1}])"), R"([{"retain":2},{"delete":1}])"},
        {"text of object", QJsonValue(QStringLiteral(R"({"ops":[{"insert":"x\n"}]})")), R"([{"insert":"x\n"}])"},
        {"text of list", QJsonValue(QStringLiteral(R"([{"insert":{"image":"p"}}])")), R"([{"insert":{"image":"p"}}])"},
        {"non-objects skipped", parsed(R"([1,"a",null,{"insert":"k"},[]])"), R"([{"insert":"k"}])"},
        {"bad operations skipped",
         parsed(R"([{"insert":5},{"insert":""},{"retain":0},{"retain":-2},{"retain":"3"},{"delete":1e300},{},{"insert":"ok"}])"),
         R"([{"insert":"ok"}])"},
        {"attributes kept", parsed(R"([{"insert":"a","attributes":{"bold":true}},{"retain":1,"attributes":7}])"),
         R"([{"attributes":{"bold":true},"insert":"a"},{"retain":1}])"},
        {"fractional counts truncated", parsed(R"([{"retain":2.9}])"), R"([{"retain":2}])"},
        {"not JSON", QJsonValue(QStringLiteral("{nope")), "[]"},
        {"number", QJsonValue(3), "[]"},
        {"object without ops", parsed(R"({"op":[]})"), "[]"},
        {"text of a number", QJsonValue(QStringLiteral("12")), "[]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wireText(deltaFromWire(c.in)), QString::fromUtf8(c.want)) << c.name;
}

} // namespace
