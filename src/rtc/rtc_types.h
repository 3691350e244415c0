#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Values passed to and from the WebRTC client.
namespace kesh::rtc {

struct AudioConstraints {
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
};

struct VideoConstraints {
    QString facingMode = QStringLiteral("user");  // nothing chooses by it on a desktop
    int width = 1280;
    int height = 720;
    int frameRate = 30;
    QString deviceId;  // empty: the first camera
};

// What user media to open; a kind left out is not opened.
struct MediaConstraints {
    std::optional<AudioConstraints> audio;
    std::optional<VideoConstraints> video;

    // {"audio": false | true | {flags}, "video": false | true | {"facingMode", "width", "height", "frameRate", "deviceId"}}
    static MediaConstraints fromJson(const QJsonObject& o);
};

struct IceServer {
    QStringList urls;  // "stun:host:port", "turn:host:port?transport=udp", "turns:…"
    QString username;
    QString credential;
};

// A peer connection's configuration in the WebRTC configuration form.
struct RtcConfiguration {
    QList<IceServer> iceServers;
    QString iceTransportPolicy = QStringLiteral("all");  // "all" or "relay"
    QString sdpSemantics = QStringLiteral("unified-plan");

    // "iceServers": entries of {"urls": text or list of texts, "username", "credential"}
    // (entries without a usable address are skipped); the rest as named.
    static RtcConfiguration fromJson(const QJsonObject& o);
    // Each server's addresses as the URIs the ICE agent takes: "stun://host:port"
    // and "turn(s)://user:password@host:port[?transport=…]" with the name and
    // password percent-encoded. Unknown schemes are left out.
    QStringList stunUris() const;
    QStringList turnUris() const;
};

struct SessionDescription {
    QString sdp;
    QString type;  // "offer" or "answer"
    QJsonObject toJson() const { return {{"sdp", sdp}, {"type", type}}; }
};

struct IceCandidate {
    QString candidate;  // the candidate line; empty marks the end of gathering
    std::optional<QString> sdpMid;
    std::optional<int> sdpMLineIndex;

    // {"candidate", "sdpMid", "sdpMLineIndex"}; absent parts are left out.
    QJsonObject toJson() const;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };

// A sender's encoding limits; none leaves the encoder's own.
struct RtpEncoding {
    std::optional<int> maxBitrate;  // bits per second
    std::optional<double> maxFramerate;
};

struct RtpParameters {
    QList<RtpEncoding> encodings;
};

enum class TransceiverDirection { SendRecv, SendOnly, RecvOnly, Inactive };

// The "a=ice-ufrag" of the first media section (or the session), empty when none.
QString iceUfragOf(const QString& sdp);

} // namespace kesh::rtc
