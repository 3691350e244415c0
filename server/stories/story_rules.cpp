/*
 * Decides whether a published story body may be accepted, checking media, filter, overlays,
 * audience and music in that order. Each part's check returns nothing or the text of the first
 * fault it meets, and storyBodyFault hands that text straight back, so a body with several faults
 * reports just one. The only state that can change is the function object behind
 * storyMusicCheck(), which must be set before a body with music can pass.
 */
#include "server/stories/story_rules.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace devserver::stories {

namespace {

// Both bounds are inclusive. A missing member or a numeric string such as "1" is not a JSON number
// and fails.
bool number(const QJsonValue& v, double min, double max)
{
    return v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() >= min && v.toDouble() <= max;
}

// Judges the value, not its spelling: 60.0 passes, 60.5 fails.
bool wholeNumber(const QJsonValue& v, double min, double max)
{
    return number(v, min, max) && v.toDouble() == std::trunc(v.toDouble());
}

std::optional<QString> mediaFault(const QJsonValue& v, const QString& ownHost)
{
    if (!v.isObject())
        return QStringLiteral("\"media\" must be an object");
    const QJsonObject m = v.toObject();
    const QString type = m.value("type").toString();
    if (type != QLatin1String("img") && type != QLatin1String("video"))
        return QStringLiteral("unknown media type");
    if (!ownMediaUrl(m.value("url").toString(), ownHost))
        return QStringLiteral("media must be uploaded here first");
    // The poster is optional, but once the key is there it must hold a full address: null reads as
    // an empty string and is refused.
    if (m.contains("thumb") && !ownMediaUrl(m.value("thumb").toString(), ownHost))
        return QStringLiteral("the poster must be uploaded here first");
    if (!wholeNumber(m.value("w"), 0, 20000) || !wholeNumber(m.value("h"), 0, 20000))
        return QStringLiteral("bad media size");
    // A video must state its length, since a missing "dur" fails the number test; for an image it
    // is ignored.
    if (type == QLatin1String("video") && !wholeNumber(m.value("dur"), 0, kMaxVideoSeconds))
        return QStringLiteral("a story video lasts at most 60 seconds");
    return std::nullopt;
}

std::optional<QString> overlaysFault(const QJsonValue& v)
{
    // Leaving the overlays out is fine, whereas an explicit null is not an array and is refused.
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isArray() || v.toArray().size() > kMaxOverlays)
        return QStringLiteral("at most 20 overlays");
    static const QRegularExpression hex(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    for (const QJsonValue& e : v.toArray()) {
        // toObject() gives an empty object for any other kind of value, so these reads may come
        // before the isObject() test.
        const QJsonObject o = e.toObject();
        const QString kind = o.value("kind").toString();
        const QJsonValue text = o.value("text");
        // The length counts UTF-16 units, so an emoji made of a surrogate pair uses up two of the
        // 200.
        if (!e.isObject() || (kind != QLatin1String("text") && kind != QLatin1String("emoji")) || !text.isString() ||
            text.toString().isEmpty() || text.toString().size() > kMaxOverlayText)
            return QStringLiteral("an overlay needs a kind and 1 to 200 characters");
        if (!number(o.value("x"), 0, 1) || !number(o.value("y"), 0, 1) || !number(o.value("scale"), 0.2, 5) ||
            !number(o.value("rot"), -1000, 1000))
            return QStringLiteral("an overlay lies out of range");
        if (o.contains("color") && !hex.match(o.value("color").toString()).hasMatch())
            return QStringLiteral("bad overlay colour");
    }
    return std::nullopt;
}

std::optional<QString> visibilityFault(const QJsonValue& v)
{
    if (v.isUndefined())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    const QString mode = o.value("mode").toString();
    if (!v.isObject() || !QStringList{"public", "square", "include", "exclude"}.contains(mode))
        return QStringLiteral("unknown audience");
    // The list is optional in every mode, and when present it is checked even for "public".
    const QJsonValue users = o.value("users");
    if (users.isUndefined())
        return std::nullopt;
    if (!users.isArray() || users.toArray().size() > kMaxAudience)
        return QStringLiteral("bad audience list");
    for (const QJsonValue& u : users.toArray()) {
        if (!u.isString() || u.toString().isEmpty() || u.toString().size() > 128)
            return QStringLiteral("bad audience list");
    }
    return std::nullopt;
}

} // namespace

StoryMusicCheck& storyMusicCheck()
{
    // Created on the first call and returned by reference, so a module can assign its check here
    // and storyBodyFault then sees it.
    static StoryMusicCheck check;
    return check;
}

bool ownMediaUrl(const QString& url, const QString& ownHost)
{
    const QUrl u(url, QUrl::StrictMode);
    const QString host = u.host() + QLatin1Char(':') + QString::number(u.port(443));
    const QString localhost = QStringLiteral("localhost:") + ownHost.section(QLatin1Char(':'), 1);
    return u.isValid() && u.scheme() == QLatin1String("https") && (host == ownHost || host == localhost) &&
           u.path().startsWith(QLatin1String("/im-api/object/")) && u.userInfo().isEmpty();
}

std::optional<QString> storyBodyFault(const QJsonObject& body, const QString& ownHost)
{
    if (auto f = mediaFault(body.value("media"), ownHost))
        return f;
    const QJsonValue filter = body.value("filter");
    static const QStringList filters{"", "mono", "warm", "cool", "vintage", "vivid", "fade"};
    if (!filter.isUndefined() && (!filter.isString() || !filters.contains(filter.toString())))
        return QStringLiteral("unknown filter");
    if (auto f = overlaysFault(body.value("overlays")))
        return f;
    if (auto f = visibilityFault(body.value("visibility")))
        return f;
    if (body.contains("music")) {
        const StoryMusicCheck& check = storyMusicCheck();
        if (!check)
            return QStringLiteral("unknown track");
        if (auto f = check(body.value("music")))
            return f;
    }
    return std::nullopt;
}

} // namespace devserver::stories
