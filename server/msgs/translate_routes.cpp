// Translation settings and translations. There is no translation engine: the
// stand-in translation of a text into L is "[L] " followed by the text; a
// correction stored for a message replaces it.
#include "server/msgs/msgs_module.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>

namespace devserver {

using namespace bizroute;

namespace {

// The error text in translateMessages() spells out the number 50, so change both together.
constexpr int kMaxItems = 50;
// Checked in two places: putSettings(), which takes a whole list, and putAuto(), which adds one
// entry.
constexpr int kMaxAuto = 1000;
// Applies to drafts and corrections sent by the client, not to the texts of stored messages.
constexpr qsizetype kMaxTranslateText = 10000;

// Reads the language tag: two or three letters, then up to two parts of two to eight letters or
// digits. "en", "pt-BR" and "zh-Hant-TW" pass, "en_US" does not. Case is kept, so a correction
// stored for "pt-BR" is not found for "pt-br".
QString target(const QJsonObject& b)
{
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,2}$"));
    const QString t = text(b, "target", 20);
    if (!code.match(t).hasMatch())
        fail(Status::BadRequest, QStringLiteral("bad target language"));
    return t;
}

// Nothing to translate: only digits, punctuation, symbols and blanks.
bool nothingToTranslate(const QString& text)
{
    // Goes by code points, because many symbols, emoji among them, take two QChars, and each half
    // alone would fall into the default branch. An empty text passes the loop and counts as
    // nothing to translate.
    for (const uint c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Modifier:
        case QChar::Symbol_Other:
        // Marks count as well, so a digit followed by a variation selector and an enclosing keycap
        // is still nothing to translate.
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
            continue;
        default:
            return false;
        }
    }
    return true;
}

// "12:30" comes back unchanged with via "same"; "hello" for "de" becomes "[de] hello". The
// two-argument arg() fills both places in one pass, so a "%1" inside the text stays as it is.
QJsonObject translated(const QString& text, const QString& lang)
{
    if (nothingToTranslate(text))
        return {{"status", "ok"}, {"text", text}, {"via", "same"}};
    return {{"status", "ok"}, {"text", QStringLiteral("[%1] %2").arg(lang, text)}, {"via", "stand-in"}};
}

// The full set of settings, used for whatever a user has not stored. A new setting needs a value
// here and a check in putSettings(), which refuses unknown keys.
QJsonObject defaults()
{
    return {{"available", true}, {"lang", QJsonValue::Null}, {"mode", "both"}, {"auto", QJsonArray()},
            {"draftLang", QJsonValue::Null}, {"draftSend", "both"}, {"draftButton", false}};
}

// Lays the stored members over the defaults, so a row written before a setting existed still gives
// a complete answer.
QJsonObject settingsOf(MsgsModule& msgs, const QString& me)
{
    QJsonObject settings = defaults();
    const auto stored = msgs.im().store().scalar("SELECT body FROM msgs_translate_settings WHERE user_id = ?", {me});
    if (stored) {
        const QJsonObject o = QJsonDocument::fromJson(stored->toString().toUtf8()).object();
        for (auto it = o.begin(); it != o.end(); ++it)
            settings.insert(it.key(), it.value());
    }
    // Set last, so that a stored member of this name cannot change it.
    settings.insert("available", true);
    return settings;
}

// Takes the settings by value, so removing a member does not touch the caller's object.
// "available" describes the server and is left out of the row; settingsOf() adds it back.
void store(MsgsModule& msgs, const QString& me, QJsonObject settings)
{
    settings.remove("available");
    msgs.run("INSERT INTO msgs_translate_settings (user_id, body) VALUES (?, ?)"
             " ON CONFLICT (user_id) DO UPDATE SET body = excluded.body",
             {me, compact(settings)});
}

QJsonObject getSettings(MsgsModule& msgs, const QString& me, const QHttpServerRequest&)
{
    return settingsOf(msgs, me);
}

// Changes only the members sent. The row is written after the loop, so one bad member refuses the
// whole request and leaves the stored settings as they were.
QJsonObject putSettings(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    QJsonObject settings = settingsOf(msgs, me);
    static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,2}$"));
    for (auto it = b.begin(); it != b.end(); ++it) {
        const QString key = it.key();
        const QJsonValue v = it.value();
        bool ok = false;
        // Both null and an empty text are accepted and stored as sent.
        if (key == QLatin1String("lang") || key == QLatin1String("draftLang"))
            ok = v.isNull() || (v.isString() && (v.toString().isEmpty() || code.match(v.toString()).hasMatch()));
        else if (key == QLatin1String("mode"))
            ok = v == QJsonValue("both") || v == QJsonValue("only");
        else if (key == QLatin1String("draftSend"))
            ok = v == QJsonValue("both") || v == QJsonValue("translated");
        else if (key == QLatin1String("draftButton"))
            ok = v.isBool();
        else if (key == QLatin1String("auto")) {
            // For a value that is no array, toArray() is empty, the loop does nothing and ok stays
            // false. An accepted list replaces the stored one as a whole.
            ok = v.isArray() && v.toArray().size() <= kMaxAuto;
            for (const QJsonValue& id : v.toArray())
                ok = ok && id.isString() && id.toString().size() <= 200;
        } else {
            // "available" ends here too, so a client cannot send back the whole answer of
            // getSettings() unchanged.
            fail(Status::BadRequest, QStringLiteral("unknown setting \"%1\"").arg(key.left(40)));
        }
        if (!ok)
            fail(Status::BadRequest, QStringLiteral("bad value for \"%1\"").arg(key));
        settings.insert(key, v);
    }
    store(msgs, me, settings);
    return settingsOf(msgs, me);
}

// Switches one conversation without the client sending the whole list. The answer is read back
// through settingsOf(), as in putSettings().
QJsonObject putAuto(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const auto on = flag(b, "on");
    if (!on)
        fail(Status::BadRequest, QStringLiteral("\"on\" must be true or false"));
    QJsonObject settings = settingsOf(msgs, me);
    QJsonArray list;
    // The conversation is taken out in either case and then added again for "on". Switching on
    // twice therefore leaves one entry, and a full list that already holds the conversation still
    // passes the limit check.
    for (const QJsonValue& id : settings.value("auto").toArray())
        if (id.toString() != conv)
            list.append(id);
    if (*on) {
        if (list.size() >= kMaxAuto)
            fail(Status::BadRequest, QStringLiteral("too many conversations"));
        list.append(conv);
    }
    settings.insert("auto", list);
    store(msgs, me, settings);
    return settingsOf(msgs, me);
}

// Answers each item in the order sent. A malformed item fails the whole request, while a message
// that is gone or has no text only gets its own status.
QJsonObject translateMessages(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QString lang = target(b);
    const QString trigger = text(b, "trigger", 16, QStringLiteral("manual"));
    if (trigger != QLatin1String("auto") && trigger != QLatin1String("manual"))
        fail(Status::BadRequest, QStringLiteral("\"trigger\" must be \"auto\" or \"manual\""));
    const QJsonValue items = b.value("items");
    if (!items.isArray() || items.toArray().size() > kMaxItems)
        fail(Status::BadRequest, QStringLiteral("\"items\" must be a list of at most 50 messages"));
    QJsonArray out;
    for (const QJsonValue& item : items.toArray()) {
        if (!item.isObject())
            fail(Status::BadRequest, QStringLiteral("each item must be an object"));
        const QString id = text(item.toObject(), "clientMsgID", 128);
        QJsonObject answer;
        const auto message = msgs.visibleMessage(conv, id, me);
        const QString source = message && !isRevoked(*message) ? messageText(*message) : QString();
        // Asked for each item and before the other cases, so while busy even a missing message is
        // answered with "busy".
        if (msgs.translateBusy()) {
            answer = {{"status", "busy"}};
        } else if (!message || isRevoked(*message)) {
            answer = {{"status", "missing"}};
        } else if (source.trimmed().isEmpty()) {
            answer = {{"status", "skip"}, {"via", "skip"}};
        } else if (const auto fix = msgs.im().store().scalar(
                       "SELECT text FROM msgs_translate_fixes WHERE conversation_id = ? AND client_msg_id = ? AND target = ?",
                       {conv, id, lang})) {
            // The lookup does not ask who wrote the correction, so it serves whoever requests this
            // message in this language.
            answer = {{"status", "ok"}, {"text", fix->toString()}, {"via", "fix"}};
        } else {
            answer = translated(source, lang);
        }
        answer.insert("clientMsgID", id);
        out.append(answer);
    }
    return {{"items", out}};
}

// The answer does not depend on the user, hence the unnamed parameter. Unlike translateMessages(),
// a busy server fails the whole request.
QJsonObject translateDraft(MsgsModule& msgs, const QString&, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString source = text(b, "text", kMaxTranslateText);
    const QString lang = target(b);
    // Comes after the parameters are read, so a bad target is reported as such even while busy.
    if (msgs.translateBusy())
        fail(Status::ServiceUnavailable, QStringLiteral("busy"));
    if (source.trimmed().isEmpty())
        return {{"text", source}, {"via", "skip"}};
    const QJsonObject answer = translated(source, lang);
    // Passes on only the text and via; the "status" member belongs to the answers for messages.
    return {{"text", answer.value("text")}, {"via", answer.value("via")}};
}

// Stores a user's own wording for a message, which translateMessages() then prefers to its own.
// The message must be visible to the user and not revoked.
QJsonObject correct(MsgsModule& msgs, const QString& me, const QHttpServerRequest& r)
{
    const QJsonObject b = body(r);
    const QString conv = msgs.memberConversation(text(b, "conversationID", 200), me);
    const QString id = text(b, "clientMsgID", 128);
    const QString lang = target(b);
    const QString fix = text(b, "fix", kMaxTranslateText);
    if (fix.trimmed().isEmpty())
        fail(Status::BadRequest, QStringLiteral("the correction is empty"));
    const auto message = msgs.visibleMessage(conv, id, me);
    if (!message || isRevoked(*message))
        fail(Status::NotFound, QStringLiteral("no such message"));
    // There is one correction per message and language: a later one, from whichever user, replaces
    // the text and by_user.
    msgs.run("INSERT INTO msgs_translate_fixes (conversation_id, client_msg_id, target, text, by_user) VALUES (?, ?, ?, ?, ?)"
             " ON CONFLICT (conversation_id, client_msg_id, target) DO UPDATE SET text = excluded.text,"
             " by_user = excluded.by_user",
             {conv, id, lang, fix, me});
    return {{"ok", true}};
}

} // namespace

void installTranslateRoutes(MsgsModule& msgs)
{
    QSqlQuery q(msgs.server().db());
    // The || stops at the first statement that fails, so lastError() belongs to it. Without both
    // tables no route is registered.
    if (!q.exec("CREATE TABLE IF NOT EXISTS msgs_translate_settings (user_id TEXT PRIMARY KEY, body TEXT NOT NULL)")
        || !q.exec("CREATE TABLE IF NOT EXISTS msgs_translate_fixes (conversation_id TEXT NOT NULL,"
                   " client_msg_id TEXT NOT NULL, target TEXT NOT NULL, text TEXT NOT NULL, by_user TEXT NOT NULL,"
                   " PRIMARY KEY (conversation_id, client_msg_id, target))")) {
        msgs.server().log("msgs: translation schema: " + q.lastError().text());
        return;
    }
    using M = QHttpServerRequest::Method;
    // Turns a plain function into a handler. The function pointer is copied, as the parameter ends
    // with this call, but msgs is held by reference and must outlive the routes.
    auto on = [&msgs](QJsonObject (*f)(MsgsModule&, const QString&, const QHttpServerRequest&)) {
        return MsgsModule::Handler([&msgs, f](const QString& me, const QHttpServerRequest& r) { return f(msgs, me, r); });
    };
    msgs.route("/biz/me/translate", M::Get, on(getSettings));
    msgs.route("/biz/me/translate", M::Put, on(putSettings));
    msgs.route("/biz/me/translate/auto", M::Put, on(putAuto));
    msgs.route("/biz/msgs/translate", M::Post, on(translateMessages));
    msgs.route("/biz/msgs/translate/draft", M::Post, on(translateDraft));
    msgs.route("/biz/msgs/translate/correct", M::Post, on(correct));
}

} // namespace devserver
