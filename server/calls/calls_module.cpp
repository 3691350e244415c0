/*
 * Runs one-to-one calls: HTTP handlers move a stored call from ringing to active to ended and push
 * notices to the two users. Every operation loads the row from the store, checks it, writes it
 * back and then notifies, so Calls itself holds no call state. Handlers reject a request by
 * throwing Refusal through refuse(), which handle() turns into the JSON error reply. A one-second
 * timer runs sweep() to close calls that rang too long or whose party went silent. Each ending
 * passes through end(), which saves it, tells the parties and posts a record into the chat.
 */
#include "server/calls/calls_module.h"

#include "server/biz/public_config.h"
#include "server/im/im_module.h"

#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace devserver {

namespace {

using Status = QHttpServerResponder::StatusCode;
using calls::CallRow;

// Bounds the whole request body before it is parsed; signal() applies its own limit to the "data"
// text inside.
constexpr qsizetype kMaxBodyBytes = 80 * 1024;

// A refusal: the status and the business error envelope, with the
// machine-readable "code" and, for calls that are over, the "reason".
struct Refusal {
    Status status;
    QString error;
    // Merged into the top level of the reply body, next to "error".
    QJsonObject extra;
};

// Must run below handle(), which holds the only catch for Refusal. As it does not return, code
// after a check can rely on the condition, for example dereference an optional.
[[noreturn]] void refuse(Status status, const QString& error, QJsonObject extra = {})
{
    throw Refusal{status, error, std::move(extra)};
}

// The length is tested before the pattern, so the expression does not run on text longer than max.
// Empty text fails, so callers that allow a missing value test for that first, as device() does.
bool plainToken(const QString& text, int max)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.:-]+$"));
    return !text.isEmpty() && text.size() <= max && re.match(text).hasMatch();
}

// The ending of a call and who hears of it.
struct Ending {
    QString reason;
    // Both default to false. A busy or offline callee was not sent a ring, so dial() sets only
    // tellCaller for these endings.
    bool tellCaller = false;
    bool tellCallee = false;
};

// Tells whether a reason may appear as "result" in the chat record; end() writes "done" for any
// other. A new ending reason has to be added here to show up in the chat.
bool recordResult(const QString& reason)
{
    for (const char* r : {"done", "missed", "canceled", "declined", "busy", "offline", "failed"})
        if (reason == QLatin1String(r))
            return true;
    return false;
}

class Calls {
public:
    Calls(DevServer& server, CallsModule& module) : server_(server), module_(module) {}

    // Runs handler for the signed-in caller of the request.
    QHttpServerResponse handle(const QHttpServerRequest& request,
                               const std::function<QJsonObject(const QString& me)>& handler)
    {
        // The order matters: an unsigned request gets 401 before its size is looked at, and no
        // handler runs without a user id.
        const auto me = server_.bearerUser(request);
        if (!me)
            return DevServer::errorReply(Status::Unauthorized, QStringLiteral("sign in first"));
        if (request.body().size() > kMaxBodyBytes)
            return DevServer::errorReply(Status::PayloadTooLarge, QStringLiteral("request too large"));
        try {
            return DevServer::jsonReply(handler(*me));
        } catch (const Refusal& r) {
            // "error" is inserted last, so it wins over a key of the same name in extra.
            QJsonObject body = r.extra;
            body.insert(QStringLiteral("error"), r.error);
            return QHttpServerResponse(body, r.status);
        }
    }

    QJsonObject dial(const QString& me, const QHttpServerRequest& request)
    {
        // Calls are on unless the config holds an explicit false; a missing or non-boolean value
        // counts as true.
        if (!publicConfig(server_).value(QLatin1String("calls")).toBool(true))
            refuse(Status::Forbidden, QStringLiteral("calls are off"), {{"code", "disabled"}});
        const QJsonObject body = jsonBody(request);
        const QString to = body.value(QLatin1String("to")).toString();
        const QString kind = body.value(QLatin1String("kind")).toString();
        if (!plainToken(to, 64) || to == me)
            refuse(Status::BadRequest, QStringLiteral("\"to\" must name another user"));
        if (kind != QLatin1String("voice") && kind != QLatin1String("video"))
            refuse(Status::BadRequest, QStringLiteral("\"kind\" must be voice or video"));
        ImModule& im = imModule();
        if (!im.store().userExists(to))
            refuse(Status::NotFound, QStringLiteral("no such user"), {{"code", "unavailable"}});
        // Friendship must hold in both directions and neither side may block the other. All four
        // cases give the same answer, so the caller cannot tell a block from a missing friendship.
        if (!im.store().isFriend(me, to) || !im.store().isFriend(to, me) || im.store().isBlocked(me, to) ||
            im.store().isBlocked(to, me))
            refuse(Status::Forbidden, QStringLiteral("only friends can call each other"), {{"code", "not_friend"}});
        const qint64 now = server_.nowMs();
        // Counts the caller's dials of the last 60 seconds; the dial that finds kDialsPerMinute
        // earlier ones is refused.
        if (module_.store().dialsSince(me, now - 60000) >= CallsModule::kDialsPerMinute)
            refuse(Status::TooManyRequests, QStringLiteral("too many calls, try later"), {{"code", "rate"}});
        if (module_.store().liveOf(me))
            refuse(Status::Conflict, QStringLiteral("you are in a call"), {{"code", "self_busy"}});

        CallRow call;
        call.id = QUuid::createUuid().toString(QUuid::Id128);
        call.caller = me;
        call.callee = to;
        call.kind = kind;
        call.state = QStringLiteral("ringing");
        call.callerDevice = device(request);
        call.createdMs = now;
        // Dialling counts as the caller's first sign of life; sweep() measures silence from here
        // until a ping or signal arrives.
        call.callerSeenMs = now;
        // Has to be asked before insert(): afterwards the new ringing call could itself be found
        // as the live call of the callee.
        const bool calleeBusy = module_.store().liveOf(to).has_value();
        if (!module_.store().insert(call))
            refuse(Status::InternalServerError, QStringLiteral("cannot store the call"));
        // Busy and offline are not request errors. The call is stored and ended at once, the
        // caller hears the reason through the "ended" notice, and the reply still carries the
        // callID. That notice is pushed before the reply is returned, so a client must cope with
        // either order.
        if (calleeBusy)
            end(call, {QStringLiteral("busy"), true, false});
        else if (!im.push().online(to))
            end(call, {QStringLiteral("offline"), true, false});
        else
            notify(to, {{"kind", "ring"}, {"callID", call.id}, {"from", me}, {"media", kind}});
        return {{"callID", call.id}, {"iceServers", module_.iceServers()}, {"policy", "all"}};
    }

    // Turns a ringing call into an active one. Of several devices of the callee the first one
    // wins; a later one finds the state active and gets 409 with "taken", while a call that is
    // already over gives 410 with its reason.
    QJsonObject accept(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        CallRow call = partyCall(me, id);
        if (me != call.callee)
            refuse(Status::Forbidden, QStringLiteral("only the called user answers"));
        overIfEnded(call);
        if (call.state != QLatin1String("ringing"))
            refuse(Status::Conflict, QStringLiteral("already answered"), {{"code", "taken"}});
        const qint64 now = server_.nowMs();
        call.state = QStringLiteral("active");
        // call is a local copy, so a bad device header refused here leaves the stored call
        // ringing.
        call.calleeDevice = device(request);
        // The talk time in end() counts from acceptedMs. calleeSeenMs must be set together with
        // the state, because sweep() starts to check the callee once the call no longer rings.
        call.acceptedMs = now;
        call.calleeSeenMs = now;
        if (!module_.store().update(call))
            refuse(Status::InternalServerError, QStringLiteral("cannot store the call"));
        notify(call.caller, {{"kind", "accepted"}, {"callID", call.id}});
        // Goes to the callee too, with the answering device, so that the callee's devices can tell
        // which of them took the call.
        notify(call.callee, {{"kind", "taken"}, {"callID", call.id}, {"device", call.calleeDevice}});
        return {{"iceServers", module_.iceServers()}, {"policy", "all"}};
    }

    // cancel (the caller), decline (the callee) or hangup (either).
    QJsonObject finish(const QString& me, const QString& id, const QString& op)
    {
        CallRow call = partyCall(me, id);
        const bool caller = me == call.caller;
        if (op == QLatin1String("cancel") && !caller)
            refuse(Status::Forbidden, QStringLiteral("only the caller cancels"));
        if (op == QLatin1String("decline") && caller)
            refuse(Status::Forbidden, QStringLiteral("only the called user declines"));
        overIfEnded(call);
        QString reason = QStringLiteral("done");
        if (call.state == QLatin1String("ringing"))
            reason = caller ? QStringLiteral("canceled") : QStringLiteral("declined");
        // The ender's other devices hear of it too: a declined call stops ringing everywhere.
        end(call, {reason, true, true});
        return {};
    }

    // Renews the caller's or callee's last-seen time, which keeps sweep() from ending the call as
    // failed. On an ended call it gives 410 with the reason, so a client that missed the notice
    // learns of the end here.
    QJsonObject ping(const QString& me, const QString& id)
    {
        const std::optional<CallRow> found = module_.store().find(id);
        if (!found)
            refuse(Status::NotFound, QStringLiteral("no such call"));
        CallRow call = *found;
        if (!call.party(me))
            refuse(Status::Forbidden, QStringLiteral("not your call"));
        overIfEnded(call);
        (me == call.caller ? call.callerSeenMs : call.calleeSeenMs) = server_.nowMs();
        module_.store().update(call);
        return {};
    }

    // Passes a signal to the other party without looking into its data. Only an active call
    // accepts signals, so nothing can be exchanged before the callee has answered.
    QJsonObject signal(const QString& me, const QString& id, const QHttpServerRequest& request)
    {
        const QJsonObject body = jsonBody(request);
        CallRow call = partyCall(me, id);
        overIfEnded(call);
        if (call.state != QLatin1String("active"))
            refuse(Status::Conflict, QStringLiteral("the call is not answered yet"));
        const QString type = body.value(QLatin1String("type")).toString();
        static const QStringList types = {"offer", "answer", "ice", "control"};
        if (!types.contains(type))
            refuse(Status::BadRequest, QStringLiteral("unknown signal type"));
        const QJsonValue data = body.value(QLatin1String("data"));
        if (!data.isString())
            refuse(Status::BadRequest, QStringLiteral("\"data\" must be a text"));
        // The limit is in UTF-8 bytes, not characters: an "é" counts as 2.
        if (data.toString().toUtf8().size() > CallsModule::kMaxSignalBytes)
            refuse(Status::PayloadTooLarge, QStringLiteral("signal too large"));
        (me == call.caller ? call.callerSeenMs : call.calleeSeenMs) = server_.nowMs();
        // A signal counts as a sign of life just like a ping.
        module_.store().update(call);
        notify(call.other(me), {{"kind", "signal"}, {"callID", call.id}, {"type", type}, {"data", data}});
        return {};
    }

    // Lets a client find its current call again, for instance after a restart; "call" is null when
    // there is none. The device is that of the asking user's own side, and on the callee's side
    // accept() fills it in, so it is not yet known while the call rings.
    QJsonObject active(const QString& me)
    {
        const std::optional<CallRow> call = module_.store().liveOf(me);
        if (!call)
            return {{"call", QJsonValue::Null}};
        const bool caller = me == call->caller;
        return {{"call", QJsonObject{{"callID", call->id},
                                     {"state", call->state},
                                     {"role", caller ? "caller" : "callee"},
                                     {"peer", call->other(me)},
                                     {"kind", call->kind},
                                     {"device", caller ? call->callerDevice : call->calleeDevice}}}};
    }

    void sweep()
    {
        const qint64 now = server_.nowMs();
        // The configured seconds are held between 10 and 120, with 30 when the value is missing: 5
        // becomes 10 and 300 becomes 120, so a bad setting can neither drop calls at once nor keep
        // dead ones for long.
        const qint64 lostMs =
            qBound(10, publicConfig(server_).value(QLatin1String("callLostSeconds")).toInt(30), 120) * 1000LL;
        // Each row is copied because end() changes it.
        for (CallRow call : module_.store().live()) {
            const bool ringing = call.state == QLatin1String("ringing");
            // The ring limit is tested first, so a call that reaches both limits in one sweep is
            // "missed" rather than "failed". Before the answer only the caller's silence counts.
            // With 30 seconds, a caller last seen at 100000 ms is lost from 130000 ms on.
            if (ringing && now - call.createdMs >= CallsModule::kRingMs)
                end(call, {QStringLiteral("missed"), true, true});
            else if (now - call.callerSeenMs >= lostMs || (!ringing && now - call.calleeSeenMs >= lostMs))
                end(call, {QStringLiteral("failed"), true, true});
        }
    }

private:
    // For handlers only, since it refuses with 503. notify() and end() look the module up
    // themselves, because sweep() calls them from the timer, where no handle() would catch the
    // Refusal.
    ImModule& imModule()
    {
        ImModule* im = ImModule::of(server_);
        if (!im)
            refuse(Status::ServiceUnavailable, QStringLiteral("calls are not available"), {{"code", "unavailable"}});
        return *im;
    }

    static QJsonObject jsonBody(const QHttpServerRequest& request)
    {
        const auto body = DevServer::jsonBody(request);
        if (!body)
            refuse(Status::BadRequest, QStringLiteral("the body must be a JSON object"));
        return *body;
    }

    // A missing header is allowed and gives an empty device; a present but malformed one is
    // refused.
    static QString device(const QHttpServerRequest& request)
    {
        const QString d = QString::fromUtf8(DevServer::header(request, "X-Kesh-Device"));
        if (d.isEmpty())
            return {};
        if (!plainToken(d, 128))
            refuse(Status::BadRequest, QStringLiteral("bad device"));
        return d;
    }

    // Loads the call and makes sure me takes part in it. The result is a copy, so changes count
    // only after update().
    CallRow partyCall(const QString& me, const QString& id)
    {
        const std::optional<CallRow> call = module_.store().find(id);
        if (!call)
            refuse(Status::NotFound, QStringLiteral("no such call"));
        if (!call->party(me))
            refuse(Status::Forbidden, QStringLiteral("not your call"));
        return *call;
    }

    // Handlers call this before they test for a particular state, so that an ended call gives 410
    // and its reason instead of a conflict.
    static void overIfEnded(const CallRow& call)
    {
        if (!call.live())
            refuse(Status::Gone, QStringLiteral("the call is over"), {{"reason", call.reason}});
    }

    // data is taken by value, so when end() passes one object for both parties each still gets its
    // own "for". Without an IM module nothing is sent.
    void notify(const QString& user, QJsonObject data)
    {
        data.insert(QStringLiteral("for"), user);
        if (ImModule* im = ImModule::of(server_))
            im->pushBusinessNotice(user, QStringLiteral("kesh.call"), data);
    }

    // The single way to close a call, used by dial(), finish() and sweep(). The caller must pass a
    // live call, as the state is not checked here and a second run would post a second record.
    void end(CallRow& call, const Ending& ending)
    {
        const qint64 now = server_.nowMs();
        // Whole seconds since the answer, 0 when the call was not accepted. Accepted at 10000 and
        // ended at 75900 ms gives 65. qMax keeps the value from going negative if the clock was
        // set back.
        const qint64 secs = call.acceptedMs > 0 ? qMax<qint64>(0, (now - call.acceptedMs) / 1000) : 0;
        call.state = QStringLiteral("ended");
        call.reason = ending.reason;
        call.endedMs = now;
        // Saving comes first: if it fails, nobody is told of an ending the store does not hold.
        if (!module_.store().update(call))
            return;
        const QJsonObject ended{{"kind", "ended"}, {"callID", call.id}, {"reason", ending.reason}};
        if (ending.tellCaller)
            notify(call.caller, ended);
        if (ending.tellCallee)
            notify(call.callee, ended);
        ImModule* im = ImModule::of(server_);
        if (!im)
            return;
        const QJsonObject record{{"type", "kesh.call"},
                                 {"result", recordResult(ending.reason) ? ending.reason : QStringLiteral("done")},
                                 {"secs", secs},
                                 {"kind", call.kind}};
        const QString data = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
        // The record is sent as the caller whoever ended the call, so in the chat it always reads
        // as a message from the caller to the callee.
        im->deliver(QJsonObject{{"sessionType", 1},
                                {"recvID", call.callee},
                                {"contentType", 110},
                                {"customElem", QJsonObject{{"data", data}, {"extension", ""}, {"description", ""}}}},
                    call.caller);
    }

    DevServer& server_;
    CallsModule& module_;
};

} // namespace

CallsModule::CallsModule(DevServer& server) : QObject(&server), server_(server), store_(server)
{
    // of() finds the module by this name among the direct children of the server, so the name and
    // the parent passed to QObject must both stay as they are.
    setObjectName(QStringLiteral("calls"));
    QFile file(QDir(server.dataDir()).filePath(QStringLiteral("calls.json")));
    // A missing or unreadable file, or one without an "iceServers" array, leaves the list empty
    // and calls still work. The file is read at construction, so an edit takes effect with the
    // next start.
    if (file.open(QIODevice::ReadOnly))
        iceServers_ = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("iceServers")).toArray();
}

CallsModule* CallsModule::of(DevServer& server)
{
    return server.findChild<CallsModule*>(QStringLiteral("calls"), Qt::FindDirectChildrenOnly);
}

// A temporary Calls is enough, as it holds only two references and all call data is in the store.
void CallsModule::sweep() { Calls(server_, *this).sweep(); }

void installCallsModule(DevServer& server)
{
    auto* module = new CallsModule(server);
    // Without the tables neither the routes nor the timer are set up.
    if (!module->store().createSchema())
        return;
    // Each route copies the shared pointer, which keeps the object alive as long as any handler
    // exists.
    auto calls = std::make_shared<Calls>(server, *module);
    using Method = QHttpServerRequest::Method;
    QHttpServer& http = server.http();
    http.route("/biz/calls", Method::Post, [calls](const QHttpServerRequest& r) {
        return calls->handle(r, [&](const QString& me) { return calls->dial(me, r); });
    });
    http.route("/biz/calls/active", Method::Get, [calls](const QHttpServerRequest& r) {
        return calls->handle(r, [&](const QString& me) { return calls->active(me); });
    });
    http.route("/biz/calls/<arg>/<arg>", Method::Post,
               [calls](const QString& id, const QString& op, const QHttpServerRequest& r) {
                   return calls->handle(r, [&](const QString& me) -> QJsonObject {
                       if (op == QLatin1String("accept"))
                           return calls->accept(me, id, r);
                       if (op == QLatin1String("cancel") || op == QLatin1String("decline") ||
                           op == QLatin1String("hangup"))
                           return calls->finish(me, id, op);
                       if (op == QLatin1String("ping"))
                           return calls->ping(me, id);
                       if (op == QLatin1String("signal"))
                           return calls->signal(me, id, r);
                       // An unknown op ends here, after the sign-in check in handle(). refuse()
                       // does not return, so the lambda needs no value on this path.
                       refuse(Status::NotFound, QStringLiteral("not found"));
                   });
               });
    // The timer belongs to the module and stops with it. At one tick per second a timeout is
    // noticed up to about a second late.
    auto* clock = new QTimer(module);
    QObject::connect(clock, &QTimer::timeout, module, [module] { module->sweep(); });
    clock->start(1000);
}

} // namespace devserver
