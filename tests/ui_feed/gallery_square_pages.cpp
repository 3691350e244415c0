/*
 * Shows pages that load their content over HTTPS, with a loopback server giving fixed JSON
 * answers, and hands each page to the save callback. The server's address and trust go into the
 * process environment, the routes are registered and the API factory is swapped before the first
 * page is built, because the pages start loading from there. The server and its trust are created
 * once and reused by later calls, while the routes are registered anew each time with fresh times
 * and the caller's pictures. At the end the story store is cleared and the factory and environment
 * variables get their earlier values.
 */
#include "tests/ui_feed/gallery_square_pages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "src/api/biz_api.h"
#include "src/api/square/square_records.h"
#include "src/stories/story_store.h"
#include "src/theme/build_theme.h"
#include "src/ui/feed/collection_page.h"
#include "src/ui/feed/people_pages.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/square_blocks_page.h"
#include "src/ui/square/square_story_row.h"
#include "src/ui/square/square_tab.h"
#include "src/ui/widgets/navigator.h"
#include "tests/support/loopback_http.h"

namespace kesh::test {

namespace {

// Builds a note as the server would send it, two hours old. The likers are u0, u1 and so on, so
// amy is never among them, and the saves are half the likes rounded down: 51 likes give 25 saves.
QJsonObject sqPagesNote(const QString& id, const QString& author, const QString& title, const QJsonValue& media, int likes)
{
    QJsonArray likers;
    for (int i = 0; i < likes; ++i)
        likers.append(QJsonObject{{"user", QStringLiteral("u%1").arg(i)}});
    QJsonObject o{{"id", id},
                  {"author", author},
                  {"title", title},
                  {"text", title + QStringLiteral(" #walks")},
                  {"topics", QJsonArray{"walks"}},
                  {"likes", likers},
                  {"saves", likes / 2},
                  {"createdAt", QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODate)},
                  {"visibility", QJsonObject{{"mode", "square"}}}};
    // Without a picture the media key is left out altogether, which makes a text note such as w4.
    if (media.isObject())
        o.insert("media", QJsonArray{media});
    return o;
}

// The story is ten minutes old and has an hour left, counted from the moment of the call, so it is
// current whenever the gallery runs.
QJsonObject sqPagesStory(const QString& id, const QString& owner, const QJsonValue& media, bool seen)
{
    const QJsonObject m = media.toObject();
    return {{"id", id},
            {"owner", owner},
            {"media", QJsonObject{{"type", "img"}, {"url", m.value("url")}, {"w", m.value("w")}, {"h", m.value("h")}}},
            {"at", QDateTime::currentMSecsSinceEpoch() - 600000},
            {"expires", QDateTime::currentMSecsSinceEpoch() + 3600000},
            {"seen", seen},
            {"visibility", QJsonObject{{"mode", "square"}}}};
}

// Sets only the body; the rest of the reply keeps the defaults of CannedReply.
CannedReply sqPagesJson(const QJsonObject& o)
{
    CannedReply r;
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return r;
}

} // namespace

void squarePagesGallery(Brightness b, const QJsonArray& media, const std::function<void(QWidget*, const QString&)>& save)
{
    // Other sections may point the trust elsewhere between the light and dark runs.
    static const QByteArray ownTrust = [] {
        // Runs once per process. The value it leaves in the variable is kept, so later calls can
        // put it back without installing again.
        LoopbackHttp::installTrust();
        return qgetenv("KESH_CA_CERT");
    }();
    const QByteArray previousServer = qgetenv("KESH_SERVER"), previousTrust = qgetenv("KESH_CA_CERT");
    qputenv("KESH_CA_CERT", ownTrust);
    // One server for both runs: the IM service keeps the address it first saw.
    static LoopbackHttp* server = [] {
        auto* s = new LoopbackHttp(LoopbackHttp::Https);
        s->setParent(qApp);
        return s;
    }();
    // The port is whichever one the server got, so the address has to be put together at run time.
    qputenv("KESH_SERVER", QByteArray("127.0.0.1:") + QByteArray::number(server->serverPort()));
    for (const auto& [id, name] : {std::pair{"amy", "Amy"}, std::pair{"eve", "Eve 伊芙"}, std::pair{"fay", "Fay"}})
        kesh::api::squareProfiles().insert(QLatin1String(id), {QString(), QString::fromUtf8(name)});
    // Wraps round when there are fewer pictures than asked for: with two, index 2 gives the first
    // again. With none it gives a null value, and the note is built without media.
    const auto at = [&media](int i) { return media.isEmpty() ? QJsonValue() : media.at(i % media.size()); };
    const QJsonArray notes{sqPagesNote("w1", "ben", "Along the river", at(0), 24), sqPagesNote("w2", "ben", "Pine hill", at(1), 9),
                           sqPagesNote("w3", "cai", "Old harbour wall", at(2), 51), sqPagesNote("w4", "dan", "Rain walk", {}, 3)};
    // The handler keeps its own copy of the object, because the server lives on after this call
    // has returned.
    const auto reply = [](QJsonObject o) { return [o](const SeenRequest&) { return sqPagesJson(o); }; };
    server->route("/biz/moments/notes/friends", reply({{"posts", notes}}));
    server->route("/biz/moments/notes/saves", reply({{"posts", QJsonArray{notes.at(2), notes.at(0), notes.at(3)}}}));
    server->route("/biz/moments/notes/collections/c1",
                 reply({{"id", "c1"}, {"name", "Walks"}, {"owner", "amy"}, {"posts", QJsonArray{notes.at(0), notes.at(1)}}}));
    server->route("/biz/moments/notes/following", reply({{"users", QJsonArray{"ben", "cai", "dan"}}}));
    // The two blocked people were added one day and three days ago, 86400000 being a day in
    // milliseconds.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    server->route("/biz/square/blocks", reply({{"blocks", QJsonArray{QJsonObject{{"user", "eve"}, {"at", now - 86400000}},
                                                                    QJsonObject{{"user", "fay"}, {"at", now - 3 * 86400000}}}}}));
    server->route("/biz/square/me", reply({{"enabled", true}, {"banned", false}}));
    server->route("/biz/stories", reply({{"mine", QJsonArray()},
                                        {"friends", QJsonArray{QJsonObject{{"user", "ben"},
                                                                           {"stories", QJsonArray{sqPagesStory("s1", "ben", at(0), false)}},
                                                                           {"unseen", true}}}}}));
    // One path serves two lists, told apart by the query. The followed people have no stories
    // here, and the other list gives cai with a new story and dan with a seen one.
    server->route("/biz/stories/square", [&](const SeenRequest& r) {
        if (r.target.contains("following=1"))
            return sqPagesJson({{"items", QJsonArray()}});
        QJsonArray items;
        // The number picks both the story id and the picture, so cai gets p1 with picture 1. The
        // unseen flag is the reverse of seen, which keeps the entry and its story in agreement.
        for (const auto& [user, i, seen] : {std::tuple{"cai", 1, false}, std::tuple{"dan", 2, true}})
            items.append(QJsonObject{{"user", user}, {"latest", sqPagesStory(QStringLiteral("p%1").arg(i), user, at(i), seen)},
                                     {"unseen", !seen}});
        return sqPagesJson({{"items", items}});
    });
    kesh::ui::moments::MomentsEnv& env = kesh::ui::moments::momentsEnv();
    // Kept so that the caller's own factory can be put back after the last page.
    const auto previousBiz = env.biz;
    env.biz = [] { return kesh::api::BizApi([] { return QStringLiteral("gallery"); }, [] { return QStringLiteral("gallery"); }); };
    // Takes over the page and deletes it at the end. The condition is polled for up to five
    // seconds, and a page that never meets it is still saved, after a warning. Conditions may hold
    // a pointer to the page, since they are last used before the delete.
    const auto shoot = [&](QWidget* page, QSize size, const QString& name, const std::function<bool()>& loaded) {
        applyTheme(page, buildTheme(b));
        page->resize(size);
        page->show();
        if (!QTest::qWaitFor(loaded, 5000))
            qWarning("square gallery: %s did not load", qPrintable(name));
        QTest::qWait(150);
        save(page, name);
        delete page;
    };
    {
        auto* tab = new kesh::ui::square::SquareTab;
        auto* nav = new kesh::ui::Navigator(tab);
        // The chosen pane is shared state, so it is set before the tab is shown and moved to
        // "discover" once the picture is taken.
        kesh::ui::square::squarePane().set(QStringLiteral("friends"));
        // Ready means exactly three entries in the story row, so a change to the sample stories
        // may need a new number here.
        shoot(nav, {420, 820}, QStringLiteral("square-friends"),
              [tab] { return tab->storyRow() && tab->storyRow()->entries().size() == 3; });
        kesh::ui::square::squarePane().set(QStringLiteral("discover"));
    }
    // The condition holds at once, so the 150 ms pause in the helper is the only wait.
    shoot(new kesh::ui::feed::SavedNotesView, {420, 820}, QStringLiteral("square-saved"), [] { return true; });
    {
        auto* page = new kesh::ui::feed::CollectionPage(QStringLiteral("c1"));
        shoot(page, {420, 820}, QStringLiteral("square-collection"), [page] { return !page->loading(); });
    }
    {
        auto* page = new kesh::ui::feed::FollowingPage;
        // A value that is present but empty would count as loaded too; only the missing answer is
        // waited for.
        shoot(page, {420, 640}, QStringLiteral("square-following"), [page] { return page->users().has_value(); });
    }
    {
        auto* page = new kesh::ui::square::SquareBlocksPage;
        shoot(page, {420, 640}, QStringLiteral("square-blocks"), [page] { return page->blocks().has_value(); });
    }

    // The story store is shared as well; clearing it keeps these sample stories out of whatever
    // runs next.
    kesh::stories::storyStore().clear();
    env.biz = previousBiz;
    qputenv("KESH_SERVER", previousServer);
    qputenv("KESH_CA_CERT", previousTrust);
}

} // namespace kesh::test
