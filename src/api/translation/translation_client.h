/*
 * Declares the translation requests as coroutines that take their arguments by value, so each
 * frame owns them until its reply arrives. The client is not kept alive that way and has to
 * outlive its running requests.
 */
#pragma once

#include "src/api/biz_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace kesh::api {

// Translation: the settings, automatic translation per chat, translating
// messages and drafts, and corrections.
class TranslationClient {
public:
    explicit TranslationClient(BizApi biz) : biz_(std::move(biz)) {}

    QCoro::Task<QJsonObject> getTranslate();
    // Returns the server's reply undecoded; getTranslate reads the same path.
    QCoro::Task<QJsonValue> putTranslate(QJsonObject settings);
    QCoro::Task<QJsonValue> putTranslateAuto(QString conversationID, bool on);
    // Each pair is a clientMsgID and its seq. Throws ReplyShapeError when the reply's list is
    // malformed.
    QCoro::Task<QList<QJsonObject>> translateMessages(QString conversationID, QString target, QString trigger,
                                                      QList<std::pair<QString, qint64>> items);
    QCoro::Task<QJsonObject> translateDraft(QString text, QString target);
    QCoro::Task<QJsonValue> correctTranslation(QString conversationID, QString clientMsgID, qint64 seq, QString target,
                                               QString fix);

private:
    BizApi biz_;
};

} // namespace kesh::api
