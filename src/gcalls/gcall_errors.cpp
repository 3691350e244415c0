/*
 * Turns a failed group-call request into a code and then into text for the user. gcallErrCode
 * looks in the reply's data first and falls back to the HTTP status; gcallCodeText maps a code to
 * a translated string, with a number where a limit is known. gcallErrText joins the two and, when
 * there is no code, uses the server's message or a general text.
 */
#include "src/gcalls/gcall_errors.h"

#include <QHash>
#include <QJsonObject>

#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"

namespace kesh::gcalls {

namespace {

// The pointer form of the cast gives null for other exception types instead of throwing, so
// callers can pass whatever they caught.
const api::BizException* bizOf(const std::exception& failure)
{
    return dynamic_cast<const api::BizException*>(&failure);
}

// A positive number of the failure's data, truncated; 0 otherwise.
int limitIn(const QJsonObject& data, const char* key)
{
    // A missing key or a number sent as text gives 0, meaning no known limit; 8.9 gives 8 and 0.5
    // gives 0.
    const QJsonValue v = data.value(QLatin1String(key));
    return v.isDouble() && v.toDouble() > 0 ? int(v.toDouble()) : 0;
}

} // namespace

bool isKnownGcallCode(const QString& code)
{
    // "other_device" is not in this list; gcallErrCode accepts it separately, so isKnownGcallCode
    // is false for it.
    static const QStringList known = {"disabled", "not_member", "admin_only", "channel", "self_busy",
                                      "full",     "cam_full",   "screen_busy", "rate",   "ended",
                                      "sfu",      "unavailable", "failed"};
    return known.contains(code);
}

QString gcallErrCode(const std::exception& failure)
{
    const api::BizException* biz = bizOf(failure);
    if (!biz)
        return {};
    if (const std::optional<QJsonObject> data = biz->dataObject()) {
        // An unknown text does not end the search: with "code" set to "x1" and "error" set to
        // "full", the result is "full".
        for (const char* key : {"code", "error", "reason"}) {
            const QJsonValue v = data->value(QLatin1String(key));
            if (!v.isString())
                continue;
            const QString code = v.toString();
            if (isKnownGcallCode(code) || code == QLatin1String("other_device"))
                return code;
        }
    }
    // The status counts only when the data gave no code, so a 503 carrying "sfu" stays "sfu".
    if (biz->status() == 410)
        return QStringLiteral("ended");
    if (biz->status() == 503)
        return QStringLiteral("unavailable");
    return {};
}

QString gcallCodeText(const QString& code, int maxVideo, int max)
{
    // A limit of 0 selects the wording without a number, so the user is not shown a maximum of 0.
    if (code == QLatin1String("full"))
        return max > 0 ? t(QStringLiteral("gcall.err.full"), {{QStringLiteral("n"), max}})
                       : t(QStringLiteral("gcall.err.fullNoN"));
    if (code == QLatin1String("cam_full"))
        return maxVideo > 0 ? t(QStringLiteral("gcall.err.cam_full"), {{QStringLiteral("n"), maxVideo}})
                            : t(QStringLiteral("gcall.err.cam_fullNoN"));
    if (code == QLatin1String("other_device"))
        return t(QStringLiteral("gcall.otherDevice"));
    static const QHash<QString, QString> keys = {
        {QStringLiteral("disabled"), QStringLiteral("gcall.err.disabled")},
        {QStringLiteral("not_member"), QStringLiteral("gcall.err.not_member")},
        {QStringLiteral("admin_only"), QStringLiteral("gcall.err.admin_only")},
        {QStringLiteral("channel"), QStringLiteral("gcall.err.channel")},
        {QStringLiteral("self_busy"), QStringLiteral("gcall.err.self_busy")},
        {QStringLiteral("screen_busy"), QStringLiteral("gcall.err.screen_busy")},
        {QStringLiteral("rate"), QStringLiteral("gcall.err.rate")},
        {QStringLiteral("ended"), QStringLiteral("gcall.err.ended")},
        {QStringLiteral("sfu"), QStringLiteral("gcall.err.sfu")},
        {QStringLiteral("unavailable"), QStringLiteral("gcall.err.unavailable")},
    };
    // "failed" has no entry above and gets its text through this default, as unknown codes do.
    return t(keys.value(code, QStringLiteral("gcall.err.failed")));
}

QString gcallErrText(const std::exception& failure, int max, int maxVideo)
{
    const api::BizException* biz = bizOf(failure);
    const QString code = gcallErrCode(failure);
    if (!code.isEmpty()) {
        // A code is found only for a business reply, so biz is not null here.
        const QJsonObject data = biz->dataObject().value_or(QJsonObject());
        const int ownMax = limitIn(data, "max");
        const int ownVideo = limitIn(data, "maxVideo");
        // The argument order differs between the two functions: gcallCodeText takes the video
        // limit first, gcallErrText the overall one.
        return gcallCodeText(code, ownVideo > 0 ? ownVideo : maxVideo, ownMax > 0 ? ownMax : max);
    }
    if (biz && !biz->message().isEmpty())
        return tServer(biz->message());
    return t(QStringLiteral("gcall.err.failed"));
}

} // namespace kesh::gcalls
