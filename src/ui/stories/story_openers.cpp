/*
 * Turns a tap, a hold or a story id into an open viewer or editor. The viewer paths meet in
 * openStoryViewer, which builds the page and waits on the root navigator's push; openStoryById
 * first fetches the story and wraps it in a group of one, openMine takes the stored feed. A new
 * story passes through two replaceable functions, the picker and then the editor. Both are kept in
 * function-local statics and handed out by reference, so assigning to the reference swaps them.
 * Code that goes on after a wait holds its widget in a QPointer, as the widget may be gone by
 * then.
 */
#include "src/ui/stories/story_openers.h"

#include "src/api/biz_exception.h"
#include "src/api/stories/stories_client.h"
#include "src/i18n/i18n.h"
#include "src/im/im.h"
#include "src/im/moments/moments.h"
#include "src/stories/story_geometry.h"
#include "src/stories/story_store.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/avatar.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"

#include <QFileDialog>
#include <QPointer>
#include <QTimer>

namespace kesh::ui::stories {

using namespace kesh::stories;

QString selfID()
{
    const auto& session = im::Im::I().session();
    return session ? session->userID : QString();
}

// The view is the context object of each connection, so Qt drops them when it is destroyed and
// refresh is not called for a dead view. A second call for the same view would connect everything
// again and refresh twice per change.
void followStoryViews(QWidget* view, std::function<void()> refresh)
{
    QObject::connect(&storyStore(), &StoryStore::changed, view, refresh);
    QObject::connect(&storiesExpanded(), &ObservableSignal::changed, view, refresh);
    QObject::connect(&im::Moments::I().peopleTick, &ObservableSignal::changed, view, refresh);
    QObject::connect(&im::Im::I().selfInfo, &ObservableSignal::changed, view, refresh);
    QObject::connect(&AvatarPictures::I(), &AvatarPictures::ready, view, [view] { view->update(); });
}

// The timer comes back stopped: the caller starts it on press and stops it on release. pressed is
// written through at timeout, so it has to live as long as the view.
QTimer* newStoryOnHold(QWidget* view, std::function<bool()> held, bool* pressed)
{
    auto* timer = new QTimer(view);
    timer->setSingleShot(true);
    timer->setInterval(500);
    QObject::connect(timer, &QTimer::timeout, view, [view, held = std::move(held), pressed] {
        if (!held())
            return;
        *pressed = true;
        // pressed is already set here because the picker may block in a dialog before this call
        // returns.
        startNewStory(view);
    });
    return timer;
}

Person personOf(const QString& userID)
{
    return {userID, im::Moments::I().nameOf(userID), im::Moments::I().faceOf(userID)};
}

QCoro::Task<> openStoryViewer(QWidget* context, QList<api::StoryGroup> groups, qsizetype index,
                              std::optional<qsizetype> startAt, std::optional<SquareSource> square)
{
    Navigator* root = Navigator::rootOf(context);
    if (!root || groups.isEmpty())
        co_return;
    auto* page = new StoryViewerPage(std::move(groups), index, startAt, std::move(square));
    QCoro::Task<QVariant> pushing = root->push(page);
    co_await std::move(pushing);
}

namespace {

QCoro::Task<QList<api::Story>> storyAlone(api::Story story)
{
    co_return QList<api::Story>{std::move(story)};
}

// An empty answer makes the viewer's morePeople close the page.
QCoro::Task<QList<api::StoryGroup>> noMorePeople()
{
    co_return QList<api::StoryGroup>{};
}

} // namespace

QCoro::Task<> openStoryById(QWidget* context, QString storyID)
{
    QPointer<QWidget> ctx(context);
    try {
        QCoro::Task<api::Story> fetching = im::Im::I().biz().stories().story(storyID);
        const api::Story story = co_await std::move(fetching);
        if (!ctx)
            co_return;
        // An answer without an id is turned into a 404, so it takes the same path below as a story
        // the server no longer has.
        if (story.id.isEmpty())
            throw api::BizException(404, t(QStringLiteral("story.expired")));
        api::StoryGroup one;
        one.user = story.owner;
        one.stories = {story};
        std::optional<SquareSource> square;
        if (story.visibility.mode == QLatin1String("square"))
            square = SquareSource{[story](QString) { return storyAlone(story); }, &noMorePeople,
                                  [](const QString&) { return true; }};
        QCoro::Task<> viewing = openStoryViewer(ctx, {one}, 0, 0, std::move(square));
        co_await std::move(viewing);
    } catch (const api::BizException& e) {
        if (e.status() == 404) {
            // Done before the widget is checked, since the mark concerns the store and not the
            // screen.
            markStoryGone(storyID);
            if (ctx)
                toast(ctx, t(QStringLiteral("story.expired")));
        } else if (ctx) {
            toast(ctx, errText(e));
        }
    } catch (const std::exception& e) {
        if (ctx)
            toast(ctx, errText(e));
    }
}

// The tasks are not awaited: a QCoro task starts at once and runs on after its handle is dropped.
void openMine(QWidget* context)
{
    const QList<api::Story>& mine = storyStore().feed().mine;
    if (mine.isEmpty()) {
        startNewStory(context);
        return;
    }
    api::StoryGroup own;
    own.user = selfID();
    own.stories = mine;
    openStoryViewer(context, {own}, 0, 0);
}

StoryEditorHook& storyEditorHook()
{
    static StoryEditorHook hook;
    return hook;
}

StoryMediaPicker& storyMediaPicker()
{
    static StoryMediaPicker picker = [](QWidget* context) {
        return QFileDialog::getOpenFileName(
            context, t(QStringLiteral("story.add")), QString(),
            QStringLiteral("Media (*.jpg *.jpeg *.png *.webp *.gif *.bmp *.heic *.mp4 *.mov *.m4v *.webm *.mkv *.3gp *.avi)"));
    };
    return picker;
}

QCoro::Task<> startNewStory(QWidget* context)
{
    QPointer<QWidget> ctx(context);
    // Asked before the picker opens, so nobody chooses a file that no editor would take.
    if (!storyEditorHook()) {
        toast(context, t(QStringLiteral("story.notBuilt")));
        co_return;
    }
    const QString path = storyMediaPicker()(context);
    if (path.isEmpty() || !ctx)
        co_return;
    QCoro::Task<> editing = storyEditorHook()(ctx, path, isVideoPath(path));
    co_await std::move(editing);
}

} // namespace kesh::ui::stories
