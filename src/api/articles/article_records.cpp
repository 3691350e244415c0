/*
 * Converts articles between JSON and records, keeping only the block types the records know.
 */
#include "src/api/articles/article_records.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/util/json_strict.h"

namespace kesh::api {

QJsonObject ArticleBlock::toJson() const
{
    // An image block sends its url and no text; other blocks send text and no url.
    if (type == QLatin1String("img"))
        return {{"type", type}, {"url", url}};
    return {{"type", type}, {"text", text}};
}

Article Article::fromJson(const QJsonObject& o)
{
    // The empty braces hold the place of blocks, which the loop fills next.
    Article a{json::textForm(o, "author"), json::textForm(o, "title"), {}, json::time(o.value("createdAt"))};
    for (const QJsonValue& e : o.value("blocks").toArray()) {
        const QJsonObject b = e.toObject();
        const QString type = b.value("type").toString();
        // Other entries are skipped without an error: a "p", a "video" and a number in the array
        // give one block.
        if (e.isObject() && (type == QLatin1String("p") || type == QLatin1String("img")))
            a.blocks.append({type, json::textForm(b, "text"), json::textForm(b, "url")});
    }
    return a;
}

ArticleCardInfo ArticleCardInfo::fromJson(const QJsonObject& o)
{
    return {json::textForm(o, "id"), json::textForm(o, "title"), json::textForm(o, "summary"),
            json::textForm(o, "cover")};
}

} // namespace kesh::api
