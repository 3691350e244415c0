/*
 * Ties the story driver's use to a widget's lifetime: the constructor joins, the destructor
 * leaves, and in between a visibility flag can trigger loads.
 */
#include "src/ui/stories/stories_loader.h"

#include "src/stories/stories_driver.h"
#include "src/stories/story_store.h"

#include <QVBoxLayout>

namespace kesh::ui::stories {

using namespace kesh::stories;

StoriesLoader::StoriesLoader(QWidget* child, Observable<bool>* visible, QWidget* parent) : QWidget(parent), child_(child)
{
    setObjectName(QStringLiteral("storiesLoader"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(child);
    StoriesDriver::join(storyStore());
    if (visible)
        connect(visible, &ObservableSignal::changed, this, [visible] {
            // The signal also comes when the flag turns false, which must not load.
            if (!visible->value())
                return;
            if (StoriesDriver* d = StoriesDriver::of(storyStore()))
                d->load();
        });
}

StoriesLoader::~StoriesLoader()
{
    // Balances the join in the constructor, one for one.
    StoriesDriver::leave(storyStore());
}

} // namespace kesh::ui::stories
