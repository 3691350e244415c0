/*
 * Builds the requests for translation settings, message batches, drafts and corrections and sends
 * them through the client's BizApi. Settings and drafts must come back as objects and pass through
 * replyObject, while the settings updates and corrections return the decoded reply unexamined. The
 * message batch goes furthest, checking both the list and its elements. Each payload is a local,
 * since req receives its address and the coroutine is suspended until the reply arrives.
 */
#include "src/api/translation/translation_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"

namespace kesh::api {

TranslationClient BizApi::translation() const
{
    return TranslationClient(*this);
}

QCoro::Task<QJsonObject> TranslationClient::getTranslate()
{
    const QString path = QStringLiteral("/me/translate");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return replyObject(reply);
}

QCoro::Task<QJsonValue> TranslationClient::putTranslate(QJsonObject settings)
{
    const QString path = QStringLiteral("/me/translate");
    const QJsonValue payload = settings;
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> TranslationClient::putTranslateAuto(QString conversationID, bool on)
{
    const QString path = QStringLiteral("/me/translate/auto");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"on", on}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

// Sends the whole batch in one request, where the pair ("a", 7) becomes {"clientMsgID": "a",
// "seq": 7}. The result keeps the reply's order and is not matched against the items sent.
QCoro::Task<QList<QJsonObject>> TranslationClient::translateMessages(QString conversationID, QString target, QString trigger,
                                                          QList<std::pair<QString, qint64>> items)
{
    const QString path = QStringLiteral("/msgs/translate");
    QJsonArray list;
    for (const auto& [id, seq] : items)
        list.append(QJsonObject{{"clientMsgID", id}, {"seq", seq}});
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"target", target}, {"trigger", trigger}, {"items", list}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonValue got = replyObject(reply).value("items");
    // A missing list is a malformed reply, while an empty list gives an empty result.
    if (!got.isArray())
        throw ReplyShapeError(200, QStringLiteral("\"items\" is not a list"));
    QList<QJsonObject> out;
    for (const QJsonValue& e : got.toArray()) {
        // One bad element fails the whole batch, and the translations gathered before it are
        // discarded.
        if (!e.isObject())
            throw ReplyShapeError(200, QStringLiteral("a translation is not an object"));
        out.append(e.toObject());
    }
    co_return out;
}

QCoro::Task<QJsonObject> TranslationClient::translateDraft(QString text, QString target)
{
    const QString path = QStringLiteral("/msgs/translate/draft");
    const QJsonValue payload = QJsonObject{{"text", text}, {"target", target}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    co_return replyObject(reply);
}

QCoro::Task<QJsonValue> TranslationClient::correctTranslation(QString conversationID, QString clientMsgID, qint64 seq, QString target,
                                                   QString fix)
{
    const QString path = QStringLiteral("/msgs/translate/correct");
    const QJsonValue payload = QJsonObject{{"conversationID", conversationID}, {"clientMsgID", clientMsgID}, {"seq", seq},
                                           {"target", target}, {"fix", fix}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

} // namespace kesh::api
