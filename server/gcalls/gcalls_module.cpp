/*
 * Runs group voice and video calls under /biz/gcalls, keeping each call as one row of the gcalls
 * table with its participants as JSON. An endpoint loads a copy of the call, checks and changes
 * it, saves it and notifies the group's members; a failed check throws a GcallRefusal, which
 * becomes the reply. Media steps check on the loop, work on the media's worker and then load the
 * call anew, since it may have changed meanwhile. A timer removes participants who have gone
 * silent, and a call ends when its last participant goes.
 */
#include "server/gcalls/gcalls_module.h"

#include "server/biz/public_config.h"
#include "server/calls/calls_module.h"
#include "server/core/deferred_answer.h"
#include "server/im/im_module.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace devserver {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Thrown by refuse and turned into an HTTP reply by handle and handleMedia, so a check deep inside
// a helper can end the request without passing errors up by hand.
struct GcallRefusal {
    int status;
    QJsonObject body;
};

// Since this never returns, callers may use the checked value on the next line. The body is extra
// plus error and code, which replace keys of the same name in extra; an empty code is left out. A
// refused camera, for example, answers 409 with error, code "cam_full" and maxVideo.
[[noreturn]] void refuse(Status status, const QString& error, const QString& code = {}, QJsonObject extra = {})
{
    extra.insert(QStringLiteral("error"), error);
    if (!code.isEmpty())
        extra.insert(QStringLiteral("code"), code);
    throw GcallRefusal{int(status), extra};
}

// Limits ids and device names to letters, digits and a few signs. An empty text, one with a blank
// inside such as "a b", and one longer than max are refused. The pattern is static, so it is
// compiled once.
bool plainToken(const QString& text, int max)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.:-]+$"));
    return !text.isEmpty() && text.size() <= max && re.match(text).hasMatch();
}

// One participant as the call keeps it.
struct Peer {
    QString uid;
    // Empty when the request named no device. The device checks compare two names and are skipped
    // when either one is empty.
    QString device;
    // Besides being a time, this tells one connection of the user from the next: a rejoin raises
    // it, and push compares it to notice that its connection was replaced.
    qint64 joinedAt = 0;
    // Server time of the last sign of life: joining, state, ping or a finished push. The sweep
    // measures silence from it.
    qint64 seenMs = 0;
    bool mic = true;
    bool cam = false;
    bool screen = false;
    // Set by the client through state and cleared by a rejoin. It is kept in the row but does not
    // appear in view.
    bool live = false;
    // The kinds of track published by push, each once.
    QStringList kinds;

    // What the group's members are sent. The device, the last sign of life and the live flag stay
    // out of it.
    QJsonObject view() const
    {
        return {{"uid", uid},       {"mic", mic},       {"cam", cam},
                {"screen", screen}, {"joinedAt", joinedAt}, {"kinds", QJsonArray::fromStringList(kinds)}};
    }
    // Builds on view, so a key added there lands in the row as well; fromStored must then read it,
    // or it is lost at the next load and save.
    QJsonObject stored() const
    {
        QJsonObject o = view();
        o.insert("device", device);
        o.insert("seenMs", seenMs);
        o.insert("live", live);
        return o;
    }
    static Peer fromStored(const QJsonObject& o)
    {
        Peer p;
        p.uid = o.value("uid").toString();
        p.device = o.value("device").toString();
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53. A
        // present-day time in milliseconds, about 1.7e12, is far below that.
        p.joinedAt = qint64(o.value("joinedAt").toDouble());
        p.seenMs = qint64(o.value("seenMs").toDouble());
        // A row without the key counts as microphone on, like a new Peer; the other flags fall
        // back to off.
        p.mic = o.value("mic").toBool(true);
        p.cam = o.value("cam").toBool();
        p.screen = o.value("screen").toBool();
        p.live = o.value("live").toBool();
        for (const QJsonValue& k : o.value("kinds").toArray())
            p.kinds << k.toString();
        return p;
    }
};

// One call: its row in "gcalls" with the participants as JSON.
struct Call {
    QString id;
    QString groupID;
    QString starter;
    QString media;
    qint64 createdAt = 0;
    // An ended call keeps its row, so a late request gets "the call is over" rather than "no such
    // call".
    bool ended = false;
    QList<Peer> peers;
    // Everyone who was ever in the call, each once. Leaving does not take a name out, because end
    // counts these people for the record.
    QStringList everJoined;

    // The pointer leads into peers, so it must not be used after a participant has been added or
    // removed. Null when the user is not in the call.
    Peer* peer(const QString& uid)
    {
        for (Peer& p : peers)
            if (p.uid == uid)
                return &p;
        return nullptr;
    }
    QJsonObject view() const
    {
        QJsonArray people;
        for (const Peer& p : peers)
            people.append(p.view());
        return {{"callID", id},          {"groupID", groupID},
                {"media", media},        {"createdAt", createdAt},
                {"max", GcallsModule::kMaxPeople}, {"participants", people},
                {"count", int(peers.size())}};
    }
};

// One instance is shared by the routes, while the module's sweep and forceEnd make a short-lived
// one of their own. That works because the calls live in the database; the start times in starts_
// are the one piece of state held in the object.
class Gcalls {
public:
    Gcalls(DevServer& server, GcallsModule& module) : server_(server), module_(module) {}

    // The index serves the lookups of live calls, which filter on ended and, for one group, on
    // group_id. A group has a row in gcall_groups once its setting has been stored.
    bool createSchema()
    {
        static const char* const statements[] = {
            "CREATE TABLE IF NOT EXISTS gcalls (id TEXT PRIMARY KEY, group_id TEXT NOT NULL, starter TEXT NOT NULL,"
            " media TEXT NOT NULL, created_ms INTEGER NOT NULL, ended INTEGER NOT NULL, peers TEXT NOT NULL,"
            " ever TEXT NOT NULL)",
            "CREATE INDEX IF NOT EXISTS gcalls_live ON gcalls (ended, group_id)",
            "CREATE TABLE IF NOT EXISTS gcall_groups (group_id TEXT PRIMARY KEY, admin_only INTEGER NOT NULL)",
        };
        return server_.execAll(statements, QStringLiteral("gcalls"));
    }

    // Signs the user in, then lets a refusal planned with refuseNext go before the handler, so
    // that a planned refusal changes no call. The handler runs before this returns, which is why
    // the routes may capture their arguments by reference.
    QHttpServerResponse handle(const QString& endpoint, const QHttpServerRequest& request,
                               const std::function<QJsonObject(const QString& me)>& handler)
    {
        const auto me = server_.bearerUser(request);
        if (!me)
            return DevServer::errorReply(Status::Unauthorized, QStringLiteral("sign in first"));
        try {
            if (auto refusal = module_.takeRefusal(endpoint, *me))
                throw GcallRefusal{refusal->first, refusal->second};
            return DevServer::jsonReply(handler(*me));
        } catch (const GcallRefusal& r) {
            return QHttpServerResponse(r.body, Status(r.status));
        }
    }

    // A media step: checks on the loop, the media operation on the media's
    // worker (may throw GcallMediaError), then the reply on the loop.
    struct MediaStep {
        // Runs on the worker thread when there is one, so it holds copies and shared pointers and
        // leaves the database and the call rows alone.
        std::function<void()> work;
        // Runs after work has succeeded and is skipped when it failed. It may refuse, as an
        // endpoint may.
        std::function<QJsonObject()> finish;
    };

    // The responder is used once: either here for a refusal before the media work, or by
    // answerWhenDone after it. prepare has finished when this returns, while work and finish may
    // run later and so must not refer to the caller's locals.
    void handleMedia(const QString& endpoint, const QHttpServerRequest& request, QHttpServerResponder&& responder,
                     const std::function<MediaStep(const QString& me)>& prepare)
    {
        MediaStep step;
        try {
            const auto me = server_.bearerUser(request);
            if (!me)
                refuse(Status::Unauthorized, QStringLiteral("sign in first"));
            if (auto refusal = module_.takeRefusal(endpoint, *me))
                throw GcallRefusal{refusal->first, refusal->second};
            step = prepare(*me);
        } catch (const GcallRefusal& r) {
            QHttpServerResponse(r.body, Status(r.status)).write(std::move(responder));
            return;
        }
        // Carries an error from the worker to the reply. It needs no lock, because the worker
        // writes it before the future is done and the reply reads it afterwards.
        auto failure = std::make_shared<std::optional<GcallMediaError>>();
        // Exceptions stop here and are kept as values. Other standard exceptions become a
        // GcallMediaError with the code "sfu", so the reply has one kind of failure to handle.
        auto work = [work = std::move(step.work), failure] {
            try {
                work();
            } catch (const GcallMediaError& e) {
                *failure = e;
            } catch (const std::exception& e) {
                *failure = GcallMediaError{QStringLiteral("sfu"), QString::fromUtf8(e.what())};
            }
        };
        QFuture<void> done;
        // Without a worker the operation runs right here on the loop, and a future that is already
        // done leads to the same reply code.
        if (QThreadPool* pool = module_.media() ? module_.media()->worker() : nullptr) {
            done = QtConcurrent::run(pool, std::move(work));
        } else {
            work();
            done = QtFuture::makeReadyFuture();
        }
        answerWhenDone(&module_, std::move(done),
                       [failure, finish = std::move(step.finish)] {
                           // The try block above has been left long before this runs, so refusals
                           // by finish and the media failure are caught here.
                           try {
                               if (*failure)
                                   refuse(Status::ServiceUnavailable, (*failure)->message,
                                          (*failure)->code.isEmpty() ? QStringLiteral("sfu") : (*failure)->code);
                               return DevServer::jsonReply(finish());
                           } catch (const GcallRefusal& r) {
                               return QHttpServerResponse(r.body, Status(r.status));
                           }
                       },
                       std::move(responder));
    }

    // ---- endpoints --------------------------------------------------------

    QJsonObject start(const QString& me, const QHttpServerRequest& request)
    {
        const QJsonObject body = jsonBody(request);
        const QString groupID = body.value("groupID").toString();
        const QString media = body.value("media").toString();
        // Tested before the database is asked; the group's existence and the membership follow in
        // memberRole.
        if (!plainToken(groupID, 64))
            refuse(Status::BadRequest, QStringLiteral("\"groupID\" must name a group"));
        if (media != QLatin1String("voice") && media != QLatin1String("video"))
            refuse(Status::BadRequest, QStringLiteral("\"media\" must be voice or video"));
        // Asked when starting, not in join, so people can still enter a running call through join
        // after calls have been switched off.
        enabled();
        const int role = memberRole(groupID, me);
        // A start in a group that has a running call joins that call instead. The rule for
        // administrators and the start limit below do not apply then, and the running call keeps
        // its own media whatever was asked for.
        if (std::optional<Call> running = liveIn(groupID))
            return admit(*running, me, request, false);
        // A role level of 60 or more counts as administrator here and in setting.
        if (adminOnly(groupID) && role < 60)
            refuse(Status::Forbidden, QStringLiteral("only administrators start calls here"), "admin_only");
        // Comes before the start limit, so a start refused because the user is busy does not use
        // up one of their starts.
        busyCheck(me, {});
        const qint64 now = server_.nowMs();
        auto& starts = starts_[me];
        // A sliding minute: a start at 0 ms still counts at 59999 ms and is dropped at 60000 ms.
        // What remains is compared with the limit.
        starts.erase(std::remove_if(starts.begin(), starts.end(), [now](qint64 t) { return now - t >= 60000; }),
                     starts.end());
        if (starts.size() >= GcallsModule::kStartsPerMinute)
            refuse(Status::TooManyRequests, QStringLiteral("too many calls, try later"), "rate");
        // Counted before admit, so a start that fails there has been used up.
        starts.push_back(now);
        Call call;
        // Id128 gives 32 hex digits without braces or dashes, which fit into the URL path as they
        // are.
        call.id = QUuid::createUuid().toString(QUuid::Id128);
        call.groupID = groupID;
        call.starter = me;
        call.media = media;
        call.createdAt = now;
        // The call is not in the table yet. admit stores it, and from its absence sees that the
        // members have to be rung.
        return admit(call, me, request, false);
    }

    QJsonObject mine(const QString& me)
    {
        // The device goes along so that the client can tell whether it is the one in the call or
        // another device of the same user is.
        for (const Call& call : liveCalls())
            for (const Peer& p : call.peers)
                if (p.uid == me)
                    return {{"call", call.view()}, {"device", p.device}};
        return {{"call", QJsonValue::Null}};
    }

    QJsonObject group(const QString& me, const QString& groupID)
    {
        // Called for its refusals; the role itself is not needed to look.
        memberRole(groupID, me);
        const std::optional<Call> call = liveIn(groupID);
        return {{"call", call ? QJsonValue(call->view()) : QJsonValue(QJsonValue::Null)},
                {"adminOnly", adminOnly(groupID)},
                {"maxPeople", GcallsModule::kMaxPeople},
                {"maxVideo", GcallsModule::kMaxVideo}};
    }

    QJsonObject setting(const QString& me, const QString& groupID, const QHttpServerRequest& request)
    {
        const QJsonObject body = jsonBody(request);
        if (!body.value("adminOnly").isBool())
            refuse(Status::BadRequest, QStringLiteral("\"adminOnly\" must be true or false"));
        if (memberRole(groupID, me) < 60)
            refuse(Status::Forbidden, QStringLiteral("only administrators change this"), "admin_only");
        // One row for each group, overwritten by a later setting. It limits who starts a call;
        // joining a running one does not look at it.
        QSqlQuery q(server_.db());
        q.prepare("INSERT INTO gcall_groups (group_id, admin_only) VALUES (?, ?)"
                  " ON CONFLICT(group_id) DO UPDATE SET admin_only = excluded.admin_only");
        q.addBindValue(groupID);
        q.addBindValue(body.value("adminOnly").toBool() ? 1 : 0);
        if (!q.exec())
            refuse(Status::InternalServerError, QStringLiteral("cannot store the setting"));
        return {};
    }

    QJsonObject join(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        // The body may be left out, which means no rejoin.
        const QJsonObject body = optionalBody(request);
        Call call = liveCall(id);
        // Membership is asked again at each join, so someone who has left the group cannot come
        // back with the call's id.
        memberRole(call.groupID, me);
        return admit(call, me, request, body.value("rejoin").toBool());
    }

    QJsonObject state(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        const QJsonObject body = jsonBody(request);
        // The flags are checked before anything is changed, so a bad one leaves the others
        // unapplied too.
        for (const char* key : {"mic", "cam", "screen", "live"})
            if (body.contains(key) && !body.value(key).isBool())
                refuse(Status::BadRequest, QStringLiteral("flags must be true or false"));
        Call call = liveCall(id);
        // Refers into the local copy of the call: changes made through p reach the table with save
        // below.
        Peer& p = participant(call, me, request);
        // Tested when the camera goes from off to on. With kMaxVideo cameras running another one
        // is refused, but a participant whose camera is on may send cam true again.
        if (body.value("cam").toBool() && !p.cam) {
            int cams = 0;
            for (const Peer& o : call.peers)
                cams += o.cam ? 1 : 0;
            if (cams >= GcallsModule::kMaxVideo)
                refuse(Status::Conflict, QStringLiteral("the video slots are taken"), "cam_full",
                       {{"maxVideo", GcallsModule::kMaxVideo}});
        }
        // One participant shares the screen at a time; the one who is sharing may repeat the flag.
        if (body.value("screen").toBool() && !p.screen)
            for (const Peer& o : call.peers)
                if (o.screen)
                    refuse(Status::Conflict, QStringLiteral("someone else is sharing"), "screen_busy");
        // Keys that were not sent keep their value: {"mic": false} changes the microphone and
        // nothing else.
        if (body.contains("mic"))
            p.mic = body.value("mic").toBool();
        if (body.contains("cam"))
            p.cam = body.value("cam").toBool();
        if (body.contains("screen"))
            p.screen = body.value("screen").toBool();
        if (body.contains("live"))
            p.live = body.value("live").toBool();
        p.seenMs = server_.nowMs();
        // Stored before the members are told, so a client that asks again on the notice finds the
        // new state.
        save(call);
        changed(call);
        return {{"call", call.view()}};
    }

    MediaStep push(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        const QJsonObject body = jsonBody(request);
        const QString sdp = sdpOf(body);
        const QJsonValue tracks = body.value("tracks");
        // The same kind may appear twice in the list; the participant's kinds still hold it once.
        if (!tracks.isArray() || tracks.toArray().isEmpty() || tracks.toArray().size() > 3)
            refuse(Status::BadRequest, QStringLiteral("one to three tracks"));
        QStringList kinds;
        for (const QJsonValue& t : tracks.toArray()) {
            const QString kind = t.toObject().value("kind").toString();
            if (kind != QLatin1String("audio") && kind != QLatin1String("video") && kind != QLatin1String("screen"))
                refuse(Status::BadRequest, QStringLiteral("unknown track kind"));
            kinds << kind;
        }
        Call call = liveCall(id);
        const QString device = deviceOf(request);
        // Copied as values, because call is gone when the two lambdas below run.
        const qint64 joinedAt = participant(call, me, device).joinedAt;
        // Filled by the work on the worker and read by finish after it.
        auto answer = std::make_shared<QString>();
        // mediaOrRefuse is evaluated here on the loop, so a missing media server is refused before
        // any work is queued. The captured pointer keeps the media object alive until the work has
        // run.
        return {[media = mediaOrRefuse(), callID = call.id, me, joinedAt, sdp, tracks = tracks.toArray(), answer] {
                    *answer = media->push(callID, me, joinedAt, sdp, tracks);
                },
                [this, id, me, device, joinedAt, kinds, answer]() -> QJsonObject {
                    // The call may have changed meanwhile; a connection
                    // dropped by a rejoin publishes nothing.
                    Call now = liveCall(id);
                    // Together with liveCall this refuses when the call ended, the user left or
                    // another device took over during the media work.
                    Peer& p = participant(now, me, device);
                    // With joinedAt 5000 at the start of the push and 6000 now, the tracks belong
                    // to the replaced connection. The answer is still returned, but the kinds are
                    // not recorded for the new one.
                    if (p.joinedAt != joinedAt)
                        return {{"sdp", *answer}, {"type", "answer"}};
                    // A second push of a kind adds no second entry.
                    for (const QString& kind : kinds)
                        if (!p.kinds.contains(kind))
                            p.kinds << kind;
                    p.seenMs = server_.nowMs();
                    save(now);
                    changed(now);
                    return {{"sdp", *answer}, {"type", "answer"}};
                }};
    }

    MediaStep pull(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        const QJsonObject body = jsonBody(request);
        const QJsonValue tracks = body.value("tracks");
        // Unlike push, an empty list is accepted and handed on to the media.
        if (!tracks.isArray())
            refuse(Status::BadRequest, QStringLiteral("\"tracks\" must be a list"));
        for (const QJsonValue& t : tracks.toArray()) {
            const QString kind = t.toObject().value("kind").toString();
            if (kind != QLatin1String("audio") && kind != QLatin1String("video") && kind != QLatin1String("screen"))
                refuse(Status::BadRequest, QStringLiteral("unknown track kind"));
        }
        Call call = liveCall(id);
        // Called for its refusals: the caller must be in the call, from the device that joined. A
        // pull changes nothing in the row, so the call is not saved or announced.
        participant(call, me, request);
        auto reply = std::make_shared<QJsonObject>();
        return {[media = mediaOrRefuse(), callID = call.id, me, tracks = tracks.toArray(), reply] {
                    *reply = media->pull(callID, me, tracks);
                },
                [reply] { return *reply; }};
    }

    MediaStep renegotiate(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        const QString sdp = sdpOf(jsonBody(request));
        Call call = liveCall(id);
        participant(call, me, request);
        // There is nothing to send back, so success is an empty object.
        return {[media = mediaOrRefuse(), callID = call.id, me, sdp] { media->renegotiate(callID, me, sdp); },
                [] { return QJsonObject(); }};
    }

    // Gives a participant the ICE servers again during the call, in the same two fields that admit
    // returns on entry.
    QJsonObject ice(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        Call call = liveCall(id);
        participant(call, me, request);
        return {{"iceServers", module_.iceServers()}, {"iceTTL", module_.iceTTL()}};
    }

    QJsonObject op(const QString& me, const QString& id, const QString& op, const QHttpServerRequest& request)
    {
        // Uses find instead of liveCall because declining a call that is already over is no error.
        std::optional<Call> found = find(id);
        if (!found)
            refuse(Status::NotFound, QStringLiteral("no such call"));
        Call call = *found;
        // Asks for membership of the group, not for a place in the call. The stored call does not
        // change, and the notice goes to the one who declined, not to the others.
        if (op == QLatin1String("decline")) {
            memberRole(call.groupID, me);
            if (!call.ended)
                notify(me, {{"kind", "declined"}, {"callID", call.id}, {"groupID", call.groupID}});
            return {};
        }
        if (call.ended)
            refuse(Status::Gone, QStringLiteral("the call is over"), "ended");
        // Saved without telling the members: the time of the last sign is not part of view, so
        // they would see no difference.
        if (op == QLatin1String("ping")) {
            Peer& p = participant(call, me, request);
            p.seenMs = server_.nowMs();
            save(call);
            return {};
        }
        // leave: only the device in the call leaves it.
        Peer* p = call.peer(me);
        // Someone who is not in the call has nothing to leave, so a repeated leave succeeds as
        // long as the call runs.
        if (!p)
            return {};
        const QString device = deviceOf(request);
        // The same rule as in participant, repeated because that one refuses an absent user, who
        // is accepted here.
        if (!device.isEmpty() && !p->device.isEmpty() && device != p->device)
            refuse(Status::Conflict, QStringLiteral("in this call on another device"), "other_device");
        removePeer(call, me);
        return {};
    }

    void sweep()
    {
        const qint64 now = server_.nowMs();
        for (Call call : liveCalls()) {
            // The names are collected first because removePeer erases from call.peers, which must
            // not happen while that list is being walked. If everyone is silent, removing the last
            // one ends the call.
            QStringList silent;
            for (const Peer& p : call.peers)
                if (now - p.seenMs >= GcallsModule::kSilentMs)
                    silent << p.uid;
            for (const QString& uid : silent)
                removePeer(call, uid);
        }
    }

    void forceEnd(const QString& id)
    {
        // An unknown id or a call that is already over is passed over, so the end is not announced
        // twice.
        if (std::optional<Call> call = find(id); call && !call->ended)
            end(*call);
    }

private:
    // ---- rules ------------------------------------------------------------

    void enabled()
    {
        // A configuration without the key counts as calls being on.
        if (!publicConfig(server_).value(QLatin1String("calls")).toBool(true))
            refuse(Status::Forbidden, QStringLiteral("calls are off"), "disabled");
    }

    // For steps that cannot go on without messaging. notify and the end record ask ImModule::of
    // themselves and are skipped when there is none.
    ImModule& im()
    {
        ImModule* im = ImModule::of(server_);
        if (!im)
            refuse(Status::ServiceUnavailable, QStringLiteral("calls are not available"), "unavailable");
        return *im;
    }

    // The caller's role level; refuses channels and non-members.
    int memberRole(const QString& groupID, const QString& me)
    {
        const std::optional<QJsonObject> group = im().store().group(groupID);
        if (!group)
            refuse(Status::NotFound, QStringLiteral("no such group"), "not_member");
        // ex is JSON kept as text within the group's record. A missing or unreadable one parses to
        // an empty object, and the group is treated as an ordinary one.
        const QJsonObject ex = QJsonDocument::fromJson(group->value("ex").toString().toUtf8()).object();
        if (ex.value("channel").toBool())
            refuse(Status::Forbidden, QStringLiteral("channels have no calls"), "channel");
        const int role = im().store().roleOf(groupID, me);
        if (role <= 0)
            refuse(Status::Forbidden, QStringLiteral("only members take part"), "not_member");
        return role;
    }

    QStringList members(const QString& groupID) { return im().store().groupMembers(groupID); }

    // A group without a row, or a failed query, counts as open to a start by any member.
    bool adminOnly(const QString& groupID)
    {
        QSqlQuery q(server_.db());
        q.prepare("SELECT admin_only FROM gcall_groups WHERE group_id = ?");
        q.addBindValue(groupID);
        return q.exec() && q.next() && q.value(0).toInt() == 1;
    }

    // Refuses a user in another group call or in a one-to-one call.
    void busyCheck(const QString& me, const QString& exceptCall)
    {
        // exceptCall is the call being entered; an empty one leaves nothing out. A user is thereby
        // kept to one live group call.
        for (const Call& call : liveCalls())
            if (call.id != exceptCall)
                for (const Peer& p : call.peers)
                    if (p.uid == me)
                        refuse(Status::Conflict, QStringLiteral("you are in another call"), "self_busy");
        // One-to-one calls are kept by another module, which may be absent; then the group calls
        // alone decide.
        if (CallsModule* calls = CallsModule::of(server_); calls && calls->store().liveOf(me))
            refuse(Status::Conflict, QStringLiteral("you are in a call"), "self_busy");
    }

    // The header may be missing, which gives an empty name and skips the device checks. A name
    // that is sent has to pass plainToken.
    static QString deviceOf(const QHttpServerRequest& request)
    {
        const QString d = QString::fromUtf8(DevServer::header(request, "X-Kesh-Device"));
        if (!d.isEmpty() && !plainToken(d, 128))
            refuse(Status::BadRequest, QStringLiteral("bad device"));
        return d;
    }

    // The caller as a participant of the call, from the device that joined.
    Peer& participant(Call& call, const QString& me, const QHttpServerRequest& request)
    {
        return participant(call, me, deviceOf(request));
    }

    // The reference leads into call.peers, so call must outlive it and the list must not change
    // meanwhile. A device is refused when both names are known and differ.
    Peer& participant(Call& call, const QString& me, const QString& device)
    {
        Peer* p = call.peer(me);
        if (!p)
            refuse(Status::Forbidden, QStringLiteral("not in this call"), "not_member");
        if (!device.isEmpty() && !p->device.isEmpty() && device != p->device)
            refuse(Status::Conflict, QStringLiteral("in this call on another device"), "other_device");
        return *p;
    }

    // Hands out a shared pointer, so an operation on the worker can finish even if the module lets
    // go of the media.
    std::shared_ptr<GcallMedia> mediaOrRefuse()
    {
        std::shared_ptr<GcallMedia> media = module_.mediaRef();
        if (!media)
            refuse(Status::ServiceUnavailable, QStringLiteral("the media server is not running"), "sfu");
        return media;
    }

    // The participant's connection goes, after the media operations already asked.
    void dropMedia(const QString& callID, const QString& uid)
    {
        const std::shared_ptr<GcallMedia> media = module_.mediaRef();
        if (!media)
            return;
        // Owns copies of the ids and a share of the media, so it can run after the request is
        // over. An error from the media is swallowed, since leaving must succeed without a
        // connection too.
        auto drop = [media, callID, uid] {
            try {
                media->drop(callID, uid);
            } catch (const GcallMediaError&) {
                // Nothing to drop.
            }
        };
        if (QThreadPool* pool = media->worker())
            pool->start(std::move(drop));
        else
            drop();
    }

    static QString sdpOf(const QJsonObject& body)
    {
        const QJsonValue sdp = body.value("sdp");
        if (!sdp.isString() || sdp.toString().isEmpty())
            refuse(Status::BadRequest, QStringLiteral("\"sdp\" must be a text"));
        // The limit is in UTF-8 bytes, not characters: "ü" counts as two.
        if (sdp.toString().toUtf8().size() > GcallsModule::kMaxSdpBytes)
            refuse(Status::PayloadTooLarge, QStringLiteral("description too large"));
        return sdp.toString();
    }

    static QJsonObject jsonBody(const QHttpServerRequest& request)
    {
        const auto body = DevServer::jsonBody(request);
        if (!body)
            refuse(Status::BadRequest, QStringLiteral("the body must be a JSON object"));
        return *body;
    }
    // Blank space alone counts as no body, while a text that is not a JSON object is still
    // refused.
    static QJsonObject optionalBody(const QHttpServerRequest& request)
    {
        return request.body().trimmed().isEmpty() ? QJsonObject() : jsonBody(request);
    }

    // ---- entering and leaving ------------------------------------------------

    QJsonObject admit(Call& call, const QString& me, const QHttpServerRequest& request, bool rejoin)
    {
        // Entry for starting, joining and rejoining. A user who is already in the call keeps their
        // place and gets a new connection; anyone else has to be free and find room.
        const QString device = deviceOf(request);
        const qint64 now = server_.nowMs();
        if (Peer* p = call.peer(me)) {
            // Another device takes over if it asks for a rejoin. The call's id goes along so that
            // the client can ask again that way.
            if (!device.isEmpty() && !p->device.isEmpty() && device != p->device && !rejoin)
                refuse(Status::Conflict, QStringLiteral("in this call on another device"), "other_device",
                       {{"callID", call.id}});
            // The old connection goes first, since the client is about to build a new one.
            dropMedia(call.id, me);
            p->device = device;
            // Must grow with each entry, as push recognises a connection by it: with joinedAt 5000
            // and now still 5000, or set back to 4990, the new value is 5001.
            p->joinedAt = qMax(now, p->joinedAt + 1);
            p->seenMs = now;
            // The published tracks went with the old connection. The microphone, camera and screen
            // flags stay as they were.
            p->kinds.clear();
            p->live = false;
        } else {
            busyCheck(me, call.id);
            // Concerns newcomers; someone who rejoins does not need a new place.
            if (call.peers.size() >= GcallsModule::kMaxPeople)
                refuse(Status::Forbidden, QStringLiteral("the call is full"), "full", {{"max", GcallsModule::kMaxPeople}});
            Peer joining;
            joining.uid = me;
            joining.device = device;
            joining.joinedAt = now;
            joining.seenMs = now;
            call.peers << joining;
            // A user who left and comes back is not counted a second time.
            if (!call.everJoined.contains(me))
                call.everJoined << me;
        }
        // Must be asked before save, which puts the row in the table and would make each call look
        // old.
        const bool fresh = !find(call.id).has_value();
        if (!save(call))
            refuse(Status::InternalServerError, QStringLiteral("cannot store the call"));
        notify(me, {{"kind", "joined"}, {"callID", call.id}, {"groupID", call.groupID}});
        // Rings once, when the call is new. Members already in it, here the starter, are passed
        // over; later entries reach the group through changed.
        if (fresh)
            for (const QString& member : members(call.groupID))
                if (!call.peer(member))
                    notify(member, {{"kind", "ring"},
                                    {"callID", call.id},
                                    {"groupID", call.groupID},
                                    {"from", me},
                                    {"media", call.media},
                                    {"ringSeconds", GcallsModule::kRingSeconds},
                                    {"call", call.view()}});
        changed(call);
        // Tells the client whether a video slot is free at this moment. It reserves nothing: state
        // counts again when the camera is switched on.
        int cams = 0;
        for (const Peer& o : call.peers)
            cams += o.cam ? 1 : 0;
        return {{"call", call.view()},
                {"iceServers", module_.iceServers()},
                {"iceTTL", module_.iceTTL()},
                {"camAllowed", cams < GcallsModule::kMaxVideo}};
    }

    void removePeer(Call& call, const QString& uid)
    {
        // uid must not refer to a string inside call.peers, because erasing would change or
        // destroy it; the callers pass strings of their own.
        call.peers.erase(std::remove_if(call.peers.begin(), call.peers.end(),
                                        [&](const Peer& p) { return p.uid == uid; }),
                         call.peers.end());
        dropMedia(call.id, uid);
        // end saves the call and tells the members itself, so the steps below are for calls that
        // go on.
        if (call.peers.isEmpty()) {
            end(call);
            return;
        }
        save(call);
        changed(call);
    }

    void end(Call& call)
    {
        call.ended = true;
        // forceEnd arrives here with people still in the call; after removePeer the list is
        // already empty.
        for (const Peer& p : call.peers)
            dropMedia(call.id, p.uid);
        call.peers.clear();
        // If the row cannot be written, the call is still live in the table, so no end is
        // announced and no record is posted.
        if (!save(call))
            return;
        for (const QString& member : members(call.groupID))
            notify(member, {{"kind", "ended"}, {"callID", call.id}, {"groupID", call.groupID}});
        ImModule* im = ImModule::of(server_);
        if (!im)
            return;
        // Counted from the creation and held at zero if the clock was set back: created at 10000
        // ms and ended at 75500 ms gives 65 seconds. If nobody but the starter ever joined, the
        // record says 0.
        const qint64 secs = qMax<qint64>(0, (server_.nowMs() - call.createdAt) / 1000);
        const QJsonObject record{{"gcall", QJsonObject{{"callID", call.id},
                                                       {"media", call.media},
                                                       {"secs", call.everJoined.size() > 1 ? secs : 0},
                                                       {"count", int(call.everJoined.size())}}}};
        // The record travels as JSON text inside the custom message, which is handed to deliver
        // together with the starter's id.
        const QString data = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
        im->deliver(QJsonObject{{"sessionType", 3},
                                {"groupID", call.groupID},
                                {"contentType", 110},
                                {"customElem", QJsonObject{{"data", data}, {"extension", ""}, {"description", ""}}}},
                    call.starter);
    }

    // Every member hears of the new view (participants, banners and ringing screens).
    void changed(const Call& call)
    {
        // Built once, since it is the same for all members; notify adds the part that differs.
        const QJsonObject view = call.view();
        for (const QString& member : members(call.groupID))
            notify(member, {{"kind", "update"}, {"callID", call.id}, {"groupID", call.groupID}, {"call", view}});
    }

    // data is taken by value, so each user gets a copy with their own id under "for". Without the
    // messaging module nothing is sent.
    void notify(const QString& user, QJsonObject data)
    {
        data.insert(QStringLiteral("for"), user);
        if (ImModule* im = ImModule::of(server_))
            im->pushBusinessNotice(user, QStringLiteral("kesh.gcall"), data);
    }

    // ---- storage ---------------------------------------------------------

    static Call callOf(const QSqlQuery& q)
    {
        // Columns are read by position, so this order must match the column list in select.
        Call c;
        c.id = q.value(0).toString();
        c.groupID = q.value(1).toString();
        c.starter = q.value(2).toString();
        c.media = q.value(3).toString();
        c.createdAt = q.value(4).toLongLong();
        c.ended = q.value(5).toInt() != 0;
        for (const QJsonValue& v : QJsonDocument::fromJson(q.value(6).toByteArray()).array())
            c.peers << Peer::fromStored(v.toObject());
        for (const QJsonValue& v : QJsonDocument::fromJson(q.value(7).toByteArray()).array())
            c.everJoined << v.toString();
        return c;
    }

    QList<Call> select(const QString& where, const QVariantList& binds)
    {
        // where becomes part of the SQL text, so pass fixed conditions and hand over values
        // through binds. A failed query gives an empty list, which callers take for no such call.
        QSqlQuery q(server_.db());
        q.prepare(QStringLiteral("SELECT id, group_id, starter, media, created_ms, ended, peers, ever FROM gcalls WHERE ") +
                  where);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        QList<Call> out;
        if (q.exec())
            while (q.next())
                out << callOf(q);
        return out;
    }

    std::optional<Call> find(const QString& id)
    {
        const QList<Call> calls = select(QStringLiteral("id = ?"), {id});
        return calls.isEmpty() ? std::nullopt : std::optional<Call>(calls.first());
    }
    QList<Call> liveCalls() { return select(QStringLiteral("ended = 0"), {}); }
    std::optional<Call> liveIn(const QString& groupID)
    {
        const QList<Call> calls = select(QStringLiteral("ended = 0 AND group_id = ?"), {groupID});
        return calls.isEmpty() ? std::nullopt : std::optional<Call>(calls.first());
    }
    // Returns a copy, so changes last only if save is called. An unknown id answers 404 and an
    // ended call 410.
    Call liveCall(const QString& id)
    {
        const std::optional<Call> call = find(id);
        if (!call)
            refuse(Status::NotFound, QStringLiteral("no such call"));
        if (call->ended)
            refuse(Status::Gone, QStringLiteral("the call is over"), "ended");
        return *call;
    }

    // Writes the whole participant list, so a copy loaded before a wait would undo changes made
    // meanwhile; push therefore loads the call again. For an existing row the id, group, starter,
    // media and creation time keep their first values.
    bool save(const Call& call)
    {
        QJsonArray peers;
        for (const Peer& p : call.peers)
            peers.append(p.stored());
        QSqlQuery q(server_.db());
        q.prepare("INSERT INTO gcalls (id, group_id, starter, media, created_ms, ended, peers, ever)"
                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET ended = excluded.ended,"
                  " peers = excluded.peers, ever = excluded.ever");
        // Bound in the order of the column list above; a new column has to be added in the same
        // place in both.
        for (const QVariant& v : QVariantList{call.id, call.groupID, call.starter, call.media, call.createdAt,
                                              call.ended ? 1 : 0,
                                              QJsonDocument(peers).toJson(QJsonDocument::Compact),
                                              QJsonDocument(QJsonArray::fromStringList(call.everJoined))
                                                  .toJson(QJsonDocument::Compact)})
            q.addBindValue(v);
        return q.exec();
    }

    DevServer& server_;
    GcallsModule& module_;
    // Recent start times by user, for the limit in start. Kept in memory, so a restart clears
    // them.
    QHash<QString, QList<qint64>> starts_;
};

} // namespace

GcallsModule::GcallsModule(DevServer& server) : QObject(&server), server_(server)
{
    // of finds the module by this name, so the two texts must stay the same.
    setObjectName(QStringLiteral("gcalls"));
}

GcallsModule* GcallsModule::of(DevServer& server)
{
    return server.findChild<GcallsModule*>(QStringLiteral("gcalls"), Qt::FindDirectChildrenOnly);
}

QJsonArray GcallsModule::iceServers() const
{
    // The group calls have no list of their own and use that of the one-to-one calls; without that
    // module the list is empty.
    CallsModule* calls = CallsModule::of(server_);
    return calls ? calls->iceServers() : QJsonArray();
}

// Plans one refusal for the next request to an endpoint, named as the routes name it. An empty
// user means anyone. A second plan for the same endpoint replaces the first, and code also serves
// as the error text.
void GcallsModule::refuseNext(const QString& endpoint, int status, const QString& code, QJsonObject extra,
                              const QString& user)
{
    extra.insert(QStringLiteral("code"), code);
    extra.insert(QStringLiteral("error"), code);
    refusals_.insert(endpoint, Refusal{status, extra, user});
}

std::optional<std::pair<int, QJsonObject>> GcallsModule::takeRefusal(const QString& endpoint, const QString& user)
{
    const auto it = refusals_.constFind(endpoint);
    // A plan for one user stays in place when another user calls the endpoint.
    if (it == refusals_.constEnd() || (!it->user.isEmpty() && it->user != user))
        return std::nullopt;
    // Taken out as it is used, so the request after this one goes through normally.
    const Refusal r = refusals_.take(endpoint);
    return std::pair{r.status, r.body};
}

// A short-lived instance is enough, since the call is loaded from the database.
void GcallsModule::forceEnd(const QString& callID) { Gcalls(server_, *this).forceEnd(callID); }

void GcallsModule::sweep() { Gcalls(server_, *this).sweep(); }

void installGcallsModule(DevServer& server)
{
    auto* module = new GcallsModule(server);
    // Each route's lambda holds a share of this object, so it lives as long as the routes do.
    auto calls = std::make_shared<Gcalls>(server, *module);
    // Without its tables the module gets no routes and no timer.
    if (!calls->createSchema())
        return;
    using Method = QHttpServerRequest::Method;
    QHttpServer& http = server.http();
    http.route("/biz/gcalls", Method::Post, [calls](const QHttpServerRequest& r) {
        return calls->handle("start", r, [&](const QString& me) { return calls->start(me, r); });
    });
    http.route("/biz/gcalls/mine", Method::Get, [calls](const QHttpServerRequest& r) {
        return calls->handle("mine", r, [&](const QString& me) { return calls->mine(me); });
    });
    http.route("/biz/gcalls/group/<arg>", Method::Get, [calls](const QString& id, const QHttpServerRequest& r) {
        return calls->handle("group", r, [&](const QString& me) { return calls->group(me, id); });
    });
    http.route("/biz/gcalls/group/<arg>/setting", Method::Put, [calls](const QString& id, const QHttpServerRequest& r) {
        return calls->handle("setting", r, [&](const QString& me) { return calls->setting(me, id, r); });
    });
    // The media steps answer once the media side is done, off the loop.
    using Step = Gcalls::MediaStep (Gcalls::*)(const QString&, const QString&, const QHttpServerRequest&);
    // Each name is both the end of the URL and the key under which refuseNext plans a refusal.
    for (const auto& [op, step] : {std::pair<const char*, Step>{"push", &Gcalls::push},
                                   std::pair<const char*, Step>{"pull", &Gcalls::pull},
                                   std::pair<const char*, Step>{"renegotiate", &Gcalls::renegotiate}}) {
        const QString name = QString::fromLatin1(op);
        // Registered ahead of the general route below, whose pattern fits these paths too but
        // which answers "not found" for these names.
        http.route(QStringLiteral("/biz/gcalls/<arg>/") + name, Method::Post,
                   [calls, name, step](const QString& id, const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                       calls->handleMedia(name, r, std::move(responder),
                                          [&](const QString& me) { return (calls.get()->*step)(me, id, r); });
                   });
    }
    http.route("/biz/gcalls/<arg>/<arg>", Method::Post,
               [calls](const QString& id, const QString& op, const QHttpServerRequest& r) {
                   // op comes straight from the path and is checked in the branches below. An
                   // unknown one is refused after sign-in, so without a valid token the answer is
                   // 401, not 404.
                   return calls->handle(op, r, [&](const QString& me) -> QJsonObject {
                       if (op == QLatin1String("join"))
                           return calls->join(me, id, r);
                       if (op == QLatin1String("state"))
                           return calls->state(me, id, r);
                       if (op == QLatin1String("ice"))
                           return calls->ice(me, id, r);
                       if (op == QLatin1String("leave") || op == QLatin1String("decline") ||
                           op == QLatin1String("ping"))
                           return calls->op(me, id, op, r);
                       refuse(Status::NotFound, QStringLiteral("not found"));
                   });
               });
    // A child of the module, so the timer is deleted with it and does not fire on a module that is
    // gone.
    auto* clock = new QTimer(module);
    QObject::connect(clock, &QTimer::timeout, module, [module] { module->sweep(); });
    // Looks once a second, so a silent participant is removed up to about a second after kSilentMs
    // has passed.
    clock->start(1000);
}

} // namespace devserver
