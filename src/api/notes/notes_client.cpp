/*
 * Builds the paths, queries and JSON bodies of the note requests, sends them through the held
 * BizApi, and turns the replies into note records or hands back the raw JSON. The request methods
 * are coroutines that take their arguments by value, so the coroutine frame owns them across a
 * suspension; the object behind "this" gets no such protection. Bodies with a chosen key order or
 * optional keys are encoded first and go through reqEncoded, while one-key bodies go through req
 * as a QJsonValue. Changing a public link can take a second request to read the state back, and
 * only the folder move translates a failure into its own exception type.
 */
#include "src/api/notes/notes_client.h"

#include "src/api/biz_exception.h"
#include "src/api/biz_values.h"
#include "src/api/server_address.h"
#include "src/util/json_strict.h"
#include "src/util/ordered_json.h"

#include <QJsonArray>

namespace kesh::api {

namespace {
QJsonArray stringArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace

// The client is built from a copy of this BizApi, so it holds no reference back to the object it
// came from.
NotesClient BizApi::notes() const
{
    return NotesClient(*this);
}

QString NotesClient::notePath(const QString& noteID)
{
    return QStringLiteral("/notes/") + encPath(noteID);
}

// The address carries the client id and, when there is one, the starting point; the token is
// handed over separately as bytes and does not appear in the URL.
std::unique_ptr<NoteLiveStream> NotesClient::noteLive(const QString& noteID, const QString& clientID, qint64 since) const
{
    QString url = bizBase() + notePath(noteID) + QStringLiteral("/live?cid=") + encQuery(clientID);
    // Zero and negative values mean there is no starting point, so the parameter is left out:
    // since 0 adds nothing, since 12 adds "&since=12".
    if (since >= 1)
        url += QStringLiteral("&since=") + QString::number(since);
    const QString token = biz_.imToken();
    // StrictMode makes a malformed address an invalid QUrl instead of letting Qt repair it by
    // guessing.
    return std::make_unique<NoteLiveStream>(QUrl(url, QUrl::StrictMode), token.toUtf8());
}

// Optional filters are appended one by one, so an unused one leaves no trace in the query. With
// the default limit, an empty folder and q " milk ", the path is
// "/notes?limit=200&offset=0&folder=&q=milk". The offset is fixed at 0, so a larger result needs a
// larger limit, not a second page.
QCoro::Task<QList<NoteSummary>> NotesClient::notes(QString q, std::optional<QString> folder, int limit, QString tag, bool trash)
{
    QString path = QStringLiteral("/notes?limit=%1&offset=0").arg(limit);
    if (folder)
        path += QStringLiteral("&folder=") + encQuery(*folder);
    // A search text of blanks only counts as no search; otherwise the trimmed text is sent.
    if (!q.trimmed().isEmpty())
        path += QStringLiteral("&q=") + encQuery(q.trimmed());
    if (trash)
        path += QStringLiteral("&trash=1");
    if (!tag.isEmpty())
        path += QStringLiteral("&tag=") + encQuery(tag);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteSummary::listFrom(reply);
}

QCoro::Task<QList<NoteSummary>> NotesClient::sharedNotes(QString q, QString tag)
{
    // Both values go into a single arg() call on purpose. Chained calls would rescan the text
    // already inserted, and an escape such as "%20" from the first value would then be taken for a
    // place marker. Unlike in notes(), q and tag are sent even when empty.
    const QString path = QStringLiteral("/notes/shared?q=%1&tag=%2").arg(encQuery(q.trimmed()), encQuery(tag));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteSummary::listFrom(reply);
}

QCoro::Task<QList<NoteSummary>> NotesClient::groupNotes(QString groupID)
{
    const QString path = QStringLiteral("/note-groups/%1/notes").arg(encPath(groupID));
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteSummary::listFrom(reply);
}

QCoro::Task<Note> NotesClient::note(QString noteID)
{
    const QString path = notePath(noteID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return Note::fromJson(replyObjectOrEmpty(reply));
}

// The five text fields are sent even when empty. Tags have three states: none leaves the key out,
// an empty list sends "tags":[], and a filled list sends its entries in order.
QCoro::Task<Note> NotesClient::createNote(QString title, QString delta, QString folder, QString text, QString thumb,
                                     std::optional<QStringList> tags)
{
    const QString path = QStringLiteral("/notes");
    OrderedJsonObject body{{"folder", folder}, {"title", title}, {"delta", delta}, {"text", text}, {"thumb", thumb}};
    if (tags)
        body.insert("tags", stringArray(*tags));
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, body.toJson());
    const QJsonValue reply = co_await std::move(sending);
    co_return Note::fromJson(replyObjectOrEmpty(reply));
}

// Sends the version the caller last knew together with the target folder. A 409 reply becomes
// NoteConflict, and other failures pass through unchanged.
QCoro::Task<qint64> NotesClient::updateNote(QString noteID, qint64 version, QString folder)
{
    const QString path = notePath(noteID);
    QJsonValue reply;
    std::optional<QString> conflict;
    try {
        QCoro::Task<QJsonValue> sending = biz_.reqEncoded("PUT", path, OrderedJsonObject{{"version", version}, {"folder", folder}}.toJson());
        reply = co_await std::move(sending);
    } catch (const BizException& e) {
        // A ReplyShapeError is rethrown even if its status is 409, because it reports an unusable
        // reply and not a conflict. The bare throw keeps the exception's dynamic type.
        if (e.status() != 409 || dynamic_cast<const ReplyShapeError*>(&e))
            throw;
        // Only the message is kept, since e ends with the handler; NoteConflict is then thrown
        // outside the catch block.
        conflict = e.message();
    }
    if (conflict)
        throw NoteConflict(*conflict);
    const QJsonValue next = reply.toObject().value("version");
    // A numeric version in the reply must pass the strict whole-number conversion. Without one,
    // the result is counted up locally: a move sent with version 7 returns 8.
    co_return next.isDouble() ? shapeChecked([&next] { return json::strictWhole(next); }) : version + 1;
}

// An absent argument leaves its key out, whereas an empty title or tag list is sent as an empty
// value. With both absent, the request still goes out with an empty object.
QCoro::Task<QJsonValue> NotesClient::patchNoteMeta(QString noteID, std::optional<QString> title, std::optional<QStringList> tags)
{
    const QString path = notePath(noteID) + QStringLiteral("/meta");
    OrderedJsonObject body;
    if (title)
        body.insert("title", *title);
    if (tags)
        body.insert("tags", stringArray(*tags));
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("PATCH", path, body.toJson());
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonValue> NotesClient::appendNote(QString noteID, QString delta, QString text, QString thumb)
{
    const QString path = notePath(noteID) + QStringLiteral("/append");
    OrderedJsonObject body{{"delta", delta}, {"text", text}};
    // An empty thumb is left out here, while createNote sends it as an empty string.
    if (!thumb.isEmpty())
        body.insert("thumb", thumb);
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, body.toJson());
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonValue> NotesClient::deleteNote(QString noteID, bool permanently)
{
    // The parentheses are needed because + binds tighter than ?:. Without the flag the path has no
    // query at all.
    const QString path = notePath(noteID) + (permanently ? QStringLiteral("?forever=1") : QString());
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QJsonValue> NotesClient::restoreNote(QString noteID)
{
    const QString path = notePath(noteID) + QStringLiteral("/restore");
    co_return co_await biz_.req("POST", path);
}

QCoro::Task<QJsonValue> NotesClient::emptyNoteTrash()
{
    const QString path = QStringLiteral("/notes/trash");
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QList<NoteFolder>> NotesClient::noteFolders()
{
    const QString path = QStringLiteral("/note-folders");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteFolder::listFrom(reply);
}

QCoro::Task<NoteFolder> NotesClient::addNoteFolder(QString name)
{
    const QString path = QStringLiteral("/note-folders");
    // The payload is passed by address, so it has to be a named local: it then lives in the
    // coroutine frame until the awaited request is done.
    const QJsonValue payload = QJsonObject{{"name", name}};
    const QJsonValue reply = co_await biz_.req("POST", path, true, &payload);
    const QJsonObject o = reply.toObject();
    const QJsonValue replyName = o.value("name");
    // The requested name stands in only when the reply has no "name" key. A null name is present,
    // not undefined, so it goes through textForm instead.
    co_return NoteFolder{json::textForm(o.value("id")), replyName.isUndefined() ? name : json::textForm(replyName)};
}

QCoro::Task<QJsonValue> NotesClient::renameNoteFolder(QString folderID, QString name)
{
    const QString path = QStringLiteral("/note-folders/") + encPath(folderID);
    const QJsonValue payload = QJsonObject{{"name", name}};
    co_return co_await biz_.req("PUT", path, true, &payload);
}

QCoro::Task<QJsonValue> NotesClient::deleteNoteFolder(QString folderID)
{
    const QString path = QStringLiteral("/note-folders/") + encPath(folderID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QList<NoteTagCount>> NotesClient::noteTags()
{
    const QString path = QStringLiteral("/note-tags");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteTagCount::listFrom(reply);
}

QCoro::Task<QList<NoteComment>> NotesClient::noteComments(QString noteID)
{
    const QString path = notePath(noteID) + QStringLiteral("/comments");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteComment::listFrom(reply);
}

QCoro::Task<NoteComment> NotesClient::addNoteComment(QString noteID, qint64 index, qint64 length, QStringList mentions,
                                                QString parent, QString text)
{
    const QString path = notePath(noteID) + QStringLiteral("/comments");
    OrderedJsonObject body{{"text", text}, {"index", index}, {"length", length}};
    // A comment that answers no other one has no "parent" key, but "mentions" is sent even as an
    // empty list.
    if (!parent.isEmpty())
        body.insert("parent", parent);
    body.insert("mentions", stringArray(mentions));
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, body.toJson());
    const QJsonValue reply = co_await std::move(sending);
    co_return NoteComment::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> NotesClient::resolveNoteComment(QString commentID, bool resolved)
{
    const QString path = QStringLiteral("/note-comments/%1/resolve").arg(encPath(commentID));
    const QJsonValue payload = QJsonObject{{"resolved", resolved}};
    co_return co_await biz_.req("POST", path, true, &payload);
}

QCoro::Task<QJsonValue> NotesClient::deleteNoteComment(QString commentID)
{
    const QString path = QStringLiteral("/note-comments/") + encPath(commentID);
    co_return co_await biz_.req("DELETE", path);
}

QCoro::Task<QList<NoteVersion>> NotesClient::noteVersions(QString noteID)
{
    const QString path = notePath(noteID) + QStringLiteral("/versions");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteVersion::listFrom(reply);
}

QCoro::Task<NoteVersion> NotesClient::noteVersion(QString noteID, QString versionID)
{
    const QString path = notePath(noteID) + QStringLiteral("/versions/") + encPath(versionID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteVersion::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<QJsonValue> NotesClient::restoreNoteVersion(QString noteID, QString versionID)
{
    // arg() applies to the literal alone, before the concatenation, so percent escapes in the
    // encoded note id cannot be mistaken for place markers. Keep that order when changing the
    // path.
    const QString path = notePath(noteID) + QStringLiteral("/versions/%1/restore").arg(encPath(versionID));
    co_return co_await biz_.req("POST", path);
}

// The page size is fixed at 50, so a caller pages by raising offset in steps of 50: 0, 50, 100.
QCoro::Task<QList<NoteLogEntry>> NotesClient::noteLog(QString noteID, qint64 offset)
{
    const QString path = notePath(noteID) + QStringLiteral("/log?offset=%1&limit=50").arg(offset);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteLogEntry::listFrom(reply);
}

QCoro::Task<QJsonValue> NotesClient::setNoteAccess(QString noteID, NoteAccess access)
{
    const QString path = notePath(noteID) + QStringLiteral("/access");
    // The access text is spliced into the body by hand because putting it through a QJsonObject
    // would sort its keys and lose the order toJsonText keeps.
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("PUT", path, "{\"access\":" + access.toJsonText() + '}');
    co_return co_await std::move(sending);
}

// Returns the resulting "off" state, so true means sharing is disabled. If the reply has no
// boolean "shareOff", the requested value is returned.
QCoro::Task<bool> NotesClient::setNoteSharing(QString noteID, bool off)
{
    const QString path = notePath(noteID) + QStringLiteral("/sharing");
    const QJsonValue payload = QJsonObject{{"off", off}};
    const QJsonValue reply = co_await biz_.req("PUT", path, true, &payload);
    const QJsonValue shareOff = reply.toObject().value("shareOff");
    co_return shareOff.isBool() ? shareOff.toBool() : off;
}

QCoro::Task<NoteCard> NotesClient::shareNote(QString noteID)
{
    const QString path = notePath(noteID) + QStringLiteral("/share");
    const QJsonValue reply = co_await biz_.req("POST", path);
    const QJsonObject o = reply.toObject();
    auto text = [&o](const char* key) { return json::textOnly(o.value(QLatin1String(key))); };
    // The fields follow NoteCard's declaration order. The second one, noteID, stays empty here;
    // withNote gives a copy that has it filled in.
    co_return NoteCard{text("shareID"), QString(), text("title"), text("preview"), text("thumb")};
}

QCoro::Task<NoteShare> NotesClient::noteShare(QString shareID)
{
    const QString path = QStringLiteral("/note-shares/") + encPath(shareID);
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NoteShare::fromJson(replyObjectOrEmpty(reply));
}

QCoro::Task<NotePublink> NotesClient::notePublink(QString noteID)
{
    const QString path = notePath(noteID) + QStringLiteral("/publink");
    const QJsonValue reply = co_await biz_.req("GET", path);
    co_return NotePublink::fromJson(replyObjectOrEmpty(reply));
}

// The presence of an "on" key, whatever its type, marks the reply as a link state. For example,
// {"on":false} is converted directly, while {} or a non-object costs a GET through notePublink. It
// is static and owns its client copy, so it does not depend on the caller's instance.
QCoro::Task<NotePublink> NotesClient::publinkOr(NotesClient api, QString noteID, QJsonValue reply)
{
    if (reply.isObject() && reply.toObject().contains("on"))
        co_return NotePublink::fromJson(reply.toObject());
    co_return co_await api.notePublink(noteID);
}

QCoro::Task<NotePublink> NotesClient::putNotePublink(QString noteID, std::optional<PublinkExpiry> expiry, bool on,
                                                std::optional<QString> password, bool showAuthor)
{
    const QString path = notePath(noteID) + QStringLiteral("/publink");
    OrderedJsonObject body{{"on", on}};
    // No expiry means the key is left out, which differs from sending the choice Never.
    if (expiry)
        body.insert("expiry", expiryText(*expiry));
    // A missing password is sent as an explicit null, so it stays distinct from an empty string
    // and from an absent key.
    body.insert("password", password ? QJsonValue(*password) : QJsonValue(QJsonValue::Null));
    body.insert("showAuthor", showAuthor);
    NotesClient api = *this; // the instance may be gone when the second request is needed
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("PUT", path, body.toJson());
    QJsonValue reply = co_await std::move(sending);
    co_return co_await publinkOr(std::move(api), std::move(noteID), std::move(reply));
}

QCoro::Task<NotePublink> NotesClient::regenerateNotePublink(QString noteID)
{
    const QString path = notePath(noteID) + QStringLiteral("/publink/regenerate");
    // Copied before the first suspension, for the same reason as in putNotePublink; noteID may be
    // moved later because path is already built.
    NotesClient api = *this;
    QJsonValue reply = co_await biz_.req("POST", path);
    co_return co_await publinkOr(std::move(api), std::move(noteID), std::move(reply));
}

// The client id travels under the key "cid", as it does in the noteLive address and in
// notePresence.
QCoro::Task<QJsonValue> NotesClient::postNoteOps(QString noteID, qint64 base, QJsonObject delta, QString clientID)
{
    const QString path = notePath(noteID) + QStringLiteral("/ops");
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, OrderedJsonObject{{"base", base}, {"delta", delta}, {"cid", clientID}}.toJson());
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonValue> NotesClient::notePresence(QString noteID, QString clientID, std::optional<std::pair<qint64, qint64>> selection)
{
    const QString path = notePath(noteID) + QStringLiteral("/presence");
    // Both branches are wrapped in OrderedJsonValue to give ?: one common type. A caret at 5 sends
    // "sel":{"index":5,"length":0}, while no selection sends "sel":null instead of dropping the
    // key.
    const OrderedJsonValue sel = selection
                                     ? OrderedJsonValue(OrderedJsonObject{{"index", selection->first}, {"length", selection->second}})
                                     : OrderedJsonValue(QJsonValue(QJsonValue::Null));
    QCoro::Task<QJsonValue> sending = biz_.reqEncoded("POST", path, OrderedJsonObject{{"cid", clientID}, {"sel", sel}}.toJson());
    co_return co_await std::move(sending);
}

} // namespace kesh::api
