/*
 * Reads JSON from servers in two ways: from parsed values, checked for their kind, and from raw
 * JSON text, where whole numbers are rebuilt digit by digit. On the raw path, exactWholeMember
 * cuts out a member's text with memberText and hands it to exactWhole, which splits it into sign,
 * digits and power of ten before any arithmetic. A value of the wrong kind or range leaves as
 * JsonTypeError, while the time readers answer none or the epoch instead. No state is kept between
 * calls.
 */
#include "src/util/json_strict.h"

#include "src/util/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kesh::json {

const char* kindName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "flag";
    case QJsonValue::Double: return "number";
    case QJsonValue::String: return "text";
    case QJsonValue::Array: return "array";
    case QJsonValue::Object: return "object";
    // A missing member reads as Undefined, so failures report it as "nothing".
    case QJsonValue::Undefined: break;
    }
    return "nothing";
}

namespace {

[[noreturn]] void throwStrictKind(const QJsonValue& v, const char* name, const char* wanted)
{
    // With name "age" and a text value this gives: "age" is not a number, got text. Without a
    // name: expected a number, got text.
    std::string what = name ? std::string("\"") + name + "\" is not " + wanted : std::string("expected ") + wanted;
    throw JsonTypeError(what + ", got " + kindName(v));
}

// True for a value of the wanted kind, false when missing or null; another kind throws.
bool presentOfKind(const QJsonValue& v, QJsonValue::Type kind, const char* name, const char* wanted)
{
    // Tested before the kind, otherwise an absent member would throw instead of reading as empty.
    if (v.isNull() || v.isUndefined())
        return false;
    if (v.type() != kind)
        throwStrictKind(v, name, wanted);
    return true;
}

} // namespace

qint64 strictWhole(const QJsonValue& v, const char* name)
{
    if (!presentOfKind(v, QJsonValue::Double, name, "a number"))
        return 0;
    const double d = v.toDouble();
    // The bound lies a little under 2^63 (about 9.223e18), so the cast below is always defined;
    // infinities and NaN are refused here too.
    if (!std::isfinite(d) || std::abs(d) > 9.2e18)
        throw JsonTypeError(name ? std::string("\"") + name + "\" is out of range" : std::string("number out of range"));
    return qint64(std::trunc(d));
}

namespace {

// `what` starts with its verb, so it reads well after both a quoted member name and the bare word
// "number".
[[noreturn]] void throwExactWhole(const char* name, const char* what)
{
    throw JsonTypeError(name ? std::string("\"") + name + "\" " + what : std::string("number ") + what);
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The kind a value's text starts with, as kindName names it; "nothing" for
// text that is no JSON value.
const char* kindOfValueText(QByteArrayView t)
{
    // front() needs a non-empty text; exactWhole has already returned for empty and null ones. A
    // malformed number such as 01 ends up as "nothing".
    switch (t.front()) {
    case '"': return "text";
    case '{': return "object";
    case '[': return "array";
    default: return t == "true" || t == "false" ? "flag" : "nothing";
    }
}

// Reads a JSON number literal exactly: its digits (int and fraction part, in
// order) and the power of ten they are scaled by. False when t is no literal.
bool splitJsonNumber(QByteArrayView t, bool& negative, QByteArray& digits, qint64& exponent)
{
    // Digits are appended, so the caller passes an empty array. For 1.25e3 they become 125 with
    // two fraction digits and a written exponent of 3, which leaves exponent 1: 125 * 10 = 1250.
    qsizetype i = 0;
    negative = i < t.size() && t[i] == '-';
    if (negative)
        ++i;
    // JSON allows no leading zero before another digit: 0 and 0.5 pass, 01 does not.
    if (i >= t.size() || !isAsciiDigit(t[i]) || (t[i] == '0' && i + 1 < t.size() && isAsciiDigit(t[i + 1])))
        return false;
    while (i < t.size() && isAsciiDigit(t[i]))
        digits += t[i++];
    qint64 fractionDigits = 0;
    if (i < t.size() && t[i] == '.') {
        if (++i >= t.size() || !isAsciiDigit(t[i]))
            return false;
        for (; i < t.size() && isAsciiDigit(t[i]); ++i, ++fractionDigits)
            digits += t[i];
    }
    qint64 written = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool down = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            ++i;
        if (i >= t.size() || !isAsciiDigit(t[i]))
            return false;
        // Saturates far beyond any digit count a text can hold.
        for (; i < t.size() && isAsciiDigit(t[i]); ++i)
            written = std::min<qint64>(written * 10 + (t[i] - '0'), qint64(1) << 40);
        if (down)
            written = -written;
    }
    exponent = written - fractionDigits;
    // Leftover characters, as in 12x, mean the text is no number literal.
    return i == t.size();
}

// The end of the JSON value that starts at i in a valid JSON text.
qsizetype skipJsonValue(QByteArrayView t, qsizetype i)
{
    // Containers end when the depth returns to zero, texts at their closing quote, and literals at
    // the first comma, space or closing bracket. Brackets and commas inside a text don't count.
    int depth = 0;
    bool inText = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (inText) {
            if (c == '\\') {
                // Steps over the escaped character, so that \" does not end the text.
                ++i;
            } else if (c == '"') {
                inText = false;
                if (depth == 0)
                    return i + 1;
            }
        } else if (c == '"') {
            inText = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                return i; // the end of a literal at the close of its parent
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || isJsonSpace(c))) {
            return i;
        }
    }
    return i;
}

qsizetype skipJsonSpaces(QByteArrayView t, qsizetype i)
{
    while (i < t.size() && isJsonSpace(t[i]))
        ++i;
    return i;
}

bool jsonKeyIs(QByteArrayView keyText, QLatin1String key)
{
    // The key's text still has its quotes, which are cut off before the comparison.
    if (!keyText.contains('\\'))
        return keyText.sliced(1, keyText.size() - 2) == QByteArrayView(key.data(), key.size());
    const QJsonDocument unescaped = QJsonDocument::fromJson("[" + keyText.toByteArray() + "]");
    return unescaped.array().at(0).toString() == key;
}

} // namespace

qint64 exactWhole(QByteArrayView valueText, const char* name, Fraction fraction)
{
    const QByteArrayView t = valueText.trimmed();
    if (t.isEmpty() || t == "null")
        return 0;
    bool negative = false;
    QByteArray digits;
    qint64 exponent = 0;
    if (!splitJsonNumber(t, negative, digits, exponent))
        throwExactWhole(name, (std::string("is not a number, got ") + kindOfValueText(t)).c_str());
    // Leading and trailing zeros carry no value: 1200e-2 is 12.
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    qsizetype end = digits.size();
    // Each dropped zero raises the exponent by one, so the value stays the same.
    while (end > first && digits[end - 1] == '0') {
        --end;
        ++exponent;
    }
    // Only zeros: the result is 0 whatever the exponent, as in 0e99 or -0.0.
    if (end == first)
        return 0;
    // With trailing zeros gone, a negative exponent means a nonzero digit after the point: 1.50 is
    // 15 with exponent -1, while 1.0 has become 1 with exponent 0 and counts as whole.
    if (exponent < 0) {
        if (fraction == Fraction::Refuse)
            throwExactWhole(name, "is not a whole number");
        // Truncating toward zero drops the digits after the point.
        const qint64 kept = qint64(end - first) + exponent;
        // For 12345e-2, 5 - 2 = 3 digits are kept, giving 123. For 5e-3 the count is -2, so
        // nothing is left before the point.
        if (kept <= 0)
            return 0;
        end = first + qsizetype(kept);
        exponent = 0;
    }
    // Beyond 19 digits no value fits; up to 19 the magnitude fits in 64 unsigned bits.
    if (end - first + exponent > 19)
        throwExactWhole(name, "is out of range");
    quint64 magnitude = 0;
    for (qsizetype i = first; i < end; ++i)
        magnitude = magnitude * 10 + quint64(digits[i] - '0');
    // The digit limit above keeps this to 18 rounds at most, even for a huge written exponent.
    for (qint64 i = 0; i < exponent; ++i)
        magnitude *= 10;
    // The negative side reaches one further: -9223372036854775808 is accepted, the same number
    // without its sign is not.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        throwExactWhole(name, "is out of range");
    // Negated while unsigned, since 2^63 has no positive qint64 form.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

std::optional<QByteArray> memberText(QByteArrayView objectText, QLatin1String key)
{
    // Parsed just to prove the text valid and the key present; skipJsonValue relies on that. The
    // result is cut from the text itself, so digits stay as written.
    const QJsonDocument document = QJsonDocument::fromJson(objectText.toByteArray());
    if (!document.isObject() || !document.object().contains(key))
        return std::nullopt;
    // The text is valid JSON now: walk its top-level members.
    std::optional<QByteArray> found;
    qsizetype i = skipJsonSpaces(objectText, 0);
    if (i >= objectText.size() || objectText[i] != '{')
        return std::nullopt;
    i = skipJsonSpaces(objectText, i + 1);
    // Stops at the closing brace, which is no quote; an empty object never enters the loop.
    while (i < objectText.size() && objectText[i] == '"') {
        const qsizetype keyEnd = skipJsonValue(objectText, i);
        const QByteArrayView keyText = objectText.sliced(i, keyEnd - i);
        i = skipJsonSpaces(objectText, skipJsonSpaces(objectText, keyEnd) + 1); // past ':'
        const qsizetype valueEnd = skipJsonValue(objectText, i);
        // The walk goes on after a match, so a repeated key overwrites the earlier value.
        if (jsonKeyIs(keyText, key))
            found = objectText.sliced(i, valueEnd - i).toByteArray();
        i = skipJsonSpaces(objectText, valueEnd);
        if (i < objectText.size() && objectText[i] == ',')
            i = skipJsonSpaces(objectText, i + 1);
    }
    return found;
}

qint64 exactWholeMember(QByteArrayView objectText, QLatin1String key, Fraction fraction)
{
    const std::optional<QByteArray> text = memberText(objectText, key);
    // The key is copied because a QLatin1String need not end in a zero byte; the temporary copy
    // lives until exactWhole returns.
    return text ? exactWhole(*text, std::string(key.data(), size_t(key.size())).c_str(), fraction) : 0;
}

QString strictText(const QJsonValue& v, const char* name)
{
    return presentOfKind(v, QJsonValue::String, name, "a text") ? v.toString() : QString();
}

QJsonObject strictObject(const QJsonValue& v, const char* name)
{
    return presentOfKind(v, QJsonValue::Object, name, "an object") ? v.toObject() : QJsonObject();
}

QString requiredText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Skips presentOfKind, which would let missing and null through.
    if (!v.isString())
        throwStrictKind(v, key, "a text");
    return v.toString();
}

std::optional<QDateTime> time(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    const auto t = parseIsoTime(v.toString());
    return t ? std::optional<QDateTime>(t->toLocalTime()) : std::nullopt;
}

QDateTime timeOrEpoch(const QJsonValue& v)
{
    // The fallback is in UTC while parsed times are local; QDateTime compares by instant, so both
    // still order correctly.
    return time(v).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

} // namespace kesh::json
