/*
 * Plays the media server in tests by running offer and answer exchanges on connections of the fake
 * engine. Each participant of a call has one server-side connection, kept under the call ID and
 * user ID. push() answers a client's offer and remembers the tracks it receives; pull() adds other
 * participants' remembered tracks to the caller's connection and returns an offer, whose answer
 * comes back through renegotiate(). A participant therefore has to push before pulling, and drop()
 * forgets the connection with its tracks.
 */
#pragma once

// The forwarding media server as logic tests need it: one fake connection per
// participant on the fake WebRTC client; a pull forwards the publisher's
// received track over the puller's connection and offers it.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include "server/gcalls/gcalls_module.h"
#include "src/rtc/fake/fake_engine.h"
#include "tests/support/await.h"

namespace kesh::test {

class FakeGcallMedia : public devserver::GcallMedia {
public:
    // Held by reference, so the engine has to outlive this object.
    explicit FakeGcallMedia(rtc::fake::FakeEngine& engine) : engine_(engine) {}

    QString push(const QString& callID, const QString& uid, qint64, const QString& offer,
                 const QJsonArray& tracks) override
    {
        Conn& c = conns_[callID + '/' + uid];
        if (!c.pc) {
            const rtc::RtcConfiguration config;
            c.pc = await(engine_.createPeerConnection(config));
        }
        // The offer has to be in place before an answer can be created, and the answer is set
        // locally before it goes back.
        const rtc::SessionDescription remote{offer, QStringLiteral("offer")};
        await(c.pc->setRemoteDescription(remote));
        const rtc::SessionDescription answer = await(c.pc->createAnswer());
        await(c.pc->setLocalDescription(answer));
        // A listed track is published only if a transceiver has its mid and already has a received
        // track; a second track of the same kind replaces the first.
        for (const QJsonValue& t : tracks)
            for (const rtc::TransceiverPtr& tr : c.pc->getTransceivers())
                if (tr->mid() == t.toObject().value("mid").toString() && tr->receiverTrack())
                    c.published.insert(t.toObject().value("kind").toString(), tr->receiverTrack());
        return answer.sdp;
    }

    QJsonObject pull(const QString& callID, const QString& uid, const QJsonArray& tracks) override
    {
        Conn& me = conns_[callID + '/' + uid];
        if (!me.pc)
            throw devserver::GcallMediaError{QStringLiteral("sfu"), QStringLiteral("no connection")};
        QJsonArray out;
        bool added = false;
        for (const QJsonValue& v : tracks) {
            const QString from = v.toObject().value("uid").toString();
            const QString kind = v.toObject().value("kind").toString();
            const rtc::TrackPtr track = conns_.value(callID + '/' + from).published.value(kind);
            QJsonObject entry{{"uid", from}, {"kind", kind}};
            // The counter goes down per track, not per call: with notReady = 1 and two published
            // tracks asked for, the first is refused and the second forwarded.
            if (!track || notReady > 0) {
                notReady = qMax(0, notReady - 1);
                entry.insert("error", "not_ready");
                out.append(entry);
                continue;
            }
            auto stream = std::make_shared<rtc::MediaStream>(from + '-' + kind);
            await(me.pc->addTrack(track, stream));
            if (auto fake = std::dynamic_pointer_cast<rtc::fake::FakeTrack>(track))
                engine_.tracks.insert(track->id(), fake);
            entry.insert("mid", QString::number(me.pc->getSenders().size() - 1));
            out.append(entry);
            added = true;
        }
        QJsonObject reply{{"tracks", out}};
        // With no track added there is nothing to negotiate, and the reply has no sdp.
        if (added) {
            const rtc::SessionDescription offer = await(me.pc->createOffer(false));
            await(me.pc->setLocalDescription(offer));
            reply.insert("sdp", offer.sdp);
        }
        return reply;
    }

    void renegotiate(const QString& callID, const QString& uid, const QString& answer) override
    {
        const Conn c = conns_.value(callID + '/' + uid);
        if (!c.pc)
            throw devserver::GcallMediaError{QStringLiteral("sfu"), QStringLiteral("no connection")};
        const rtc::SessionDescription remote{answer, QStringLiteral("answer")};
        await(c.pc->setRemoteDescription(remote));
    }

    void drop(const QString& callID, const QString& uid) override { conns_.remove(callID + '/' + uid); }

    // The next pulls of a track answer "not_ready".
    int notReady = 0;

private:
    struct Conn {
        rtc::PeerConnectionPtr pc;
        QHash<QString, rtc::TrackPtr> published;  // by kind
    };
    rtc::fake::FakeEngine& engine_;
    QHash<QString, Conn> conns_;
};

} // namespace kesh::test
