/*
 * Holds the one MomentsEnv and answers from it, falling back to the process-wide store and to an
 * empty user ID when nothing is set.
 */
#include "src/ui/moments/moments_env.h"

#include "src/im/moments/moments.h"

#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/split.h"

namespace kesh::ui::moments {

MomentsEnv& momentsEnv()
{
    static MomentsEnv env;
    return env;
}

kesh::im::Moments& momentsStore()
{
    MomentsEnv& env = momentsEnv();
    return env.store ? *env.store : kesh::im::Moments::I();
}

QString myID()
{
    const MomentsEnv& env = momentsEnv();
    return env.me ? env.me().value_or(QString()) : QString();
}

void leavePage(QWidget* w, QVariant result)
{
    Navigator* nav = Navigator::of(w);
    // Only this path hands result on; emptying the pane drops it.
    if (nav && nav->canPop())
        nav->pop(std::move(result));
    else if (wideLayout())
        setPane(std::nullopt);
}

} // namespace kesh::ui::moments
