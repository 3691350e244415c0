/*
 * Turns loosely typed JSON from the business API into group-call records, and picks session
 * descriptions and track ids out of signalling replies. The lenient readers come first, and the
 * fromJson and fromData builders are written on top of them, so one badly typed field costs its
 * own value and not the whole record. A call view is the stricter case: it needs an id, and its
 * absence travels upwards as an empty optional inside a group or an event. The functions keep no
 * state between calls, apart from constant patterns and keys.
 */
#include "src/gcalls/gcall_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "src/im/msg/business_notice.h"
#include "src/util/json_values.h"

namespace kesh::gcalls {

QString readStr(const QJsonValue& v) { return json::textForm(v); }

qint64 readInt(const QJsonValue& v)
{
    if (v.isDouble())
        return json::whole(v);
    // The whole trimmed text has to be a base-10 integer: " 42 " gives 42, while "4.5", "0x1F" and
    // a number too large for 64 bits all fail the parse and give 0.
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

qint64 readMs(const QJsonValue& v)
{
    const qint64 n = readInt(v);
    // Seconds become milliseconds by size alone: 1,700,000,000 turns into 1,700,000,000,000, and a
    // value already that large passes unchanged. Zero and negative numbers also pass through, so 0
    // can still mean "no time".
    return n >= 1 && n <= 99'999'999'999LL ? n * 1000 : n;
}

std::optional<QJsonObject> readObj(const QJsonValue& v)
{
    if (v.isObject())
        return v.toObject();
    if (!v.isString())
        return std::nullopt;
    // Malformed text yields a null document, which fails the isObject test just as a JSON array or
    // a bare number does.
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

namespace {

// Only a real JSON false counts. Null, an absent key, 0 and the text "false" do not, which is what
// keeps a participant's microphone on by default.
bool isFalse(const QJsonValue& v) { return v.isBool() && !v.toBool(); }

QString mediaOf(const QJsonValue& v)
{
    // The match is exact, so "Video", a number or a missing field all become "voice". The records
    // therefore hold just these two values.
    return v.isString() && v.toString() == QLatin1String("video") ? QStringLiteral("video") : QStringLiteral("voice");
}

} // namespace

GcallPeer GcallPeer::fromJson(const QJsonObject& o)
{
    GcallPeer p;
    p.uid = readStr(o.value(QLatin1String("uid")));
    p.mic = !isFalse(o.value(QLatin1String("mic")));
    p.cam = json::isTrue(o, "cam");
    p.screen = json::isTrue(o, "screen");
    const QJsonValue kinds = o.value(QLatin1String("kinds"));
    if (kinds.isArray())
        for (const QJsonValue& k : kinds.toArray())
            p.kinds << readStr(k);
    p.joinedAt = readMs(o.value(QLatin1String("joinedAt")));
    return p;
}

std::optional<GcallView> GcallView::fromJson(const QJsonValue& v)
{
    const std::optional<QJsonObject> o = readObj(v);
    if (!o)
        return std::nullopt;
    GcallView view;
    view.callID = readStr(o->value(QLatin1String("callID")));
    if (view.callID.isEmpty())
        return std::nullopt;
    view.groupID = readStr(o->value(QLatin1String("groupID")));
    view.media = mediaOf(o->value(QLatin1String("media")));
    view.createdAt = readMs(o->value(QLatin1String("createdAt")));
    view.max = int(readInt(o->value(QLatin1String("max"))));
    const QJsonValue people = o->value(QLatin1String("participants"));
    if (people.isArray()) {
        // Entries that are not objects or have no uid are dropped, so the list can be shorter than
        // the server's own count. That is why count is read separately.
        for (const QJsonValue& e : people.toArray()) {
            if (!e.isObject())
                continue;
            GcallPeer p = GcallPeer::fromJson(e.toObject());
            if (!p.uid.isEmpty())
                view.participants << std::move(p);
        }
    }
    view.count = int(readInt(o->value(QLatin1String("count"))));
    return view;
}

// Returns a pointer into participants, valid only until that list changes or the view goes away.
// With duplicate uids the first entry wins.
const GcallPeer* GcallView::peer(const QString& uid) const
{
    for (const GcallPeer& p : participants)
        if (p.uid == uid)
            return &p;
    return nullptr;
}

// If several participants share a screen, the first in the server's order is taken.
const GcallPeer* GcallView::sharer() const
{
    for (const GcallPeer& p : participants)
        if (p.screen)
            return &p;
    return nullptr;
}

QStringList GcallView::uids() const
{
    QStringList out;
    for (const GcallPeer& p : participants)
        out << p.uid;
    return out;
}

GcallGroup GcallGroup::fromJson(const QJsonObject& o)
{
    GcallGroup g;
    // Stays none when the group's "call" is missing, null or lacks an id; the limits below are
    // read either way.
    g.call = GcallView::fromJson(o.value(QLatin1String("call")));
    g.adminOnly = json::isTrue(o, "adminOnly");
    g.maxPeople = int(readInt(o.value(QLatin1String("maxPeople"))));
    g.maxVideo = int(readInt(o.value(QLatin1String("maxVideo"))));
    return g;
}

GcallEvent GcallEvent::fromData(const QJsonObject& data)
{
    GcallEvent e;
    e.kind = readStr(data.value(QLatin1String("kind")));
    e.callID = readStr(data.value(QLatin1String("callID")));
    e.groupID = readStr(data.value(QLatin1String("groupID")));
    e.from = readStr(data.value(QLatin1String("from")));
    e.media = mediaOf(data.value(QLatin1String("media")));
    e.forUser = readStr(data.value(QLatin1String("for")));
    e.call = GcallView::fromJson(data.value(QLatin1String("call")));
    e.ringSeconds = int(readInt(data.value(QLatin1String("ringSeconds"))));
    return e;
}

std::optional<GcallEvent> parseGcallNotice(const QJsonValue& notice)
{
    const std::optional<QJsonObject> data = im::msg::callNoticeData(notice, QStringLiteral("kesh.gcall"));
    if (!data)
        return std::nullopt;
    return GcallEvent::fromData(*data);
}

std::optional<QString> sdpIn(const QJsonObject& reply)
{
    static const char* const keys[] = {"sdp", "sessionDescription", "answer", "offer"};
    for (const char* key : keys) {
        const QJsonValue v = reply.value(QLatin1String(key));
        // Looks one level into an object. With {"sdp": "", "answer": {"sdp": "v=0"}} the empty
        // text is passed over, the absent "sessionDescription" is no string, and "v=0" comes from
        // "answer".
        const QJsonValue text = v.isObject() ? v.toObject().value(QLatin1String("sdp")) : v;
        if (text.isString() && !text.toString().isEmpty())
            return text.toString();
    }
    return std::nullopt;
}

QHash<QString, QString> midsFromSdp(const QString& sdp)
{
    // The lookahead splits before "m=" without consuming it, so each media section keeps its first
    // line. Element 0 is the session part, which is why the loop starts at 1.
    static const QRegularExpression section(QStringLiteral("\r?\n(?=m=)"));
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    QHash<QString, QString> out;
    const QStringList sections = sdp.split(section);
    for (qsizetype i = 1; i < sections.size(); ++i) {
        QString mid;
        QString track;
        for (const QString& line : sections[i].split(lineBreak)) {
            if (line.startsWith(QLatin1String("a=mid:"))) {
                mid = line.mid(6).trimmed();
            } else if (line.startsWith(QLatin1String("a=msid:"))) {
                // The value is a stream id followed by a track id: "a=msid:s1 t1" gives the words
                // "s1" and "t1", and "t1" is kept. A line with the stream id alone names no track.
                const QStringList words = line.mid(7).trimmed().split(QLatin1Char(' '));
                if (words.size() >= 2)
                    track = words[1];
            }
        }
        // A section counts only with both ids. If a track id turns up in two sections, the later
        // mid replaces the earlier one.
        if (!mid.isEmpty() && !track.isEmpty())
            out.insert(track, mid);
    }
    return out;
}

} // namespace kesh::gcalls
