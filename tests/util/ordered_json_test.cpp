/*
 * Compares the exact text written by the ordered JSON types, since member order is what sets them
 * apart from Qt's sorted objects. Some texts are also parsed back through Qt to show that the
 * values survive.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "src/util/ordered_json.h"

using kesh::OrderedJsonArray;
using kesh::OrderedJsonObject;

TEST(OrderedJson, WritesMembersInInsertionOrderAtEveryLevel)
{
    OrderedJsonObject inner{{"z", 1}, {"a", "x\"y"}};
    OrderedJsonObject o{{"type", "kesh.bot"}, {"data", inner}, {"b", OrderedJsonArray{true, QJsonValue(), 2.5}}};
    EXPECT_EQ(o.toJson(), R"({"type":"kesh.bot","data":{"z":1,"a":"x\"y"},"b":[true,null,2.5]})");
    // Plain objects inside keep Qt's sorted form; the text parses back to the same value.
    o.insert("plain", QJsonValue(QJsonObject{{"y", 1}, {"x", 2}}));
    // "y" was listed first but "x" is written first.
    EXPECT_TRUE(o.toJson().endsWith(R"("plain":{"x":2,"y":1}})"));
    EXPECT_EQ(QJsonDocument::fromJson(o.toJson()).object(), o.toObject());
}

TEST(OrderedJson, ReplacingAMemberKeepsItsPlace)
{
    OrderedJsonObject o{{"a", 1}, {"b", 2}};
    // insert returns the object, so calls can be chained.
    o.insert("a", 3).insert("c", 4);
    EXPECT_EQ(o.toJson(), R"({"a":3,"b":2,"c":4})");
    EXPECT_TRUE(o.contains("b"));
    EXPECT_FALSE(o.contains("d"));
    EXPECT_EQ(OrderedJsonObject().toJson(), "{}");
    EXPECT_EQ(OrderedJsonArray().toJson(), "[]");
}

TEST(OrderedJson, WritesLargeIntegersAndUnicodeLikeQt)
{
    OrderedJsonObject o{{"seq", qint64(9007199254740993)}, {"t", QStringLiteral("中文 😀\n")}};
    const QJsonObject back = QJsonDocument::fromJson(o.toJson()).object();
    EXPECT_EQ(back.value("t").toString(), QStringLiteral("中文 😀\n"));
    // 2^53 + 1 does not fit a double, so the expected number also goes through QJsonValue and the
    // two sides keep the same precision.
    EXPECT_EQ(back.value("seq").toInteger(), QJsonValue(qint64(9007199254740993)).toInteger());
}
