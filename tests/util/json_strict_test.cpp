#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include "src/util/json_strict.h"
#include "src/util/json_values.h"

#include <functional>
#include <limits>

namespace {

// One member of {"m": ...} read by one strict reader, and the text form of the
// result, or "throws".
struct StrictCase {
    const char* name;
    std::function<QString(const QJsonObject&)> read;
    QByteArray member; // JSON text of "m"; empty for a missing member
    QString expected;
};

QJsonObject strictCaseObject(const QByteArray& member)
{
    if (member.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson("{\"m\":" + member + "}");
    EXPECT_TRUE(doc.isObject()) << member.toStdString();
    return doc.object();
}

QString strictOutcome(const StrictCase& c)
{
    try {
        return c.read(strictCaseObject(c.member));
    } catch (const kesh::JsonTypeError&) {
        return QStringLiteral("throws");
    }
}

const auto kWhole = [](const QJsonObject& o) { return QString::number(kesh::json::strictWhole(o, "m")); };
const auto kText = [](const QJsonObject& o) { return kesh::json::strictText(o, "m"); };
const auto kRequired = [](const QJsonObject& o) { return kesh::json::requiredText(o, "m"); };
const auto kObject = [](const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(kesh::json::strictObject(o.value("m"), "m")).toJson(QJsonDocument::Compact));
};
const auto kTime = [](const QJsonObject& o) {
    const auto t = kesh::json::time(o.value("m"));
    return t ? t->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
};

} // namespace

TEST(StrictJson, ReadersByKind)
{
    const QList<StrictCase> cases = {
        {"whole truncates toward zero", kWhole, "3.9", "3"},
        {"negative whole truncates toward zero", kWhole, "-3.9", "-3"},
        {"missing whole is 0", kWhole, "", "0"},
        {"null whole is 0", kWhole, "null", "0"},
        {"whole near the 64-bit limit", kWhole, "9e18", "9000000000000000000"},
        {"whole beyond the 64-bit range", kWhole, "1e19", "throws"},
        {"whole below the 64-bit range", kWhole, "-1e300", "throws"},
        {"whole as text", kWhole, "\"3\"", "throws"},
        {"whole as flag", kWhole, "true", "throws"},
        {"whole as array", kWhole, "[1]", "throws"},
        {"text", kText, "\"a b\"", "a b"},
        {"empty text", kText, "\"\"", ""},
        {"missing text is empty", kText, "", ""},
        {"null text is empty", kText, "null", ""},
        {"text as number", kText, "5", "throws"},
        {"text as object", kText, "{}", "throws"},
        {"required text", kRequired, "\"id\"", "id"},
        {"required text may be empty", kRequired, "\"\"", ""},
        {"required text missing", kRequired, "", "throws"},
        {"required text null", kRequired, "null", "throws"},
        {"required text as number", kRequired, "7", "throws"},
        {"object", kObject, R"({"a":1})", R"({"a":1})"},
        {"missing object is empty", kObject, "", "{}"},
        {"null object is empty", kObject, "null", "{}"},
        {"object as array", kObject, "[]", "throws"},
        {"object as text", kObject, "\"{}\"", "throws"},
        {"time in UTC", kTime, "\"2024-03-01T10:00:00Z\"", "2024-03-01T10:00:00.000Z"},
        {"time with milliseconds", kTime, "\"2024-03-01T10:00:00.250Z\"", "2024-03-01T10:00:00.250Z"},
        {"time with an offset", kTime, "\"2025-03-01T10:00:00+02:00\"", "2025-03-01T08:00:00.000Z"},
        {"unparsable time", kTime, "\"yesterday\"", "none"},
        {"missing time", kTime, "", "none"},
        {"time as number", kTime, "2024", "none"},
        {"time as number of milliseconds", kTime, "1709287200000", "none"},
    };
    for (const StrictCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strictOutcome(c).toStdString(), c.expected.toStdString());
    }
}

TEST(StrictJson, FailuresNameTheMemberAndItsKind)
{
    try {
        kesh::json::strictWhole(QJsonObject{{"count", "3"}}, "count");
        FAIL() << "a text count was read";
    } catch (const kesh::JsonTypeError& e) {
        EXPECT_STREQ(e.what(), "\"count\" is not a number, got text");
    }
    try {
        kesh::json::strictText(QJsonValue(QJsonArray{}));
        FAIL() << "an array was read as text";
    } catch (const kesh::JsonTypeError& e) {
        EXPECT_STREQ(e.what(), "expected a text, got array");
    }
}

TEST(StrictJson, TimesReadInLocalTime)
{
    const auto zoned = kesh::json::time(QJsonValue("2025-03-01T10:00:00+02:00"));
    ASSERT_TRUE(zoned.has_value());
    EXPECT_EQ(zoned->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(*zoned, QDateTime(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc()));
    // A time without a zone is a local wall-clock time.
    const auto plain = kesh::json::time(QJsonValue("2025-03-01T10:00:00"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::LocalTime));
    EXPECT_EQ(kesh::json::timeOrEpoch(QJsonValue("soon")).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(kesh::json::timeOrEpoch(QJsonValue("2025-03-01T10:00:00Z")), QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()));
}

TEST(LenientJson, WholeNumbersWithinRange)
{
    const struct {
        QJsonValue value;
        bool whole;
    } cases[] = {
        {QJsonValue(12), true},         {QJsonValue(-9e18), true},  {QJsonValue(0.0), true},
        {QJsonValue(1.5), false},       {QJsonValue(1e19), false},  {QJsonValue(-1e300), false},
        {QJsonValue("12"), false},      {QJsonValue(true), false},  {QJsonValue(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kesh::json::isWhole(c.value), c.whole) << kesh::json::textForm(c.value).toStdString();
}
