#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

#include "src/api/notes/note_records.h"

namespace kesh::ui::nav {

// The one page standing in for a destination whose screen area is not
// installed: a title bar, a back button and "not built yet".
QWidget* notBuiltPage(const QString& name);

// A page the application opens, built by the screen area that installs it.
// Calling it gives the page, or the stand-in while nothing is installed.
template <class... Args>
class Page {
public:
    using Factory = std::function<QWidget*(Args...)>;

    explicit Page(const char* name) : name_(QString::fromLatin1(name)) {}
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    const QString& name() const { return name_; }
    bool installed() const { return bool(factory_); }
    // An empty factory uninstalls; the previous factory is returned.
    Factory install(Factory factory) { return std::exchange(factory_, std::move(factory)); }

    QWidget* operator()(Args... args) const
    {
        if (factory_)
            if (QWidget* page = factory_(std::move(args)...))
                return page;
        return notBuiltPage(name_);
    }

private:
    QString name_;
    Factory factory_;
};

// Pushes the stand-in page of name from context.
void showNotBuilt(QWidget* context, const QString& name);

// A flow run from a place instead of a page (joining by a pasted link, a
// chat's information...); with nothing installed it shows the stand-in page.
template <class... Args>
class Flow {
public:
    using Run = std::function<void(QWidget* context, Args...)>;

    explicit Flow(const char* name) : name_(QString::fromLatin1(name)) {}
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

    const QString& name() const { return name_; }
    bool installed() const { return bool(run_); }
    Run install(Run run) { return std::exchange(run_, std::move(run)); }

    void operator()(QWidget* context, Args... args) const
    {
        if (run_)
            run_(context, std::move(args)...);
        else
            showNotBuilt(context, name_);
    }

private:
    QString name_;
    Run run_;
};

struct NoteEditorArgs {
    QString id;      // empty: a new note
    QString folder;  // the folder a new note goes to
    QString share;   // the share a foreign note was opened through
    QString focus;   // a comment to show
};

struct MomentComposeArgs {
    int start = 0;  // the composer's start: text, gallery or camera
    QStringList paths;
    bool note = false;  // a square note rather than a moment
};

// Every page and flow the application opens from more than one place. Each
// screen area installs its own at start-up; the home frame, menus, links and
// other areas open them through here, with typed arguments.
struct Pages {
    // Home frame tabs.
    Page<> meTab{"meTab"};
    Page<> momentsTab{"momentsTab"};
    Page<> squareTab{"squareTab"};
    Page<> usTab{"usTab"};

    // People and bots.
    Page<> contacts{"contacts"};
    Page<> addFriend{"addFriend"};
    Page<> scan{"scan"};
    Page<QString /*userID*/> userProfile{"userProfile"};
    Page<> friendRequests{"friendRequests"};
    Page<> blacklist{"blacklist"};
    Page<> myBots{"myBots"};
    Page<> botCreate{"botCreate"};
    Page<> botSquare{"botSquare"};
    Page<QString /*botID*/> botSettings{"botSettings"};
    Page<QString /*username*/, QString /*start*/> botAddToChat{"botAddToChat"};
    Page<QString /*conversationID*/, QString /*userID*/, QString /*groupID*/> sharedMedia{"sharedMedia"};

    // Chat list folders.
    Page<> folders{"folders"};
    Page<QString /*folderID, empty: new*/> folderEdit{"folderEdit"};

    // Me tab and settings.
    Page<> myProfile{"myProfile"};
    Page<> myQr{"myQr"};
    Page<QString /*code*/> qrConfirm{"qrConfirm"};
    Page<> privacy{"privacy"};
    Page<> accountSecurity{"accountSecurity"};
    Page<> notifySettings{"notifySettings"};
    Page<> nudgeSettings{"nudgeSettings"};
    Page<QString /*userID, empty: the global tone*/> ringtone{"ringtone"};
    Page<> chatSettings{"chatSettings"};
    Page<> messageMenuSettings{"messageMenuSettings"};
    Page<> shortcutSettings{"shortcutSettings"};
    Page<> tabSettings{"tabSettings"};
    Page<> langTranslate{"langTranslate"};
    Page<QString /*version*/> about{"about"};
    Page<> saved{"saved"};
    Page<> favoritesPick{"favoritesPick"};

    // Groups and channels.
    Page<> groups{"groups"};
    Page<> newGroup{"newGroup"};
    Page<> publicGroups{"publicGroups"};
    Page<> groupInvites{"groupInvites"};
    Page<> newChannel{"newChannel"};
    Page<QString /*id or username*/> channelPreview{"channelPreview"};
    Page<QString /*groupID*/> channelInfo{"channelInfo"};
    Page<QString /*groupID*/, QString /*draft*/> channelScheduled{"channelScheduled"};
    Flow<> joinByLink{"joinByLink"};
    // A chat's information: the group's page or the peer's profile.
    Flow<QString /*conversationID*/> chatInfo{"chatInfo"};

    // Couple space.
    Page<QString /*userID*/, bool /*inSpace*/> pairPage{"pairPage"};
    Page<> usSettings{"usSettings"};
    Flow<> invitePair{"invitePair"};
    Flow<> usAdd{"usAdd"};

    // Moments.
    Page<> momentsFeed{"momentsFeed"};
    Page<> momentsInbox{"momentsInbox"};
    Page<> momentsSettings{"momentsSettings"};
    Page<QString /*momentID*/> momentDetail{"momentDetail"};
    Page<MomentComposeArgs> momentCompose{"momentCompose"};
    Page<QString /*userID, empty: mine*/, bool /*own*/> album{"album"};
    Page<> tags{"tags"};

    // Notes.
    Page<> notebook{"notebook"};
    Page<> vault{"vault"};
    Page<NoteEditorArgs> noteEditor{"noteEditor"};
    Page<QString /*groupID*/> groupNotes{"groupNotes"};
    Page<QString /*noteID*/, api::NoteAccess, bool /*shareOff*/> noteAccess{"noteAccess"};
    Page<QString /*noteID*/> noteLog{"noteLog"};
    Page<QString /*noteID*/> notePublink{"notePublink"};
    Page<QString /*shareID*/> noteShare{"noteShare"};

    // Square.
    Page<> following{"following"};
    Page<> savedNotes{"savedNotes"};
    Page<> squareBlocks{"squareBlocks"};
    Page<QString /*collectionID*/> collection{"collection"};
};

// The application's pages, filled by each screen area's install.
Pages& pages();

} // namespace kesh::ui::nav
