/*
 * Feeds small JSON texts to the readers of json_strict.h and json_values.h and compares what comes
 * back. The first test is a table: strictCaseObject wraps a row's text as member "m", the row's
 * reader lambda turns it into a string, and strictOutcome maps a JsonTypeError to "throws", so
 * values and failures share one expected column. The tests for exact numbers and member lookup
 * pass raw bytes instead of a parsed object. The rest check error wording, times and the
 * whole-number test that answers without throwing.
 */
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
    // Readers return text, so that numbers, objects and times can all be compared against the same
    // expected column.
    std::function<QString(const QJsonObject&)> read;
    QByteArray member; // JSON text of "m"; empty for a missing member
    QString expected;
};

// An empty member gives an object without "m", which keeps a missing member apart from one written
// as null. The check on the document guards the table itself: a mistyped member would otherwise
// parse to an empty object and be read as a missing one.
QJsonObject strictCaseObject(const QByteArray& member)
{
    if (member.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson("{\"m\":" + member + "}");
    EXPECT_TRUE(doc.isObject()) << member.toStdString();
    return doc.object();
}

// Only JsonTypeError turns into "throws". Another exception type escapes and fails the test, so a
// reader that throws the wrong type cannot match a row.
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
// The compact form gives an object one fixed text, so a missing or null member shows up as {}.
const auto kObject = [](const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(kesh::json::strictObject(o.value("m"), "m")).toJson(QJsonDocument::Compact));
};
// A value that is no time gives an empty optional, not an exception, so the time rows expect
// "none" where other kinds expect "throws". Printing in UTC keeps the expected text the same in
// whatever zone the test runs.
const auto kTime = [](const QJsonObject& o) {
    const auto t = kesh::json::time(o.value("m"));
    return t ? t->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
};

} // namespace

TEST(StrictJson, ReadersByKind)
{
    // Truncation is told from flooring by -3.9, which must give -3 and not -4. The largest signed
    // 64-bit value is 9223372036854775807, so 9e18 still fits while 1e19 must be refused instead
    // of wrapping or being clamped.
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
        // Plain std::string lets a failed comparison print both sides as readable text.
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
        // No member name is passed here, so the message opens with "expected a" where the one
        // above quotes the name.
        kesh::json::strictText(QJsonValue(QJsonArray{}));
        FAIL() << "an array was read as text";
    } catch (const kesh::JsonTypeError& e) {
        EXPECT_STREQ(e.what(), "expected a text, got array");
    }
}

// Whole numbers read from the member's own text, never through a double.
TEST(StrictJson, ExactWholeReadsTheNumbersOwnText)
{
    using kesh::json::Fraction;
    // The two modes differ only where a fraction is left once the exponent is applied: 1500e-2 is
    // 15 and passes both, 15e-1 is 1.5 and is refused or cut to 1. A double cannot hold 2^53 + 1
    // and would give 9007199254740992, so the first rows fail if the digits ever pass through one.
    // 922337203685477580.7e1 lands exactly on the 64-bit maximum.
    const struct {
        const char* member; // JSON text of "m"; empty for a missing member
        const char* refusing;
        const char* truncating;
    } cases[] = {
        {"9007199254740993", "9007199254740993", "9007199254740993"}, // 2^53 + 1
        {"-9007199254740993", "-9007199254740993", "-9007199254740993"},
        {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "throws", "throws"},
        {"-9223372036854775809", "throws", "throws"},
        {"123456789012345678901234567890", "throws", "throws"},
        {"9007199254740993.0", "9007199254740993", "9007199254740993"},
        {"-0", "0", "0"},
        {"0.000", "0", "0"},
        {"1e3", "1000", "1000"},
        {"1E+3", "1000", "1000"},
        {"1500e-2", "15", "15"},
        {"922337203685477580.7e1", "9223372036854775807", "9223372036854775807"},
        {"1e19", "throws", "throws"},
        {"1.5", "throws", "1"},
        {"-1.5", "throws", "-1"},
        {"15e-1", "throws", "1"},
        {"-0.5", "throws", "0"},
        {"\"12\"", "throws", "throws"},
        {"true", "throws", "throws"},
        {"[1]", "throws", "throws"},
        {"{\"m\":1}", "throws", "throws"},
        {"null", "0", "0"},
        {"", "0", "0"},
    };
    // The return type is spelled out because the two returns have different types, std::string and
    // const char*, which a lambda cannot deduce.
    const auto outcome = [](const QByteArray& object, Fraction fraction) -> std::string {
        try {
            return std::to_string(kesh::json::exactWholeMember(object, QLatin1String("m"), fraction));
        } catch (const kesh::JsonTypeError&) {
            return "throws";
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        // An empty string starts with its terminating zero, so *c.member is false and the object
        // has no "m". The blanks on both sides of the value must be skipped by the reader.
        const QByteArray object = *c.member ? "{\"m\": " + QByteArray(c.member) + " }" : QByteArray("{}");
        EXPECT_EQ(outcome(object, Fraction::Refuse), c.refusing);
        EXPECT_EQ(outcome(object, Fraction::Truncate), c.truncating);
    }
    // Exponents beyond any double (the document parser refuses them) read exactly.
    EXPECT_THROW(kesh::json::exactWhole("1e999999999999999999999"), kesh::JsonTypeError);
    // The value is tiny but not zero, so it counts as having a fraction: refused by default, cut
    // to 0 when truncating. The exponent has 21 digits and would itself overflow a 64-bit integer.
    EXPECT_THROW(kesh::json::exactWhole("1e-999999999999999999999"), kesh::JsonTypeError);
    EXPECT_EQ(kesh::json::exactWhole("1e-999999999999999999999", nullptr, Fraction::Truncate), 0);
    // Literals that are no JSON numbers are refused as such.
    for (const char* text : {"01", "1.", ".5", "+1", "1e", "0x10", "1 2", "twelve"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(kesh::json::exactWhole(QByteArrayView(text, qstrlen(text))), kesh::JsonTypeError);
    }
    try {
        kesh::json::exactWholeMember(R"({"id":"12"})", QLatin1String("id"));
        FAIL() << "a text id was read";
    } catch (const kesh::JsonTypeError& e) {
        // The wording matches that of strictWhole, although this reader works from the raw text.
        EXPECT_STREQ(e.what(), "\"id\" is not a number, got text");
    }
}

TEST(StrictJson, MemberTextIsTheTopLevelMemberAsWritten)
{
    // The text holds decoys: an "id" inside a nested object, another inside an array, and a string
    // with braces and an escaped quote. A search that took the first "id", or counted braces
    // inside strings, would return the wrong piece.
    const QByteArray nested = R"({"a":{"id":1,"s":"}{\""},"l":[{"id":2}],"id" : 3.50 ,"z":null})";
    // The trailing zero of 3.50 survives, while the blanks around the value are dropped.
    EXPECT_EQ(kesh::json::memberText(nested, QLatin1String("id")), QByteArray("3.50"));
    EXPECT_EQ(kesh::json::memberText(nested, QLatin1String("a")), QByteArray(R"({"id":1,"s":"}{\""})"));
    EXPECT_EQ(kesh::json::memberText(nested, QLatin1String("l")), QByteArray(R"([{"id":2}])"));
    EXPECT_EQ(kesh::json::memberText(nested, QLatin1String("z")), QByteArray("null"));
    // "s" exists only inside "a", so at the top level it counts as missing.
    EXPECT_EQ(kesh::json::memberText(nested, QLatin1String("s")), std::nullopt);
    // An escaped key matches; a repeated key reads as its last value, as the parser does.
    EXPECT_EQ(kesh::json::memberText(R"({"\u0069d":"x\"y"})", QLatin1String("id")), QByteArray(R"("x\"y")"));
    EXPECT_EQ(kesh::json::memberText(R"({"id":1,"id":2})", QLatin1String("id")), QByteArray("2"));
    // Text that is not one complete object gives nullopt and does not throw. The last entry does
    // hold an "id", but its closing brace is missing.
    for (const char* text : {"", "not json", "[1]", "12", R"({"id":1)"})
        EXPECT_EQ(kesh::json::memberText(text, QLatin1String("id")), std::nullopt) << text;
}

TEST(StrictJson, TimesReadInLocalTime)
{
    const auto zoned = kesh::json::time(QJsonValue("2025-03-01T10:00:00+02:00"));
    ASSERT_TRUE(zoned.has_value());
    // QDateTime equality compares instants and ignores the time spec, so the conversion to local
    // time needs this check of its own.
    EXPECT_EQ(zoned->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(*zoned, QDateTime(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc()));
    // A time without a zone is a local wall-clock time.
    const auto plain = kesh::json::time(QJsonValue("2025-03-01T10:00:00"));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::LocalTime));
    // Where time gives no value, timeOrEpoch falls back to millisecond 0.
    EXPECT_EQ(kesh::json::timeOrEpoch(QJsonValue("soon")).toMSecsSinceEpoch(), 0);
    EXPECT_EQ(kesh::json::timeOrEpoch(QJsonValue("2025-03-01T10:00:00Z")), QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()));
}

// isWhole answers with a flag for every kind of value. Unlike strictWhole, which reads null as 0
// and cuts 1.5 to 1, it says no to both, and also to numbers outside the 64-bit range.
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
