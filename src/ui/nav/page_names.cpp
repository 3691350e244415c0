/*
 * Maps text names to the typed pages and flows held by pages(), so that a caller with only a name
 * and a variant map can open, query or run them. table() is built once and wraps each destination
 * in a record of closures that look at the live Page or Flow object, so a later install or
 * uninstall shows without rebuilding it. The lookups by name go through find(), and opening or
 * running also tests for the closure it needs, since a flow has no make and a page has no run. A
 * destination added to Pages is reachable here only once it has its own row in table().
 */
#include "src/ui/nav/page_names.h"

#include <QJsonObject>

#include <functional>
#include <vector>

#include "src/ui/nav/pages.h"

namespace kesh::ui::nav {

namespace {

using Args = const QVariantMap&;

// One destination with its argument types erased, so that pages and flows of different signatures
// fit in one vector. The closures keep a reference to the Page or Flow, not a copy.
struct Named {
    QString name;
    std::function<bool()> installed;
    std::function<void()> uninstall;
    std::function<QWidget*(Args)> make;  // empty for flows
    std::function<void(QWidget*)> run;   // flows without arguments
};

// A missing key gives an invalid variant and so an empty string; a forgotten argument is passed on
// as empty rather than reported.
QString str(Args a, const char* key) { return a.value(QString::fromLatin1(key)).toString(); }

// For pages with arguments: make has to unpack them from the map in the order of the page's
// template parameters.
template <class... A>
Named page(Page<A...>& p, std::function<QWidget*(Args)> make)
{
    // Installing an empty factory is how a Page is uninstalled; run stays empty, which is what
    // makes runNamedFlow() refuse a page.
    return {p.name(), [&p] { return p.installed(); }, [&p] { p.install({}); }, std::move(make)};
}

// A page without arguments ignores the map, so extra keys do no harm.
Named page(Page<>& p)
{
    return page(p, [&p](Args) { return p(); });
}

template <class... A>
Named flow(Flow<A...>& f)
{
    Named n{f.name(), [&f] { return f.installed(); }, [&f] { f.install({}); }, {}, {}};
    // Only a flow without arguments can be run by name. chatInfo needs a conversationID, so its
    // run stays empty and runNamedFlow() returns false for it.
    if constexpr (sizeof...(A) == 0)
        n.run = [&f](QWidget* context) { f(context); };
    return n;
}

const std::vector<Named>& table()
{
    // The closures outlive this initializer, but p refers to the static object behind pages(), so
    // their references stay valid.
    static const std::vector<Named> t = [] {
        Pages& p = pages();
        return std::vector<Named>{
            page(p.meTab),
            page(p.momentsTab),
            page(p.squareTab),
            page(p.usTab),
            page(p.contacts),
            page(p.addFriend),
            page(p.scan),
            page(p.userProfile, [&p](Args a) { return p.userProfile(str(a, "userID")); }),
            page(p.friendRequests),
            page(p.blacklist),
            page(p.myBots),
            page(p.botCreate),
            page(p.botSquare),
            page(p.botSettings, [&p](Args a) { return p.botSettings(str(a, "id")); }),
            page(p.botAddToChat, [&p](Args a) { return p.botAddToChat(str(a, "username"), str(a, "start")); }),
            page(p.sharedMedia,
                 [&p](Args a) { return p.sharedMedia(str(a, "conversationID"), str(a, "userID"), str(a, "groupID")); }),
            page(p.folders),
            page(p.folderEdit, [&p](Args a) { return p.folderEdit(str(a, "id")); }),
            page(p.myProfile),
            page(p.myQr),
            page(p.qrConfirm, [&p](Args a) { return p.qrConfirm(str(a, "id")); }),
            page(p.privacy),
            page(p.accountSecurity),
            page(p.notifySettings),
            page(p.nudgeSettings),
            page(p.ringtone, [&p](Args a) { return p.ringtone(str(a, "userID")); }),
            page(p.chatSettings),
            page(p.messageMenuSettings),
            page(p.shortcutSettings),
            page(p.tabSettings),
            page(p.langTranslate),
            page(p.about, [&p](Args a) { return p.about(str(a, "version")); }),
            page(p.saved),
            page(p.favoritesPick),
            page(p.groups),
            page(p.newGroup),
            page(p.publicGroups),
            page(p.groupInvites),
            page(p.newChannel),
            page(p.channelPreview, [&p](Args a) { return p.channelPreview(str(a, "id")); }),
            page(p.channelInfo, [&p](Args a) { return p.channelInfo(str(a, "groupID")); }),
            page(p.channelScheduled, [&p](Args a) { return p.channelScheduled(str(a, "groupID"), str(a, "draft")); }),
            flow(p.joinByLink),
            flow(p.chatInfo),
            page(p.pairPage,
                 [&p](Args a) { return p.pairPage(str(a, "userID"), a.value(QStringLiteral("inSpace")).toBool()); }),
            page(p.usSettings),
            flow(p.invitePair),
            flow(p.usAdd),
            page(p.momentsFeed),
            page(p.momentsInbox),
            page(p.momentsSettings),
            page(p.momentDetail, [&p](Args a) { return p.momentDetail(str(a, "id")); }),
            page(p.momentCompose,
                 [&p](Args a) {
                     // Missing keys fall back to 0, an empty list and false, the same values as
                     // the defaults of MomentComposeArgs.
                     return p.momentCompose({a.value(QStringLiteral("start")).toInt(),
                                             a.value(QStringLiteral("paths")).toStringList(),
                                             a.value(QStringLiteral("note")).toBool()});
                 }),
            page(p.album, [&p](Args a) { return p.album(str(a, "userID"), a.value(QStringLiteral("own")).toBool()); }),
            page(p.tags),
            page(p.notebook),
            page(p.vault),
            page(p.noteEditor,
                 [&p](Args a) {
                     // These fill NoteEditorArgs by position, so their order must follow the
                     // struct: id, folder, share, focus. All four are strings, and the compiler
                     // would not notice a swap.
                     return p.noteEditor({str(a, "id"), str(a, "folder"), str(a, "share"), str(a, "focus")});
                 }),
            page(p.groupNotes, [&p](Args a) { return p.groupNotes(str(a, "groupID")); }),
            page(p.noteAccess,
                 [&p](Args a) {
                     // This key is spelled noteId, with a small d, unlike userID and groupID; keys
                     // are case-sensitive, so noteID would be read as empty.
                     return p.noteAccess(str(a, "noteId"),
                                         api::NoteAccess::fromJson(a.value(QStringLiteral("access")).toJsonObject()),
                                         a.value(QStringLiteral("shareOff")).toBool());
                 }),
            page(p.noteLog, [&p](Args a) { return p.noteLog(str(a, "noteId")); }),
            page(p.notePublink, [&p](Args a) { return p.notePublink(str(a, "noteId")); }),
            page(p.noteShare, [&p](Args a) { return p.noteShare(str(a, "shareId")); }),
            page(p.following),
            page(p.savedNotes),
            page(p.squareBlocks),
            page(p.collection, [&p](Args a) { return p.collection(str(a, "id")); }),
        };
    }();
    return t;
}

// A linear, case-sensitive search. The pointer stays valid because the table is const and static.
const Named* find(const QString& name)
{
    for (const Named& n : table())
        if (n.name == name)
            return &n;
    return nullptr;
}

} // namespace

QWidget* pageNamed(const QString& name, const QVariantMap& args)
{
    const Named* n = find(name);
    return n && n->make ? n->make(args) : nullptr;
}

bool namedInstalled(const QString& name)
{
    const Named* n = find(name);
    return n && n->installed();
}

bool runNamedFlow(const QString& name, QWidget* context)
{
    const Named* n = find(name);
    if (!n || !n->run)
        return false;
    n->run(context);
    return true;
}

void uninstallAll()
{
    for (const Named& n : table())
        n.uninstall();
}

QStringList destinationNames()
{
    QStringList out;
    for (const Named& n : table())
        out << n.name;
    return out;
}

} // namespace kesh::ui::nav
