/*
 * Checks, stores and reads back what a square note carries beyond the moment itself: title,
 * topics, music, collection and saves. refusedNoteFields has to accept a body before
 * saveNoteFields stores it, because storing does not check again; addNoteFields later puts the
 * stored parts into a post for one viewer. The parts lie in separate tables keyed by the moment's
 * id, so a note may have some of them and lack others. The demo notes are written straight into
 * moments and then take the same path through saveNoteFields.
 */
#include "server/square/square_notes.h"

#include "server/demo/demo_data.h"
#include "server/square/square_colls.h"
#include "server/square/square_samples.h"
#include "server/stories/demo_stories.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUuid>

namespace devserver::square {

namespace {

// Compared with QString::size(), which counts UTF-16 units, so an emoji outside the basic plane
// counts as two. The refusal texts below repeat these limits.
constexpr qsizetype kMaxTitle = 100;
constexpr qsizetype kMaxTopics = 10;
// Compared with the length in UCS-4, so here such an emoji counts as one.
constexpr qsizetype kMaxTopic = 20;

} // namespace

// Binds fill the "?" marks in order. The query comes back already run and standing before its
// first row, so a reader must call next() first. Values from a request belong in binds, never in
// text.
QSqlQuery squareSql(DevServer& server, const QString& text, const QVariantList& binds)
{
    QSqlQuery q(server.db());
    q.prepare(text);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    q.exec();
    return q;
}

std::optional<QString> musicFault(const QJsonValue& music)
{
    const auto track = catalogueTrack(music.toObject().value("id").toString());
    // A value that is not an object is refused here whatever the lookup of its missing id gave.
    if (!music.isObject() || !track)
        return QStringLiteral("\"music\" must name a track of the catalogue");
    const QJsonObject m = music.toObject();
    // A missing field passes, as saveNoteFields fills in a default, but an explicit null does not.
    // JSON numbers are doubles, so whole ones are found by comparison: for 1.5 toInteger() falls
    // back to 0, the two differ and the value is refused.
    const auto inRange = [&m](const char* key, qint64 max) {
        const QJsonValue v = m.value(QLatin1String(key));
        return v.isUndefined() || (v.isDouble() && v.toDouble() == double(v.toInteger()) && v.toInteger() >= 0 && v.toInteger() <= max);
    };
    // The track length is in seconds and "start" in milliseconds: a track of 30 seconds allows 0
    // to 29999.
    if (!inRange("start", qint64(track->seconds) * 1000 - 1) || !inRange("vol", 100) || !inRange("mvol", 100))
        return QStringLiteral("\"music\" needs a start inside the track and volumes of 0 to 100");
    return std::nullopt;
}

// The first fault found is returned and nothing is written, so a refused note leaves no trace in
// these tables.
std::optional<QString> refusedNoteFields(const QJsonObject& body)
{
    const QJsonValue title = body.value("title");
    if (!title.isUndefined() && (!title.isString() || title.toString().size() > kMaxTitle))
        return QStringLiteral("\"title\" must be a text of at most 100 characters");
    const QJsonValue topics = body.value("topics");
    if (!topics.isUndefined()) {
        if (!topics.isArray() || topics.toArray().size() > kMaxTopics)
            return QStringLiteral("\"topics\" must be a list of at most 10 words");
        for (const QJsonValue& t : topics.toArray()) {
            const QString word = t.toString();
            // Trimming serves only to refuse blank words; the length is taken with the spaces, and
            // the topic is stored as sent.
            if (!t.isString() || word.trimmed().isEmpty() || word.toUcs4().size() > kMaxTopic)
                return QStringLiteral("a topic must be a word of 1 to 20 characters");
        }
    }
    if (const auto refused = refusedCollectionChoice(body))
        return refused;
    // Tests for the key and not the value, so "music": null is refused instead of being read as no
    // music.
    if (body.contains("music"))
        return musicFault(body.value("music"));
    return std::nullopt;
}

void saveNoteFields(DevServer& server, const QString& id, const QJsonObject& body)
{
    if (body.value("music").isObject()) {
        const QJsonObject m = body.value("music").toObject();
        // Keeps just these four keys and writes the defaults out: {"id":"x"} is stored with start
        // 0 and both volumes 100.
        const QJsonObject kept{{"id", m.value("id").toString()}, {"start", m.value("start").toInteger()},
                               {"vol", m.value("vol").toInteger(100)}, {"mvol", m.value("mvol").toInteger(100)}};
        squareSql(server, "INSERT OR REPLACE INTO note_music (id, music) VALUES (?, ?)",
                  {id, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact))});
    }
    // Must stay above the return below, or a note with a collection but no title or topics would
    // not be filed.
    fileNoteInCollection(server, id, body);
    if (!body.contains("title") && !body.contains("topics"))
        return;
    squareSql(server, "INSERT OR REPLACE INTO square_notes (id, title, topics) VALUES (?, ?, ?)",
                   {id, body.value("title").toString(),
                    QString::fromUtf8(QJsonDocument(body.value("topics").toArray()).toJson(QJsonDocument::Compact))});
}

// Changes post in place and finds everything by its "id", which must already be set. A part that
// is not stored leaves its key out, while the save fields are filled in for each note.
void addNoteFields(DevServer& server, const QString& viewer, QJsonObject& post)
{
    const QString id = post.value("id").toString();
    QSqlQuery q = squareSql(server, "SELECT title, topics FROM square_notes WHERE id = ?", {id});
    if (q.next()) {
        post["title"] = q.value(0).toString();
        post["topics"] = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array();
    }
    QSqlQuery music = squareSql(server, "SELECT music FROM note_music WHERE id = ?", {id});
    if (music.next()) {
        QJsonObject m = QJsonDocument::fromJson(music.value(0).toString().toUtf8()).object();
        // The title is looked up at reading time and not stored with the choice. If the catalogue
        // no longer has the track, the post goes out without "music".
        if (const auto track = catalogueTrack(m.value("id").toString())) {
            m["title"] = track->title;
            post["music"] = m;
        }
    }
    if (const auto coll = collOf(server, id))
        post["coll"] = *coll;
    // The comparison yields 0 or 1 per row, so the sum tells whether the viewer is among the
    // savers: three saves, one by the viewer, give 3 and 1. With no saves the sum is NULL, which
    // reads as 0 and so as not saved. The viewer is bound first because its mark comes first.
    QSqlQuery saves = squareSql(server, "SELECT COUNT(*), SUM(user_id = ?) FROM note_saves WHERE note_id = ?", {viewer, id});
    if (saves.next()) {
        post["saves"] = saves.value(0).toLongLong();
        post["saved"] = saves.value(1).toLongLong() > 0;
    }
}

} // namespace devserver::square

namespace devserver::square {

namespace {

// Skips refusedNoteFields, so callers must keep to the limits themselves.
QString insertDemoNote(DevServer& server, const QString& author, const QString& text, const QJsonArray& media,
                    const QString& title, const QString& topic, qint64 agoMs, const QJsonObject& music = {})
{
    // Id128 gives 32 hex digits without braces or dashes; the first 16 after the "m" make an id of
    // 17 characters.
    const QString id = QStringLiteral("m") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    squareSql(server, "INSERT INTO moments (id, author, text, media, visibility, mentions, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {id, author, text, QString::fromUtf8(QJsonDocument(media).toJson(QJsonDocument::Compact)),
               QStringLiteral("{\"mode\":\"square\"}"), QStringLiteral("[]"), server.nowMs() - agoMs});
    QJsonObject fields{{"title", title}, {"topics", QJsonArray{topic}}};
    if (!music.isEmpty())
        fields["music"] = music;
    saveNoteFields(server, id, fields);
    return id;
}

// Video notes over the sample clips, once, while demo accounts exist.
void ensureDemoVideoNotes(DevServer& server, const QList<DemoAccount>& accounts)
{
    // The notes themselves are the mark that this has run. One square video by either account,
    // even one posted by hand, keeps the demo videos from being made.
    if (squareSql(server, "SELECT 1 FROM moments WHERE author IN (?, ?) AND visibility LIKE '%\"square\"%'"
                          " AND media LIKE '%\"video\"%' LIMIT 1",
                  {accounts.at(1).userId, accounts.at(2).userId})
            .next())
        return;
    static const char* const texts[][3] = {
        {"Bouncing", "A ball that never tires. #motion", "motion"},
        {"Test card", "Colour bars for the old television. #retro", "retro"},
        {"Pinwheel", "Round and round. #motion", "motion"},
        {"Circles", "Ripples on a quiet pond. #calm", "calm"},
        {"Gradient", "A slow sunset in eight seconds. #calm", "calm"},
        {"Zone plate", "Look closely. #retro", "retro"},
    };
    const QList<SampleTrack> tracks = sampleTracks(server);
    int i = 0;
    for (const SampleClip& clip : sampleClips(server)) {
        // Texts pair with clips by position and start over after the sixth.
        const auto& words = texts[i % std::size(texts)];
        const QJsonArray media{QJsonObject{{"type", "video"}, {"url", clip.url}, {"thumb", clip.poster},
                                           {"w", clip.w}, {"h", clip.h}, {"dur", clip.seconds}}};
        // Every other clip plays under a track of the catalogue, its own sound low.
        QJsonObject music;
        // i / 2 counts the clips that get music, so with two tracks clips 0, 2 and 4 take tracks
        // 0, 1 and 0.
        if (i % 2 == 0 && !tracks.isEmpty())
            music = {{"id", tracks.at((i / 2) % tracks.size()).id}, {"start", 0}, {"vol", 20}, {"mvol", 80}};
        // Clips alternate between accounts 1 and 2, and each is dated five minutes after the one
        // before: clip 0 is 40 minutes old, clip 1 is 35.
        insertDemoNote(server, accounts.at(1 + i % 2).userId, QString::fromUtf8(words[1]), media,
                       QString::fromUtf8(words[0]), QString::fromUtf8(words[2]), (40 - i * 5) * 60 * 1000, music);
        ++i;
    }
}

} // namespace

void ensureDemoNotes(DevServer& server)
{
    const QList<DemoAccount> accounts = demoAccounts();
    // Accounts 1 and 2 are used below, hence at least three entries.
    if (accounts.size() < 3 || !server.user(accounts.at(1).userId))
        return;
    // Has its own test for earlier notes, so it runs before the picture test below can return.
    ensureDemoVideoNotes(server, accounts);
    if (squareSql(server, "SELECT 1 FROM moments WHERE author IN (?, ?) AND visibility LIKE '%\"square\"%'"
                          " AND media LIKE '%\"img\"%' LIMIT 1",
                  {accounts.at(1).userId, accounts.at(2).userId})
            .next())
        return;
    struct DemoNote {
        // Index into demoAccounts(), not a user id.
        int account;
        QColor from, to;
        const char* title;
        const char* text;
        const char* topic;
        qint64 agoMs;
    };
    // Listed from oldest to newest; walks relies on this for its order.
    const DemoNote demos[] = {
        {1, QColor(40, 120, 200), QColor(250, 210, 120), "Harbour at dawn", "The boats leave before the sun. #sea", "sea", 5 * 3600 * 1000},
        {2, QColor(30, 140, 90), QColor(220, 240, 200), "Garden in May", "Everything is green again. #plants", "plants", 3 * 3600 * 1000},
        {1, QColor(30, 30, 60), QColor(240, 150, 40), "City lights", "Night walk through the old town. #city", "city", 90 * 60 * 1000},
        {2, QColor(120, 60, 140), QColor(240, 220, 240), "Slow Sunday", "Tea, a book and the rain. #home", "home", 20 * 60 * 1000},
    };
    int seed = 11;
    QStringList walks; // the first account's picture notes, oldest first
    for (const DemoNote& d : demos) {
        const QString url = stories::samplePicture(server, d.from, d.to, seed++);
        // Without a picture the note is left out. If all of them fail, none is stored and the next
        // call tries again.
        if (url.isEmpty())
            continue;
        const QJsonArray media{QJsonObject{{"type", "img"}, {"url", url}, {"w", 720}, {"h", 1280}}};
        const QString id = insertDemoNote(server, accounts.at(d.account).userId, QString::fromUtf8(d.text), media,
                                          QString::fromUtf8(d.title), QString::fromUtf8(d.topic), d.agoMs);
        if (d.account == 1)
            walks << id;
    }
    // Holds "Harbour at dawn" and then "City lights" when both pictures were made.
    if (!walks.isEmpty())
        makeCollection(server, accounts.at(1).userId, QStringLiteral("Walks"), walks);
}

} // namespace devserver::square
