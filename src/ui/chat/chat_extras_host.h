#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

#include "openim/client/message_records.h"

class QWidget;

namespace kesh::im {
class Im;
class Tr;
} // namespace kesh::im

namespace kesh::ui::message {
class PinBar;
}

namespace kesh::ui::post {
class ChannelMuteBar;
}

namespace kesh::ui::calls {
class GcallBanner;
}

namespace kesh::ui::composer {
struct ComposerArgs;
}

namespace kesh::ui::chat {

class ChatExtras;
class ChatLayout;
class ChatPageState;
class ChatPageWiring;
class ChatPins;
class ChatSearch;
class ChatSearchBar;
class ChatSearchNav;
class ChatSearchResults;
class ChatTitleParts;
class ChatTranslate;
class DraftBar;

// Puts the chat's bars on the page: the title parts and the more menu, the
// search bar, its navigation and hit list, the pin bar, the milestone chip,
// the channel mute bar and the draft translation bar, and joins their
// controllers to the page's hooks and keys.
class ChatExtrasHost : public QObject {
    Q_OBJECT
public:
    // im: none on test doubles (the server-backed parts are then not offered).
    ChatExtrasHost(QWidget* page, ChatPageState& state, ChatLayout& layout, ChatPageWiring& wiring, im::Im* im);
    ~ChatExtrasHost() override;

    ChatExtras& extras() const { return *extras_; }
    ChatSearch& search() const { return *search_; }
    ChatPins& pins() const { return *pins_; }
    // None without translation settings.
    ChatTranslate* translate() const { return translate_; }

    ChatSearchBar* searchBar() const { return searchBar_; }
    ChatSearchNav* searchNav() const { return nav_; }
    ChatSearchResults* searchResults() const { return results_; }
    message::PinBar* pinBar() const { return pinBar_; }
    ChatTitleParts* titleParts() const { return title_; }
    post::ChannelMuteBar* muteBar() const { return muteBar_; }

    // The message menu's pin entry.
    void pin(const openim::Message& message);
    // What the composer shows from these parts (the disabled reason).
    void fillComposer(composer::ComposerArgs& args) const;
    // The more menu's actions by value.
    void runMoreAction(const QString& value);
    // The chat's information page (the title's tap, a channel's avatar).
    void openInfo();

    // Draws the bars from the state.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTitle();
    void buildSearch();
    void buildBanners();
    void joinHooks();
    bool activePage() const;
    void placeResults();
    void clearHistory();
    static QCoro::Task<> askClear(QPointer<ChatExtrasHost> self);
    void pickBurn();
    void toggleMute();

    QPointer<QWidget> page_;
    ChatPageState& s_;
    ChatLayout& layout_;
    ChatPageWiring& wiring_;
    im::Im* im_ = nullptr;
    ChatExtras* extras_ = nullptr;
    ChatSearch* search_ = nullptr;
    ChatPins* pins_ = nullptr;
    ChatTranslate* translate_ = nullptr;
    ChatSearchBar* searchBar_ = nullptr;
    ChatSearchNav* nav_ = nullptr;
    ChatSearchResults* results_ = nullptr;
    message::PinBar* pinBar_ = nullptr;
    ChatTitleParts* title_ = nullptr;
    QWidget* milestone_ = nullptr;
    QPointer<QWidget> together_; // the title's together line, for the event filter
    DraftBar* draftBar_ = nullptr;
    post::ChannelMuteBar* muteBar_ = nullptr;
    QWidget* titleBox_ = nullptr;
    QWidget* area_ = nullptr;
    QPointer<calls::GcallBanner> gcallBanner_;
};

} // namespace kesh::ui::chat
