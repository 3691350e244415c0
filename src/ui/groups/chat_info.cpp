/*
 * Finds the page behind a chat's information action from the prefix of the conversation
 * identifier, and pushes it.
 */
#include "src/ui/groups/chat_info.h"

#include "src/im/im.h"
#include "src/ui/widgets/nav.h"

namespace kesh::ui::groups {

// With "si_a_b" and me "b", the rest is "a_b"; it ends in "_b", so "a" is left. The underscore
// belongs to the comparison so that "ann" does not match "anna_b".
QString peerOf(const QString& conversationID, const QString& me)
{
    static const QString single = QStringLiteral("si_");
    if (!conversationID.startsWith(single) || me.isEmpty())
        return {};
    const QString both = conversationID.mid(single.size());
    if (both.startsWith(me + QLatin1Char('_')))
        return both.mid(me.size() + 1);
    if (both.endsWith(QLatin1Char('_') + me))
        return both.left(both.size() - me.size() - 1);
    return {};
}

std::function<void(QWidget*, QString)> chatInfoOpener(std::function<GroupInfoDeps()> makeDeps)
{
    return [makeDeps = std::move(makeDeps)](QWidget* chatPage, QString conversationID) {
        static const QString group = QStringLiteral("sg_");
        GroupInfoDeps deps = makeDeps();
        QWidget* page = nullptr;
        if (conversationID.startsWith(group)) {
            page = new GroupInfoPage(conversationID.mid(group.size()), std::move(deps));
        } else if (deps.hooks.userProfile && deps.im) {
            // Before the user ID is known it is read as empty, peerOf then returns empty, and the
            // tap opens nothing.
            const QString peer = peerOf(conversationID, deps.im->userID.value().value_or(QString()));
            if (!peer.isEmpty())
                page = deps.hooks.userProfile(peer);
        }
        if (page) {
            auto opening = push(chatPage, page);
            Q_UNUSED(opening);
        }
    };
}

} // namespace kesh::ui::groups
