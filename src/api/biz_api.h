#pragma once

#include "src/api/http_types.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace kesh::api {

class AccountClient;
class ArticlesClient;
class BotsClient;
class CallsClient;
class ChannelsClient;
class CoupleClient;
class FavoritesClient;
class GroupsClient;
class LiveClient;
class MessagesClient;
class MomentsClient;
class NotesClient;
class PairsClient;
class SquareClient;
class StoriesClient;
class SupportClient;
class TranslationClient;
class UsersClient;
class VaultClient;

// Client of the business API under "/biz" on the default server: the request
// core, and the endpoints by area (biz.groups().getGroupAdmins(...)).
// An area lives in src/api/<area>/: its client (<area>_client.h) and the
// records its endpoints return (<area>_records.h). An endpoint is a method of
// its area's client that sends one request through req and returns the record
// read from the reply; a new area adds its folder, a declaration and an
// accessor below, the accessor defined in the area's client source.
// An area client is a copy of this instance, and endpoint methods read
// nothing of it after their request is sent, so either may go away while its
// requests are still running.
class BizApi {
public:
    using TokenSource = std::function<QString()>;

    BizApi(TokenSource imToken, TokenSource chatToken);

    // The request core: sends one request and gives the decoded reply body.
    // Pointers, so that callers never pass temporaries into a co_await.
    QCoro::Task<QJsonValue> req(const char* method, const QString& path, bool auth = true,
                                const QJsonValue* body = nullptr, const HeaderList* extra = nullptr) const;
    // The same with a body already encoded as JSON (members in the order written).
    QCoro::Task<QJsonValue> reqEncoded(const char* method, const QString& path, QByteArray body) const;

    // Decodes a reply the way req does: the body for 2xx, else BizException.
    static QJsonValue decodeReply(const HttpResponse& response);

    // The current tokens, empty when no one is signed in.
    QString imToken() const;
    QString chatToken() const;

    AccountClient account() const;
    UsersClient users() const;
    MessagesClient messages() const;
    TranslationClient translation() const;
    FavoritesClient favorites() const;
    ArticlesClient articles() const;
    SupportClient support() const;
    CallsClient calls() const;
    GroupsClient groups() const;
    BotsClient bots() const;
    ChannelsClient channels() const;
    NotesClient notes() const;
    VaultClient vault() const;
    SquareClient square() const;
    StoriesClient stories() const;
    MomentsClient moments() const;
    PairsClient pairs() const;
    CoupleClient couple() const;
    LiveClient live() const;

private:
    TokenSource imToken_;
    TokenSource chatToken_;
};

} // namespace kesh::api
