/*
 * Connects the square's screens and background services to the rest of the app by filling page
 * slots, hooks and seams. installSquarePages is the entry point and calls installStorySide,
 * installFeedMusic and installVideoPreload. Most of the stored lambdas look up the account, client
 * or cache when they run, not when they are installed. The event sender differs: squareSender
 * copies the account's tokens when it is called. The event service gets its seams before the
 * account and lifecycle listeners that call into it are attached.
 */
#include "src/api/square/square_client.h"
#include "src/im/im.h"
#include "src/im/moments/post_list.h"
#include "src/media/download_cache.h"
#include "src/media/video_cache.h"
#include "src/square/feed_events.h"
#include "src/square/video_preload.h"
#include "src/ui/feed/collection_page.h"
#include "src/ui/feed/music_picker_page.h"
#include "src/ui/feed/people_pages.h"
#include "src/ui/square/square_blocks_page.h"
#include "src/ui/feed/square_search_page.h"
#include "src/ui/stories/story_editor_page.h"
#include "src/square/feed_music.h"
#include "src/ui/nav/pages.h"
#include "src/ui/moments/album_page.h"
#include "src/ui/moments/compose_note_rows.h"
#include "src/ui/moments/publish_menu.h"
#include "src/ui/widgets/nav.h"
#include "src/ui/square/square_side.h"
#include "src/ui/square/square_tab.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/lifecycle.h"

namespace kesh::ui::square {

namespace {

// The client and the events come by value, so the coroutine frame owns them until the reply. A
// failed request throws to whoever awaits this task.
QCoro::Task<> sendSquareEvents(kesh::api::BizApi biz, QList<OrderedJsonObject> events)
{
    QCoro::Task<QJsonValue> sending = biz.square().feedEvents(std::move(events));
    co_await std::move(sending);
}

// The signed-in account's sender, its tokens fixed now: events it recorded
// never go out under a later account's token.
std::optional<kesh::square::FeedSender> squareSender()
{
    auto& im = kesh::im::Im::I();
    const auto user = im.userID();
    const QString imToken = im.biz().imToken();
    // Without a user or an IM token there is no sender. An empty chat token does not prevent one.
    if (!user || imToken.isEmpty())
        return std::nullopt;
    const QString chatToken = im.biz().chatToken();
    kesh::api::BizApi fixed([imToken] { return imToken; }, [chatToken] { return chatToken; });
    // The sender outlives this function, so the lambda holds its own copy of the client, and each
    // send copies it again into the coroutine.
    return kesh::square::FeedSender{*user, [fixed](QList<OrderedJsonObject> events) { return sendSquareEvents(fixed, std::move(events)); }};
}

// Asks for the videos without a cursor, unlike the list in SquareTab::build, and parses the reply
// into a page.
QCoro::Task<kesh::im::PostPage> firstVideoNotes()
{
    QCoro::Task<QJsonObject> fetching = kesh::im::Im::I().biz().square().notesVideos();
    const QJsonObject reply = co_await std::move(fetching);
    co_return kesh::im::readPostPage(reply);
}

// Downloads for the effect on the cache; the resulting path is dropped. A std::exception ends here
// because the warmImage seam discards the task, so nobody would be waiting to handle it.
QCoro::Task<> warmSquareImage(QString url)
{
    try {
        QCoro::Task<QString> warming = kesh::media::cachedDownload(std::move(url), QStringLiteral("image"));
        co_await std::move(warming);
    } catch (const std::exception&) {
    }
}

// The idle preloader of the videos pane, over the process's services.
void installVideoPreload()
{
    kesh::square::VideoPreload::Seams seams;
    seams.fetch = &firstVideoNotes;
    seams.net = [] { return kesh::media::NetWatch::I().read(); };
    seams.signedIn = [] { return kesh::im::Im::I().userID().has_value(); };
    // Resumed alone counts as in front here, while the flush listener in installSquarePages asks
    // onScreen instead.
    seams.inFront = [] { return AppLifecycle::I().value() == Lifecycle::Resumed; };
    // A QCoro task starts when called and keeps running after its handle is dropped, so the
    // download outlives this lambda.
    seams.warmImage = [](QString url) { warmSquareImage(std::move(url)); };
    seams.cacheReady = [] { return kesh::media::VideoCache::I().ready(); };
    seams.want = [](QStringList urls, QList<qint64> heads) { kesh::media::VideoCache::I().want(urls, heads); };
    seams.music = [](kesh::api::NoteMusic music) { kesh::square::FeedMusic::I().fetchAhead(std::move(music)); };
    kesh::square::VideoPreload::I().setSeams(std::move(seams));
}

QCoro::Task<QList<kesh::api::Track>> squareMusicTracks()
{
    QCoro::Task<QList<kesh::api::Track>> fetching = kesh::im::Im::I().biz().square().musicTracks();
    co_return co_await std::move(fetching);
}

// The shared music player over the signed-in client; the catalogue is kept
// for the process.
void installFeedMusic()
{
    auto& music = kesh::square::FeedMusic::I();
    // Starts from the platform's seams and replaces just the track fetch; the others stay as
    // platformSeams gives them.
    kesh::square::FeedMusic::Seams seams = kesh::square::FeedMusic::platformSeams();
    seams.fetchTracks = &squareMusicTracks;
    music.setSeams(std::move(seams));
}

// Does nothing without a navigator above the context or with an empty id. The context is not
// touched after the wait, so it may be gone by then.
QCoro::Task<> openSquareProfile(QWidget* context, QString userID)
{
    Navigator* nav = Navigator::of(context);
    if (!nav || userID.isEmpty())
        co_return;
    QCoro::Task<QVariant> pushing = nav->push(nav::pages().userProfile(userID));
    co_await std::move(pushing);
}

} // namespace

void installStorySide()
{
    kesh::ui::stories::StorySideHook hook;
    // Carries the viewer's inputs over field by field into SquareSide's own struct. A field added
    // to both structs must be copied here too, or the column sees its default.
    hook.column = [](kesh::ui::stories::StorySideInputs in, QWidget* parent) -> QWidget* {
        SquareSide::Inputs side;
        side.story = std::move(in.story);
        side.mine = in.mine;
        side.faceInert = in.faceInert;
        side.liked = in.liked;
        side.onFace = std::move(in.onFace);
        side.onLike = std::move(in.onLike);
        side.onComments = std::move(in.onComments);
        side.onShare = std::move(in.onShare);
        side.onMore = std::move(in.onMore);
        side.onMenu = std::move(in.onMenu);
        return new SquareSide(std::move(side), parent);
    };
    hook.share = &shareStory;
    hook.report = &reportStory;
    hook.block = &blockOnSquare;
    hook.comments = &showStoryComments;
    hook.profile = &openSquareProfile;
    // Replaces the whole hook in one assignment, so anything set in it earlier is lost.
    kesh::ui::stories::storySideHook() = std::move(hook);
}

void installSquarePages()
{
    nav::Pages& pages = nav::pages();
    // The page factories return widgets without a parent, so whoever asks for a page has to give
    // it an owner.
    pages.squareTab.install([]() -> QWidget* { return new SquareTab; });
    // Set this hook and the next before a SquareTab is first shown: its build step hides the
    // search or publish button when the hook is still empty.
    squareSearchHook() = [](QWidget* context) { push(context, new kesh::ui::feed::SquareSearchPage); };
    squarePublishHook() = [](QWidget* context) { kesh::ui::moments::openPublish(context); };
    kesh::ui::stories::storyMusicPicker() = &kesh::ui::feed::pickMusic;
    installStorySide();
    pages.following.install([]() -> QWidget* { return new kesh::ui::feed::FollowingPage; });
    pages.savedNotes.install([]() -> QWidget* { return new kesh::ui::feed::SavedNotesView; });
    pages.squareBlocks.install([]() -> QWidget* { return new SquareBlocksPage; });
    pages.collection.install([](QString id) -> QWidget* { return new kesh::ui::feed::CollectionPage(std::move(id)); });
    installFeedMusic();
    kesh::ui::moments::composeMusicPicker() = &kesh::ui::feed::pickMusic;
    kesh::ui::moments::albumShelfHook() = [](const QString& userID) -> QWidget* { return new kesh::ui::feed::CollectionShelf(userID); };
    // Converts between the compose form's collection and the picker's choice, passing id and name
    // both ways. No present collection means no current choice, and a picker that ends without one
    // yields nullopt. The lambda captures nothing, so its coroutine depends on no closure after
    // the wait.
    kesh::ui::moments::composeCollectionPicker() =
        [](QWidget* context, std::optional<kesh::ui::moments::ComposeCollection> present)
        -> QCoro::Task<std::optional<kesh::ui::moments::ComposeCollection>> {
        std::optional<kesh::ui::feed::CollChoice> current;
        if (present)
            current = kesh::ui::feed::CollChoice{present->id, present->name};
        auto picking = kesh::ui::feed::pickCollection(context, current);
        const std::optional<kesh::ui::feed::CollChoice> chosen = co_await std::move(picking);
        if (!chosen)
            co_return std::nullopt;
        co_return kesh::ui::moments::ComposeCollection{chosen->id, chosen->name};
    };

    auto& events = kesh::square::FeedEvents::I();
    kesh::square::FeedEvents::Seams seams;
    seams.sender = &squareSender;
    seams.personalized = [] { return kesh::im::Im::I().biz().square().feedPersonalized(); };
    events.setSeams(std::move(seams));
    installVideoPreload();
    // A switch or sign-out sends what the previous account recorded under its own token.
    kesh::im::Im::I().userID.listen(&events, [](const auto&) { kesh::square::FeedEvents::I().accountChanged(); });
    // Sends what is recorded once the app leaves the screen, because the platform may stop a
    // background process before another flush comes.
    AppLifecycle::I().listen(&events, [](const Lifecycle& state) {
        if (!onScreen(state))
            kesh::square::FeedEvents::I().flush();
    });
}

} // namespace kesh::ui::square
