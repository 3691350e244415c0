/*
 * Turns loosely typed JSON into media constraints and connection settings, and those settings into
 * the STUN and TURN URIs with credentials that GStreamer expects. Parsing is lenient: wrong types
 * fall back to defaults and unusable servers or URLs are skipped without an error. Server URLs are
 * stored as given and only taken apart when the URI lists are built, so a malformed one disappears
 * at that point. The remaining helpers write a candidate as JSON and read the ICE user fragment
 * from an SDP.
 */
#include "src/rtc/rtc_types.h"

#include <QRegularExpression>
#include <QUrl>

namespace kesh::rtc {

namespace {

QStringList urlsOf(const QJsonValue& v)
{
    // Accepts one string or an array of strings; any other value gives an empty list, and empty
    // strings are removed.
    QStringList out;
    if (v.isString())
        out << v.toString();
    else
        for (const QJsonValue& u : v.toArray())
            if (u.isString())
                out << u.toString();
    out.removeAll(QString());
    return out;
}

// "scheme:host[:port][?query]" split into its parts; the scheme in lower case.
struct IceUrl {
    QString scheme;
    QString hostPort;
    QString query;
};

std::optional<IceUrl> parseIceUrl(const QString& url)
{
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    // Rejects a URL with no colon or with nothing before it.
    if (colon <= 0)
        return std::nullopt;
    IceUrl out;
    out.scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith(QLatin1String("//")))
        rest = rest.mid(2);
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        out.query = rest.mid(q + 1);
        rest = rest.left(q);
    }
    // An IPv6 host must be in brackets, since a bare one could not be told from a port. User info
    // or a path does not match either. "turn:host:3478?transport=udp" gives "turn", "host:3478"
    // and "transport=udp".
    static const QRegularExpression hostPort(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$"));
    if (!hostPort.match(rest).hasMatch())
        return std::nullopt;
    out.hostPort = rest;
    return out;
}

} // namespace

MediaConstraints MediaConstraints::fromJson(const QJsonObject& o)
{
    MediaConstraints c;
    const QJsonValue audio = o.value(QLatin1String("audio"));
    // An object enables audio with each missing or non-boolean flag on, a plain true takes the
    // struct's defaults, and false or an absent key leaves audio unset.
    if (audio.isObject()) {
        const QJsonObject a = audio.toObject();
        AudioConstraints ac;
        ac.echoCancellation = a.value(QLatin1String("echoCancellation")).toBool(true);
        ac.noiseSuppression = a.value(QLatin1String("noiseSuppression")).toBool(true);
        ac.autoGainControl = a.value(QLatin1String("autoGainControl")).toBool(true);
        c.audio = ac;
    } else if (audio.toBool(false)) {
        c.audio = AudioConstraints{};
    }
    const QJsonValue video = o.value(QLatin1String("video"));
    if (video.isObject()) {
        const QJsonObject v = video.toObject();
        VideoConstraints vc;
        vc.facingMode = v.value(QLatin1String("facingMode")).toString(vc.facingMode);
        // toInt falls back to the default for a missing, non-numeric or fractional value, but zero
        // and negative numbers pass through unchanged.
        vc.width = v.value(QLatin1String("width")).toInt(vc.width);
        vc.height = v.value(QLatin1String("height")).toInt(vc.height);
        vc.frameRate = v.value(QLatin1String("frameRate")).toInt(vc.frameRate);
        vc.deviceId = v.value(QLatin1String("deviceId")).toString();
        c.video = vc;
    } else if (video.toBool(false)) {
        c.video = VideoConstraints{};
    }
    return c;
}

RtcConfiguration RtcConfiguration::fromJson(const QJsonObject& o)
{
    RtcConfiguration c;
    for (const QJsonValue& entry : o.value(QLatin1String("iceServers")).toArray()) {
        const QJsonObject s = entry.toObject();
        IceServer server;
        server.urls = urlsOf(s.value(QLatin1String("urls")));
        // The singular "url" key is read only when "urls" yields nothing.
        if (server.urls.isEmpty())
            server.urls = urlsOf(s.value(QLatin1String("url")));
        server.username = s.value(QLatin1String("username")).toString();
        server.credential = s.value(QLatin1String("credential")).toString();
        // A server without a URL is dropped, so every stored entry has at least one.
        if (!server.urls.isEmpty())
            c.iceServers << server;
    }
    const QString policy = o.value(QLatin1String("iceTransportPolicy")).toString();
    // An absent or empty policy keeps the default already in the struct.
    if (!policy.isEmpty())
        c.iceTransportPolicy = policy;
    const QString semantics = o.value(QLatin1String("sdpSemantics")).toString();
    if (!semantics.isEmpty())
        c.sdpSemantics = semantics;
    return c;
}

QStringList RtcConfiguration::stunUris() const
{
    QStringList out;
    for (const IceServer& s : iceServers)
        for (const QString& url : s.urls)
            if (const auto u = parseIceUrl(url); u && u->scheme == QLatin1String("stun"))
                out << QStringLiteral("stun://") + u->hostPort;
    return out;
}

QStringList RtcConfiguration::turnUris() const
{
    QStringList out;
    for (const IceServer& s : iceServers) {
        const QString user = QString::fromUtf8(QUrl::toPercentEncoding(s.username));
        const QString password = QString::fromUtf8(QUrl::toPercentEncoding(s.credential));
        for (const QString& url : s.urls) {
            const auto u = parseIceUrl(url);
            if (!u || (u->scheme != QLatin1String("turn") && u->scheme != QLatin1String("turns")))
                continue;
            QString uri = u->scheme + QStringLiteral("://") + user + QLatin1Char(':') + password + QLatin1Char('@') +
                          u->hostPort;
            if (!u->query.isEmpty())
                uri += QLatin1Char('?') + u->query;
            out << uri;
        }
    }
    return out;
}

QJsonObject IceCandidate::toJson() const
{
    QJsonObject o{{"candidate", candidate}};
    // Tests presence, not value, so line index 0 is still written.
    if (sdpMid)
        o.insert(QStringLiteral("sdpMid"), *sdpMid);
    if (sdpMLineIndex)
        o.insert(QStringLiteral("sdpMLineIndex"), *sdpMLineIndex);
    return o;
}

QString iceUfragOf(const QString& sdp)
{
    // Multiline mode lets ^ match at each line start, and \S+ stops before the carriage return.
    // The first fragment in the SDP wins; without one the result is empty.
    static const QRegularExpression re(QStringLiteral("^a=ice-ufrag:(\\S+)"), QRegularExpression::MultilineOption);
    const auto m = re.match(sdp);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace kesh::rtc
