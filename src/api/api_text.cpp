/*
 * Looks up display text through one replaceable, process-wide source, and falls back to the bare
 * key while none is set.
 */
#include "src/api/api_text.h"

namespace kesh::api {

namespace {
TextSource& source()
{
    static TextSource s;
    return s;
}
} // namespace

QString apiText(const QString& key, const TextParams& params)
{
    if (source())
        return source()(key, params);
    // Parameters follow in key order: "common.errorCode" with code 7 gives "common.errorCode
    // code=7".
    QString text = key;
    for (auto it = params.begin(); it != params.end(); ++it)
        text += QStringLiteral(" %1=%2").arg(it.key(), it.value());
    return text;
}

void setApiTextSource(TextSource s)
{
    source() = std::move(s);
}

} // namespace kesh::api
