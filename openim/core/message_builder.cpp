// Message creation: each function returns a new message record as malloc'ed
// JSON text (NULL when an argument is unusable).
#include "openim/core/sdk.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QUuid>

using namespace openim;

namespace {

// Id128 formatting gives 32 hex digits without braces or dashes.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Supplies the fields common to all message types; the caller then adds the element that belongs
// to contentType. The receiver, group and session type are left blank, as a new record has no
// destination yet. Status 1 is the value LocalStore::open() changes to 3 when it finds it in the
// database.
QJsonObject base(int contentType)
{
    Sdk& sdk = Sdk::instance();
    const QJsonObject self = sdk.selfInfo();
    // Read once, so createTime and sendTime start out equal.
    const qint64 now = nowMs();
    return QJsonObject{{"clientMsgID", newId()},
                       {"serverMsgID", ""},
                       {"createTime", now},
                       {"sendTime", now},
                       {"sessionType", 0},
                       {"sendID", sdk.userId()},
                       {"recvID", ""},
                       {"groupID", ""},
                       {"msgFrom", 100},
                       {"contentType", contentType},
                       {"senderPlatformID", sdk.config().platformId},
                       {"senderNickname", self.value("nickname").toString()},
                       {"senderFaceUrl", self.value("faceURL").toString()},
                       {"seq", 0},
                       {"isRead", false},
                       {"status", 1},
                       {"ex", ""},
                       {"localEx", ""}};
}

// The shared last step of the builders: the returned text is a separate copy that belongs to the
// caller.
char* out(const QJsonObject& message)
{
    return dupString(toJson(message));
}

// Relative paths are taken inside the data folder.
QString resolve(const char* path)
{
    // An empty path stays empty. Joined to the data folder it would name the folder itself, and an
    // omitted snapshot would look as if one had been given. With the data folder "/data",
    // "img/a.png" becomes "/data/img/a.png".
    const QString p = str(path);
    if (p.isEmpty() || QDir::isAbsolutePath(p))
        return p;
    return QDir(Sdk::instance().config().dataDir).filePath(p);
}

// Reads the dimensions through QImageReader without decoding the picture into memory. If they
// cannot be determined, width and height are 0 and the record is still built.
QJsonObject picture(const QString& path)
{
    const QFileInfo info(path);
    QImageReader reader(path);
    const QSize size = reader.size();
    return QJsonObject{{"uuid", newId()},
                       {"type", QMimeDatabase().mimeTypeForFile(info).name()},
                       {"size", info.size()},
                       {"width", size.isValid() ? size.width() : 0},
                       {"height", size.isValid() ? size.height() : 0},
                       {"url", ""}};
}

char* imageMessage(const QString& path)
{
    // Missing files and directories are turned away before any record is made.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    QJsonObject m = base(102);
    const QJsonObject pic = picture(path);
    // All three sizes share one description, uuid included; no smaller versions are produced here.
    m["pictureElem"] = QJsonObject{{"sourcePath", path}, {"sourcePicture", pic}, {"bigPicture", pic}, {"snapshotPicture", pic}};
    return out(m);
}

// The duration is the caller's figure and is not measured from the file, whereas the size is read
// from disk.
char* soundMessage(const QString& path, long long duration)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    QJsonObject m = base(103);
    m["soundElem"] = QJsonObject{{"uuid", newId()},
                                 {"soundPath", path},
                                 {"sourceUrl", ""},
                                 {"dataSize", QFileInfo(path).size()},
                                 {"duration", duration}};
    return out(m);
}

// Only the video file itself is required. The snapshot is optional, and type and duration are
// taken over as given.
char* videoMessage(const QString& path, const QString& type, long long duration, const QString& snapshot)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    QJsonObject m = base(104);
    // A default QSize is invalid, so without a snapshot, or with one that cannot be read, both
    // dimensions come out as 0.
    QSize snapSize;
    if (!snapshot.isEmpty())
        snapSize = QImageReader(snapshot).size();
    m["videoElem"] = QJsonObject{{"videoPath", path},
                                 {"videoUUID", newId()},
                                 {"videoUrl", ""},
                                 {"videoType", type},
                                 {"videoSize", QFileInfo(path).size()},
                                 {"duration", duration},
                                 {"snapshotPath", snapshot},
                                 {"snapshotUUID", snapshot.isEmpty() ? QString() : newId()},
                                 {"snapshotSize", snapshot.isEmpty() ? 0 : QFileInfo(snapshot).size()},
                                 {"snapshotUrl", ""},
                                 {"snapshotWidth", snapSize.isValid() ? snapSize.width() : 0},
                                 {"snapshotHeight", snapSize.isValid() ? snapSize.height() : 0}};
    return out(m);
}

// A given name wins over the one on disk; otherwise "/data/a.pdf" is shown as "a.pdf".
// searchTextOf() later reads this fileName.
char* fileMessage(const QString& path, const QString& name)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    QJsonObject m = base(105);
    m["fileElem"] = QJsonObject{{"filePath", path},
                                {"uuid", newId()},
                                {"sourceUrl", ""},
                                {"fileName", name.isEmpty() ? QFileInfo(path).fileName() : name},
                                {"fileSize", QFileInfo(path).size()}};
    return out(m);
}

// Anything but a JSON object gives nullopt, so callers can tell an unusable argument from a valid
// empty "{}".
std::optional<QJsonObject> object(const char* text)
{
    const QJsonValue v = parseJson(bytes(text));
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

// For optional lists: text that is not a JSON array counts as an empty list and does not make the
// builder fail.
QJsonArray arrayOrEmpty(const char* text)
{
    return parseJson(bytes(text)).toArray();
}

} // namespace

extern "C" {

char* create_text_message(const char* operationID, const char* text)
{
    // Has no influence on the record, here or in the builders below.
    Q_UNUSED(operationID);
    QJsonObject m = base(101);
    m["textElem"] = QJsonObject{{"content", str(text)}};
    return out(m);
}

// Differs from a plain text message in its type, its element and the entity list, which may be
// left out.
char* create_advanced_text_message(const char* operationID, const char* text, const char* richMessageInfoList)
{
    Q_UNUSED(operationID);
    QJsonObject m = base(117);
    m["advancedTextElem"] = QJsonObject{{"text", str(text)}, {"messageEntityList", arrayOrEmpty(richMessageInfoList)}};
    return out(m);
}

char* create_text_at_message(const char* operationID, const char* text, const char* atUserIDList,
                             const char* atUserInfoList, const char* quoteMessage)
{
    Q_UNUSED(operationID);
    QJsonObject m = base(106);
    QJsonObject at{{"text", str(text)},
                   {"atUserList", arrayOrEmpty(atUserIDList)},
                   {"atUsersInfo", arrayOrEmpty(atUserInfoList)},
                   {"isAtSelf", false}};
    // The quote is optional here: if it is unusable, the key is simply absent, while the quote
    // builders below return NULL.
    if (auto quote = object(quoteMessage))
        at["quoteMessage"] = *quote;
    m["atTextElem"] = at;
    return out(m);
}

char* create_location_message(const char* operationID, const char* description, double longitude, double latitude)
{
    Q_UNUSED(operationID);
    QJsonObject m = base(109);
    m["locationElem"] = QJsonObject{{"description", str(description)}, {"longitude", longitude}, {"latitude", latitude}};
    return out(m);
}

// All three arguments are stored as strings, so JSON passed in data is not parsed. Of these,
// searchTextOf() reads only the description.
char* create_custom_message(const char* operationID, const char* data, const char* extension, const char* description)
{
    Q_UNUSED(operationID);
    QJsonObject m = base(110);
    m["customElem"] = QJsonObject{{"data", str(data)}, {"extension", str(extension)}, {"description", str(description)}};
    return out(m);
}

char* create_quote_message(const char* operationID, const char* quoteText, const char* quoteMessage)
{
    Q_UNUSED(operationID);
    // Checked before base(), as a quote without its quoted message is of no use.
    const auto quote = object(quoteMessage);
    if (!quote)
        return nullptr;
    QJsonObject m = base(114);
    m["quoteElem"] = QJsonObject{{"text", str(quoteText)}, {"quoteMessage", *quote}};
    return out(m);
}

// Produces the same type 114 and the same element as create_quote_message(), with
// messageEntityList added.
char* create_advanced_quote_message(const char* operationID, const char* quoteText, const char* quoteMessage,
                                    const char* richMessageInfoList)
{
    Q_UNUSED(operationID);
    const auto quote = object(quoteMessage);
    if (!quote)
        return nullptr;
    QJsonObject m = base(114);
    m["quoteElem"] = QJsonObject{{"text", str(quoteText)},
                                 {"quoteMessage", *quote},
                                 {"messageEntityList", arrayOrEmpty(richMessageInfoList)}};
    return out(m);
}

// The card is stored as given, without a check of its fields. Its nickname is what searchTextOf()
// picks up.
char* create_card_message(const char* operationID, const char* cardMessage)
{
    Q_UNUSED(operationID);
    const auto card = object(cardMessage);
    if (!card)
        return nullptr;
    QJsonObject m = base(108);
    m["cardElem"] = *card;
    return out(m);
}

// The "full_path" builders use paths exactly as passed; their counterparts without that suffix
// send them through resolve() first.
char* create_video_message_from_full_path(const char* operationID, const char* videoPath, const char* videoType,
                                          long long duration, const char* snapshotPath)
{
    Q_UNUSED(operationID);
    return videoMessage(str(videoPath), str(videoType), duration, str(snapshotPath));
}

char* create_image_message_from_full_path(const char* operationID, const char* imagePath)
{
    Q_UNUSED(operationID);
    return imageMessage(str(imagePath));
}

char* create_sound_message_from_full_path(const char* operationID, const char* soundPath, long long duration)
{
    Q_UNUSED(operationID);
    return soundMessage(str(soundPath), duration);
}

char* create_file_message_from_full_path(const char* operationID, const char* filePath, const char* fileName)
{
    Q_UNUSED(operationID);
    return fileMessage(str(filePath), str(fileName));
}

char* create_image_message(const char* operationID, const char* imagePath)
{
    Q_UNUSED(operationID);
    return imageMessage(resolve(imagePath));
}

// Works from picture descriptions alone and never looks at a file, so sourcePath need not exist.
// Only sourcePicture is required; an unusable big or snapshot picture is replaced by a copy of it.
char* create_image_message_by_url(const char* operationID, const char* sourcePath, const char* sourcePicture,
                                  const char* bigPicture, const char* snapshotPicture)
{
    Q_UNUSED(operationID);
    const auto source = object(sourcePicture);
    if (!source)
        return nullptr;
    QJsonObject m = base(102);
    m["pictureElem"] = QJsonObject{{"sourcePath", str(sourcePath)},
                                   {"sourcePicture", *source},
                                   {"bigPicture", object(bigPicture).value_or(*source)},
                                   {"snapshotPicture", object(snapshotPicture).value_or(*source)}};
    return out(m);
}

// Takes the caller's element whole: no uuid, size or duration is filled in.
char* create_sound_message_by_url(const char* operationID, const char* soundElem)
{
    Q_UNUSED(operationID);
    const auto elem = object(soundElem);
    if (!elem)
        return nullptr;
    QJsonObject m = base(103);
    m["soundElem"] = *elem;
    return out(m);
}

char* create_sound_message(const char* operationID, const char* soundPath, long long duration)
{
    Q_UNUSED(operationID);
    return soundMessage(resolve(soundPath), duration);
}

// As with sound by URL, the element must arrive complete.
char* create_video_message_by_url(const char* operationID, const char* videoElem)
{
    Q_UNUSED(operationID);
    const auto elem = object(videoElem);
    if (!elem)
        return nullptr;
    QJsonObject m = base(104);
    m["videoElem"] = *elem;
    return out(m);
}

// An empty snapshotPath passes through resolve() unchanged, so videoMessage() still sees that
// there is none.
char* create_video_message(const char* operationID, const char* videoPath, const char* videoType, long long duration,
                           const char* snapshotPath)
{
    Q_UNUSED(operationID);
    return videoMessage(resolve(videoPath), str(videoType), duration, resolve(snapshotPath));
}

char* create_file_message_by_url(const char* operationID, const char* fileElem)
{
    Q_UNUSED(operationID);
    const auto elem = object(fileElem);
    if (!elem)
        return nullptr;
    QJsonObject m = base(105);
    m["fileElem"] = *elem;
    return out(m);
}

// Only the path is resolved; fileName is a name to show and not a location.
char* create_file_message(const char* operationID, const char* filePath, const char* fileName)
{
    Q_UNUSED(operationID);
    return fileMessage(resolve(filePath), str(fileName));
}

char* create_merger_message(const char* operationID, const char* messageList, const char* title, const char* summaryList)
{
    Q_UNUSED(operationID);
    // An empty array is accepted, and only something other than an array gives NULL. The messages
    // are embedded as they come.
    const QJsonValue list = parseJson(bytes(messageList));
    if (!list.isArray())
        return nullptr;
    QJsonObject m = base(107);
    m["mergeElem"] = QJsonObject{{"title", str(title)},
                                 {"abstractList", arrayOrEmpty(summaryList)},
                                 {"multiMessage", list.toArray()}};
    return out(m);
}

// Neither index nor data is interpreted or checked.
char* create_face_message(const char* operationID, int index, const char* data)
{
    Q_UNUSED(operationID);
    QJsonObject m = base(115);
    m["faceElem"] = QJsonObject{{"index", index}, {"data", str(data)}};
    return out(m);
}

// Keeps the content of the original, meaning its elements, contentType, msgFrom and ex, and gives
// it a new identity as a message from the current user.
char* create_forward_message(const char* operationID, const char* message)
{
    Q_UNUSED(operationID);
    const auto original = object(message);
    if (!original)
        return nullptr;
    QJsonObject m = *original;
    const QJsonObject fresh = base(original->value("contentType").toInt());
    // These fields tie a message to its old chat, sender and state. If clientMsgID were kept,
    // saving the forwarded message would replace the original's row, as LocalStore keys messages
    // by that id.
    for (const char* key : {"clientMsgID", "serverMsgID", "createTime", "sendTime", "sessionType", "sendID", "recvID",
                            "groupID", "senderPlatformID", "senderNickname", "senderFaceUrl", "seq", "isRead", "status",
                            "localEx"})
        m[QLatin1String(key)] = fresh.value(QLatin1String(key));
    return out(m);
}

} // extern "C"
