/*
 * Stands between the HTTP server and the message routes: it wraps a handler so that the handler
 * gets the caller's user id and its refusals come back as JSON errors. It also holds the checks
 * handlers share, which ask the IM store whether a caller belongs to a conversation and can see a
 * message. A handler is expected to call memberConversation first and pass the id it returns to
 * the other lookups, since those do not test membership themselves. The IM module must exist
 * before installMsgsModule runs, because the module keeps a reference to it.
 */
#include "server/msgs/msgs_module.h"

#include <QJsonDocument>

namespace devserver {

using namespace bizroute;

namespace {

// Sign-in is tested before size, so a caller without a valid token gets 401 even for an oversized
// body. The handler runs inside the try, which lets it refuse from any depth by throwing instead
// of passing error values back.
QHttpServerResponse answer(DevServer& server, const QHttpServerRequest& request,
                           const std::function<QJsonObject(const QString&)>& handler)
{
    const auto me = server.bearerUser(request);
    if (!me)
        return DevServer::errorReply(Status::Unauthorized, QStringLiteral("sign in first"));
    if (request.body().size() > kMaxBodyBytes)
        return DevServer::errorReply(Status::PayloadTooLarge, QStringLiteral("request too large"));
    try {
        return DevServer::jsonReply(handler(*me));
    } catch (const BizError& e) {
        return DevServer::errorReply(e.status, e.message);
    } catch (const DetailedRefusal& e) {
        // The body goes out as thrown, so extra fields such as "max" in the pin limit reach the
        // client.
        return DevServer::jsonReply(e.body, e.status);
    } catch (const ImError& e) {
        // The code inside an ImError is dropped here and the status becomes 400. A handler that
        // needs to tell the codes apart has to catch the error itself, as sendRecord does.
        return DevServer::errorReply(Status::BadRequest, e.message);
    }
}

constexpr int kRevokeNotice = 2101;

} // namespace

QJsonObject messageEx(const QJsonObject& message)
{
    // Text that fails to parse, or parses to an array, yields an empty object, so callers can look
    // up keys without testing first.
    return QJsonDocument::fromJson(message.value("ex").toString().toUtf8()).object();
}

QString messageText(const QJsonObject& message)
{
    switch (message.value("contentType").toInt()) {
    case 101:
        return message.value("textElem").toObject().value("content").toString();
    case 106:
        return message.value("atTextElem").toObject().value("text").toString();
    case 114:
        return message.value("quoteElem").toObject().value("text").toString();
    case 102:
    // These kinds have no text element of their own; their caption travels in the extension JSON.
    case 104:
    case 105:
        return messageEx(message).value("caption").toString();
    default:
        return {};
    }
}

bool isRevoked(const QJsonObject& message)
{
    return message.value("contentType").toInt() == kRevokeNotice;
}

MsgsModule::MsgsModule(DevServer& server, ImModule& im) : QObject(&server), server_(server), im_(im)
{
    // The name is the key by which of() finds the module, so both strings must stay equal.
    setObjectName("msgs");
}

MsgsModule* MsgsModule::of(DevServer& server)
{
    // Gives null until installMsgsModule has created the module as a direct child of the server.
    return server.findChild<MsgsModule*>("msgs", Qt::FindDirectChildrenOnly);
}

void MsgsModule::route(const QString& path, QHttpServerRequest::Method method, Handler handler)
{
    // The handler is captured by value because the route outlives this call. The inner lambda may
    // capture by reference, as answer() runs it before returning.
    server_.http().route(path, method, [this, handler](const QHttpServerRequest& request) {
        return answer(server_, request, [&](const QString& me) { return handler(me, request); });
    });
}

void MsgsModule::route(const QString& path, QHttpServerRequest::Method method, ArgHandler handler)
{
    // The path argument is handed on unchecked; a handler validates it, as ownRecord does for
    // record ids.
    server_.http().route(path, method, [this, handler](const QString& arg, const QHttpServerRequest& request) {
        return answer(server_, request, [&](const QString& me) { return handler(me, arg, request); });
    });
}

QString MsgsModule::memberConversation(const QString& conversationId, const QString& me) const
{
    if (conversationId.size() > 200)
        fail(Status::BadRequest, QStringLiteral("bad conversation id"));
    if (conversationId.startsWith(QLatin1String("sg_"))) {
        id(conversationId.mid(3), "conversation id");
        // Role 0 is how the store reports a user who is not in the group.
        if (im_.store().roleOf(conversationId.mid(3), me) == 0)
            fail(Status::Forbidden, QStringLiteral("not a member of this conversation"));
        return conversationId;
    }
    if (!conversationId.startsWith(QLatin1String("si_")))
        fail(Status::BadRequest, QStringLiteral("bad conversation id"));
    // User ids may contain underscores, so the pair is not split at the first one. The caller's id
    // is cut off one end instead: for me "a_b" and pair "a_b_c" the peer is "c".
    const QString pair = conversationId.mid(3);
    QString peer;
    if (pair.startsWith(me + QLatin1Char('_')))
        peer = pair.mid(me.size() + 1);
    else if (pair.endsWith(QLatin1Char('_') + me))
        peer = pair.left(pair.size() - me.size() - 1);
    // Peer stays empty when the caller is at neither end. Rebuilding the id rejects a spelling
    // that singleConversationId would not produce, so one chat cannot be addressed under two ids.
    if (peer.isEmpty() || singleConversationId(me, peer) != conversationId || !im_.store().userExists(peer))
        fail(Status::Forbidden, QStringLiteral("not a member of this conversation"));
    return conversationId;
}

QStringList MsgsModule::members(const QString& conversationId) const
{
    if (conversationId.startsWith(QLatin1String("sg_")))
        return im_.store().groupMembers(conversationId.mid(3));
    QStringList out = im_.membersOf(conversationId);
    if (out.size() < 2) {
        // Before the first message the pair is only in the id.
        const QString pair = conversationId.mid(3);
        // Tries each underscore as the border: "a_b_c" is read as "a" and "b_c", then as "a_b" and
        // "c". The first split that rebuilds the same id and names two existing users wins.
        for (qsizetype i = pair.indexOf(QLatin1Char('_')); i > 0; i = pair.indexOf(QLatin1Char('_'), i + 1)) {
            const QString a = pair.left(i), b = pair.mid(i + 1);
            if (singleConversationId(a, b) == conversationId && im_.store().userExists(a) && im_.store().userExists(b))
                return {a, b};
        }
    }
    return out;
}

int MsgsModule::roleIn(const QString& conversationId, const QString& me) const
{
    return conversationId.startsWith(QLatin1String("sg_")) ? im_.store().roleOf(conversationId.mid(3), me) : 0;
}

std::optional<QJsonObject> MsgsModule::visibleMessage(const QString& conversationId, qint64 seq, const QString& me) const
{
    const QJsonArray found = im_.store().messagesBySeq(conversationId, me, seq, seq);
    if (found.isEmpty())
        return std::nullopt;
    return found.first().toObject();
}

std::optional<QJsonObject> MsgsModule::visibleMessage(const QString& conversationId, const QString& clientMsgId,
                                                      const QString& me) const
{
    const auto message = im_.store().messageByClientId(conversationId, clientMsgId);
    if (!message)
        return std::nullopt;
    // The lookup by client id does not take the caller into account, so the message is fetched
    // again by seq, which applies the caller's view.
    return visibleMessage(conversationId, message->value("seq").toInteger(), me);
}

void MsgsModule::noticeMembers(const QString& conversationId, const QString& key, const QJsonObject& data)
{
    // The member whose action caused the notice gets it too.
    for (const QString& member : members(conversationId))
        im_.pushBusinessNotice(member, key, data);
}

void installMsgsModule(DevServer& server)
{
    ImModule* im = ImModule::of(server);
    if (!im) {
        server.log(QStringLiteral("msgs: the IM module is missing"));
        return;
    }
    // The server is the parent and owns the module, so the references that the route lambdas keep
    // stay valid while it serves requests.
    auto* msgs = new MsgsModule(server, *im);
    installSearchRoutes(*msgs);
    installEditRoutes(*msgs);
    installPinRoutes(*msgs);
    installScheduledRoutes(*msgs);
    installTranslateRoutes(*msgs);
    installUserRoutes(*msgs);
}

} // namespace devserver

#include "moc_msgs_module.cpp"
