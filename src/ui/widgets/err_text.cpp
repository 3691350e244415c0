/*
 * Turns a failure into display text by trying sources in order: an errMsg field in its text, a
 * fixed network text for transport failures, then the text without its exception prefix. All but
 * the network text go through tServer.
 */
#include "src/ui/widgets/err_text.h"

#include <QRegularExpression>

#include "kesh/runtime/codec.h"
#include "src/api/http_client.h"
#include "src/i18n/i18n.h"

namespace kesh::ui {

namespace {

std::optional<QString> errMsgField(const QString& text)
{
    // The value ends at the first comma or closing brace: "{errMsg: no access, code: 5}" gives "no
    // access".
    static const QRegularExpression re(QStringLiteral(R"(errMsg[:=]\s*([^,}]+))"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).trimmed();
}

QString stripPrefix(const QString& text, const QString& prefix)
{
    // The colon is optional, so "Exception: timed out" and "Exception timed out" both leave "timed
    // out".
    static const QRegularExpression rest(QStringLiteral(R"(^\s*:?\s*)"));
    QString r = text.mid(prefix.size());
    return r.remove(rest);
}

} // namespace

QString errTextOf(const QString& text)
{
    if (auto msg = errMsgField(text))
        return tServer(*msg);
    for (const QString& prefix : {QStringLiteral("PlatformException"), QStringLiteral("Exception")}) {
        if (text.startsWith(prefix))
            return tServer(stripPrefix(text, prefix));
    }
    return tServer(text);
}

QString errText(const std::exception& failure)
{
    const QString text = QString::fromUtf8(failure.what());
    if (auto msg = errMsgField(text))
        return tServer(*msg);
    if (dynamic_cast<const api::HttpTransportError*>(&failure))
        return t(QStringLiteral("common.networkError"));
    return errTextOf(text);
}

QString errText(std::exception_ptr failure)
{
    // A null pointer and a thrown value that is no std::exception both end up at the empty text
    // form below.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return errText(e);
    } catch (...) {
    }
    return errTextOf(QString());
}

} // namespace kesh::ui
