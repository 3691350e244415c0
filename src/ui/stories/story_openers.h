#pragma once

#include "src/api/stories/story_records.h"
#include "src/ui/stories/story_ring.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QTimer;
class QWidget;

// The ways into stories: the viewer on a list of people, the viewer on one
// story by its id, and a new story.
namespace kesh::ui::stories {

// What the viewer needs to page square stories: a person's complete stories,
// further people when the list runs out, and whether a person's profile stays
// closed from the viewer.
struct SquareSource {
    std::function<QCoro::Task<QList<api::Story>>(QString userID)> storiesOf;
    std::function<QCoro::Task<QList<api::StoryGroup>>()> more;
    std::function<bool(const QString& userID)> noProfile;
};

// Pushes the viewer on the root navigator over a copy of the groups; completes
// when it closes. With a square source the viewer pages square people.
QCoro::Task<> openStoryViewer(QWidget* context, QList<api::StoryGroup> groups, qsizetype index,
                              std::optional<qsizetype> startAt = std::nullopt,
                              std::optional<SquareSource> square = std::nullopt);
// Fetches the story and views it alone (a square story in the square context,
// its owner's profile closed); a story the server no longer has is
// marked gone and "story.expired" is shown, any other failure its text.
QCoro::Task<> openStoryById(QWidget* context, QString storyID);
// The own stories from the first, or a new story when there is none.
void openMine(QWidget* context);

// Opens the story editor on a picked picture or video (path, video flag) and
// completes when it closes. Until the editor is built it is unset, and a new
// story says so.
using StoryEditorHook = std::function<QCoro::Task<>(QWidget* context, QString path, bool video)>;
StoryEditorHook& storyEditorHook();
// The file chooser of a new story: a picture or video path, empty when
// cancelled. A file dialog unless replaced.
using StoryMediaPicker = std::function<QString(QWidget* context)>;
StoryMediaPicker& storyMediaPicker();
// Lets the user pick a picture or video and opens the editor on it.
QCoro::Task<> startNewStory(QWidget* context);

// Calls refresh on every change the rings show (the feed, the row's flag,
// names and faces, the own profile) and repaints when a face arrives.
void followStoryViews(QWidget* view, std::function<void()> refresh);
// A press-and-hold timer on view: when it fires while held() says so, a new
// story starts and pressed is set.
QTimer* newStoryOnHold(QWidget* view, std::function<bool()> held, bool* pressed);

// Name and face of a user as the rings and the viewer show them.
Person personOf(const QString& userID);
// The signed-in user's id, empty without a session.
QString selfID();

} // namespace kesh::ui::stories
