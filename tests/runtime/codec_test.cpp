/*
 * Checks the wire codec from both sides: values are encoded and decoded again and must come back
 * equal, while hand-made bytes must be refused with CodecError. The message codec carries single
 * values, and the method codec builds calls and reply envelopes on top of it. nested() supplies
 * the value that the round trip, the order test and the truncation test share.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "kesh/runtime/codec.h"

#include <cmath>
#include <limits>

using namespace kesh::rt;

namespace {

// Keys are deliberately out of alphabetical order, so a decoder that sorted them would be noticed.
Value nested()
{
    ValueMap inner{{"z", 1}, {"a", ValueList{Value(), true, 2.5}}};
    // The length 2 is needed because the first byte is zero: taken as a C string, the literal
    // would end there and give an empty array.
    return ValueMap{{"zeta", inner}, {"alpha", ValueList{}}, {"mid", ValueMap{}}, {"bytes", QByteArray("\x00\xff", 2)}};
}

struct RoundTrip {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    Value value;
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesWhatItEncodes)
{
    const Value& v = GetParam().value;
    EXPECT_EQ(StandardMessageCodec::decode(StandardMessageCodec::encode(v)), v);
}

// The integers sit on both sides of the 32-bit limits: 2147483647 still fits and 2147483648 does
// not. The cast comes before the + 1 so that the sum is done in 64 bits and can't overflow an int.
// The 300 bytes and the 70000 characters have lengths that don't fit in one and in two bytes.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, CodecRoundTrip,
    ::testing::Values(
        RoundTrip{"null", Value()}, RoundTrip{"true", true}, RoundTrip{"false", false}, RoundTrip{"zero", 0},
        RoundTrip{"int32max", qint64(INT32_MAX)}, RoundTrip{"int32min", qint64(INT32_MIN)},
        RoundTrip{"above32", qint64(INT32_MAX) + 1}, RoundTrip{"below32", qint64(INT32_MIN) - 1},
        RoundTrip{"int64max", std::numeric_limits<qint64>::max()},
        RoundTrip{"int64min", std::numeric_limits<qint64>::min()}, RoundTrip{"double", 3.25},
        RoundTrip{"negzero", -0.0}, RoundTrip{"inf", std::numeric_limits<double>::infinity()},
        RoundTrip{"emptyText", QString()}, RoundTrip{"nonAscii", QStringLiteral("你好, ümlaut 😀")},
        RoundTrip{"longText", QString(70000, QLatin1Char('x'))}, RoundTrip{"emptyBytes", QByteArray()},
        RoundTrip{"bytes", QByteArray(300, '\x7f')}, RoundTrip{"emptyList", ValueList{}},
        RoundTrip{"emptyMap", ValueMap{}}, RoundTrip{"nested", nested()},
        RoundTrip{"doubleInList", ValueList{1, 2.0, QStringLiteral("x"), 3.5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Codec, IntegersTravelAtTheirSize)
{
    // One byte for the kind and four for the number; one step above the 32-bit range takes eight,
    // so 9 in all.
    EXPECT_EQ(StandardMessageCodec::encode(qint64(INT32_MAX)).size(), 5);
    EXPECT_EQ(StandardMessageCodec::encode(qint64(INT32_MAX) + 1).size(), 9);
    EXPECT_EQ(StandardMessageCodec::encode(qint64(INT32_MIN)).size(), 5);
}

TEST(Codec, NaNSurvives)
{
    // NaN is not equal to itself, so it can't go through the equality check of the round trip
    // table.
    const Value v = StandardMessageCodec::decode(StandardMessageCodec::encode(std::nan("")));
    ASSERT_TRUE(v.isDouble());
    EXPECT_TRUE(std::isnan(v.toDouble()));
}

TEST(Codec, MapsKeepInsertionOrder)
{
    const Value decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(nested()));
    QStringList keys;
    for (const auto& [k, v] : decoded.toMap())
        keys << k;
    EXPECT_EQ(keys, (QStringList{"zeta", "alpha", "mid", "bytes"}));
    // JSON has no type for raw bytes, so the two bytes 0x00 and 0xff come out as the number list
    // [0,255].
    EXPECT_EQ(toJson(decoded),
              QByteArray(R"({"zeta":{"z":1,"a":[null,true,2.5]},"alpha":[],"mid":{},"bytes":[0,255]})"));
}

TEST(Codec, JsonEscapesText)
{
    EXPECT_EQ(toJson(QStringLiteral("a\"b\\c\nd\x01é")), QByteArray("\"a\\\"b\\\\c\\nd\\u0001\xc3\xa9\""));
    EXPECT_THROW(toJson(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(Codec, EveryTruncationIsAnError)
{
    const QByteArray whole = StandardMessageCodec::encode(nested());
    // Starts at 0, so empty input counts as an error too, and stops one short of the full size,
    // which would decode.
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_THROW(StandardMessageCodec::decode(whole.left(n)), CodecError) << "prefix " << n;
}

TEST(Codec, MalformedInputIsAnError)
{
    // Lengths are given because several inputs contain zero bytes. "abc" is a literal of its own
    // since a, b and c are hex digits and would otherwise be read as part of the \xff escape.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"unknown tag", QByteArray("\x63", 1)},
        {"trailing byte", QByteArray("\x00\x00", 2)},
        {"non-text map key", QByteArray("\x0d\x01\x03\x01\x00\x00\x00\x00", 8)},
        {"list longer than the message", QByteArray("\x0c\xff\xff\xff\xff\x7f", 6)},
        {"text longer than the message", QByteArray("\x07\xfe\xff\xff" "abc", 7)},
        {"map longer than the message", QByteArray("\x0d\xff\x00\x00\x00\x40", 6)},
    };
    for (const auto& c : cases)
        EXPECT_THROW(StandardMessageCodec::decode(c.bytes), CodecError) << c.name;
}

TEST(Codec, DeepNestingIsAnErrorNotACrash)
{
    // Each pair of bytes opens a list of one element, and the last byte is the innermost value.
    // The message is complete, so only its depth of 100000 can be the reason to refuse it.
    QByteArray lists;
    for (int i = 0; i < 100000; ++i)
        lists.append("\x0c\x01", 2);
    lists.append('\x00');
    EXPECT_THROW(StandardMessageCodec::decode(lists), CodecError);
}

TEST(MethodCodec, CallRoundTrip)
{
    const MethodCall call{QStringLiteral("getAllConversationList"), ValueMap{{"ManagerName", "conversationManager"}}};
    const MethodCall back = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(back.method, call.method);
    EXPECT_EQ(back.arguments, call.arguments);
    // A lone integer is a valid message but not a method call.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(StandardMessageCodec::encode(7)), CodecError);
}

TEST(MethodCodec, Envelopes)
{
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(ValueList{1, "a"})),
              Value(ValueList{1, "a"}));
    // The peer's own error arrives as a PlatformException with its three parts intact; an envelope
    // that can't be read is a CodecError instead, as the checks below expect.
    try {
        StandardMethodCodec::decodeEnvelope(
            StandardMethodCodec::encodeErrorEnvelope("10102", QStringLiteral("token expired"), ValueMap{{"k", 1}}));
        FAIL() << "an error envelope must throw";
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.code, "10102");
        EXPECT_EQ(e.message, "token expired");
        EXPECT_EQ(e.details, Value(ValueMap{{"k", 1}}));
    }
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(QByteArray()), CodecError);
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(QByteArray("\x02\x00", 2)), CodecError);
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(QByteArray("\x01\x03\x01\x00\x00\x00\x00\x00", 8)),
                 CodecError);
}

} // namespace
