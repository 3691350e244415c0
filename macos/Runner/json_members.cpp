/*
 * Splits a JSON object into its top-level members without converting the values, and writes them
 * back in the same order. Qt's parser vouches for the syntax and decodes the keys, while a small
 * scanner finds where each value begins and ends. Values given to set must be valid JSON text
 * already, because toJson inserts them unchanged.
 */
#include "json_members.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace kesh::host {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qsizetype skipSpace(const QByteArray& text, qsizetype i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// The index just past the string that starts at i.
qsizetype skipString(const QByteArray& text, qsizetype i)
{
    ++i;
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    while (i < text.size() && text[i] != '"')
        i += text[i] == '\\' ? 2 : 1;
    return i + 1;
}

// The index just past the value that starts at i (at a ',' or '}' of the object).
qsizetype skipValue(const QByteArray& text, qsizetype i)
{
    // Commas and closing brackets end the value only at depth 0. Strings are skipped as a whole,
    // so brackets inside them do not count: in {"a":[1,"]"],"b":2} the first value is [1,"]"].
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = skipString(text, i);
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0)
                break;
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
        ++i;
    }
    return i;
}

} // namespace

std::optional<JsonMembers> JsonMembers::parse(const QByteArray& text)
{
    // Checked whole first, so the scan below reads well-formed text only.
    if (!QJsonDocument::fromJson(text).isObject())
        return std::nullopt;
    JsonMembers result;
    qsizetype i = skipSpace(text, 0) + 1; // past '{'
    while (true) {
        i = skipSpace(text, i);
        if (i >= text.size() || text[i] == '}')
            break;
        const qsizetype keyEnd = skipString(text, i);
        // Wrapped in an array so that Qt decodes the key's escapes; two spellings of one key then
        // compare equal.
        const QString key = QJsonDocument::fromJson("[" + text.mid(i, keyEnd - i) + "]").array().at(0).toString();
        const qsizetype valueStart = skipSpace(text, skipSpace(text, keyEnd) + 1); // past ':'
        const qsizetype valueEnd = skipValue(text, valueStart);
        // The scan runs up to the comma or brace, so white space after the value is trimmed off.
        result.set(key, text.mid(valueStart, valueEnd - valueStart).trimmed());
        i = valueEnd < text.size() && text[valueEnd] == ',' ? valueEnd + 1 : valueEnd;
    }
    return result;
}

bool JsonMembers::contains(const QString& key) const
{
    return std::any_of(members_.cbegin(), members_.cend(), [&](const Member& m) { return m.key == key; });
}

void JsonMembers::set(const QString& key, const QByteArray& valueText)
{
    // A linear search keeps members in the order in which they first appeared, and a replaced
    // value stays in its place.
    for (Member& member : members_) {
        if (member.key == key) {
            member.value = valueText;
            return;
        }
    }
    members_.append({key, valueText});
}

QByteArray JsonMembers::toJson() const
{
    QByteArray text = "{";
    for (const Member& member : members_) {
        if (text.size() > 1)
            text += ',';
        text += stringText(member.key) + ':' + member.value;
    }
    return text + '}';
}

QByteArray JsonMembers::stringText(const QString& value)
{
    // QJsonDocument holds only an array or object at the top, so the string is written as ["x"]
    // and the two brackets are cut off.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace kesh::host
