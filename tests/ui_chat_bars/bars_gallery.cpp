/*
 * Renders the chat page's bars in fixed scenes and passes each finished widget, with an image
 * name, to a callback supplied by the caller. Every scene sits in its own block: it builds its
 * objects over a fake chat, swaps in scripted dependencies or a group standing, lets pending work
 * settle, then saves. The one-to-one scene is cumulative, since a single page goes from decorated
 * title to more menu to search hits to a picked hit, so its steps depend on their order. The last
 * scene builds the draft bar without a chat page.
 */
#include "tests/ui_chat_bars/bars_gallery.h"
#include "tests/ui/gallery_settle.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "src/im/tr.h"
#include "src/theme/build_theme.h"
#include "src/ui/chat/chat_extras.h"
#include "src/ui/chat/chat_extras_host.h"
#include "src/ui/chat/chat_page.h"
#include "src/ui/chat/chat_page_state.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_pins.h"
#include "src/ui/chat/chat_search.h"
#include "src/ui/chat/chat_search_view.h"
#include "src/ui/chat/chat_title.h"
#include "src/ui/chat/chat_translate.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::test {

namespace {

using ui::chat::testing::FakeChat;

// The cursor is ignored, so every fetch answers with the same three hits.
QCoro::Task<im::search::SearchPage> galleryHits(qint64)
{
    im::search::SearchPage page;
    const char* texts[] = {"Is the river path open again?", "The river path is closed after the storm",
                           "Let's take the river path on Saturday"};
    int n = 0;
    for (const char* t : texts) {
        // The number is padded to five digits, so n = 2 gives id m00002 with seq 3, the same
        // pairing of id and seq that galleryPins uses. Odd numbers come from kMe, even ones from
        // kBob.
        openim::Message m = ui::chat::testing::text(QStringLiteral("m%1").arg(n, 5, 10, QLatin1Char('0')),
                                                    n % 2 ? ui::chat::testing::kMe : ui::chat::testing::kBob,
                                                    ui::chat::testing::at(n * 30), 2, n + 1);
        m.textElem->content = QString::fromUtf8(t);
        m.senderNickname = n % 2 ? QStringLiteral("Me") : QStringLiteral("Bob");
        page.messages << m;
        ++n;
    }
    co_return page;
}

// The version asked for is ignored and "same" is false every time, so the two pins come with every
// answer. One is pinned for all and the other is not, which puts both kinds in the picture.
QCoro::Task<QJsonObject> galleryPins(QString)
{
    QJsonArray pins;
    pins.append(QJsonObject{{"clientMsgID", "m00002"}, {"seq", 3}, {"at", 100}, {"forAll", true}});
    pins.append(QJsonObject{{"clientMsgID", "m00005"}, {"seq", 6}, {"at", 200}, {"forAll", false}});
    co_return QJsonObject{{"same", false}, {"canPinAll", true}, {"version", "1"}, {"pins", pins}};
}

// A chat page over scripted history, sized as a window.
struct GalleryChat {
    // Declared before the page so that it is destroyed after it: the page is built on dependencies
    // taken from this chat.
    FakeChat chat;
    std::unique_ptr<ui::chat::ChatPage> page;

    GalleryChat(Brightness b, openim::ConversationInfo conv)
    {
        chat.history = ui::chat::testing::texts(12);
        page = std::make_unique<ui::chat::ChatPage>(conv, chat.deps());
        applyTheme(page.get(), buildTheme(b));
        page->resize(520, 760);
        page->show();
        kesh::test::settleGallery();
        page->state().flush();
    }
    // Dereferences the wiring's extras without a check, so it needs a page whose wiring has
    // created them.
    ui::chat::ChatExtrasHost& host() { return *page->wiring().extras(); }
};

// Nothing here marks the conversation as a channel; that comes from the ex field set in
// galleryStanding. The group ids of the two functions must agree for the same flag.
openim::ConversationInfo galleryGroup(bool channel)
{
    openim::ConversationInfo c;
    c.conversationID = channel ? QStringLiteral("sg_news") : QStringLiteral("sg_team");
    c.conversationType = 3;
    c.groupID = channel ? QStringLiteral("news") : QStringLiteral("team");
    c.showName = channel ? QStringLiteral("Trail News") : QStringLiteral("Hiking Team");
    return c;
}

// muteEnd is in milliseconds since the epoch, with 0 for no mute. Roles follow the scale of the
// rules tests, where 20 is a plain member and 60 an administrator.
ui::chat::GroupStanding galleryStanding(bool channel, int role, qint64 muteEnd, qint64 status = 0)
{
    ui::chat::GroupStanding g;
    openim::GroupInfo info;
    info.groupID = channel ? QStringLiteral("news") : QStringLiteral("team");
    info.groupName = channel ? QStringLiteral("Trail News") : QStringLiteral("Hiking Team");
    info.memberCount = channel ? 1280 : 8;
    info.status = status;
    if (channel)
        info.ex = QStringLiteral("{\"channel\":true}");
    // The record is assigned once it is complete; a change to the local info after this would not
    // reach g.
    g.info = info;
    g.role = role;
    g.muteEnd = muteEnd;
    return g;
}

} // namespace

// The callback has to finish with the widget before it returns, because each scene destroys its
// page or window at the end of its block.
void chatBarsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // One-to-one: the streak badge, the couple heart, the burn banner, the
    // together line and the milestone chip.
    {
        GalleryChat g(b, FakeChat::conversation());
        ui::chat::ChatExtras& extras = g.host().extras();
        extras.deps().streakBadge = [](QString) { return std::optional<QString>(QStringLiteral("🔥12⏳")); };
        // The first day counts as day 1, so a start 99 days ago makes today day 100, a milestone.
        // Counting back from the current date keeps the chip in the picture whatever day the
        // gallery runs.
        const QDate start = QDate::currentDate().addDays(-99);
        extras.deps().pairOf = [start](QString peer) {
            return std::optional<api::Pair>(api::Pair{peer, QStringLiteral("couple"), start.toString(Qt::ISODate)});
        };
        extras.deps().burnOn = [] { return true; };
        extras.deps().burnSeconds = [](QString) { return qint64(30); };
        ui::chat::ChatPins& pins = g.host().pins();
        pins.deps().query = [](QString, QString version) { return galleryPins(version); };
        pins.setJump({});
        auto refreshing = pins.refresh(true);
        // The pins arrive through a coroutine, so the load is awaited before the refresh that
        // should draw them.
        await(std::move(refreshing));
        // The page was built and shown before the dependencies above were replaced, so it has to
        // read them again.
        g.host().refresh();
        kesh::test::settleGallery();
        save(g.page.get(), QStringLiteral("chat-bars-direct"));

        // The more menu as it opens.
        QMenu* menu = g.host().titleParts()->moreButton()->menu();
        // The menu is never popped up here, so the signal Qt sends before showing one is emitted
        // by hand. The size is adjusted afterwards, to fit whatever entries that signal brings in.
        emit menu->aboutToShow();
        menu->adjustSize();
        applyTheme(menu, buildTheme(b));
        kesh::test::settleGallery();
        save(menu, QStringLiteral("chat-bars-more-menu"));

        // Search: the hit list over the timeline, then the navigation after a pick.
        ui::chat::ChatSearch& search = g.host().search();
        search.setFetch([](QString, qint64 cursor, QString) { return galleryHits(cursor); });
        // Picking a hit asks for a message to be shown; the empty function lets the pick below go
        // through without moving the timeline.
        search.setShow([](QString, qint64) {});
        search.openSearch();
        g.host().searchBar()->field()->setText(QStringLiteral("river path"));
        // QLineEdit::setText does not emit textEdited, so the search is given the query directly
        // as well as through the field.
        search.textChanged(QStringLiteral("river path"));
        search.submit();
        // The first settle gives the fetch time to deliver its hits, the refresh puts them on the
        // page, and the second settle finishes the layout before saving.
        kesh::test::settleGallery();
        g.host().refresh();
        kesh::test::settleGallery();
        save(g.page.get(), QStringLiteral("chat-bars-search-results"));
        search.pickResult(1);
        g.host().refresh();
        kesh::test::settleGallery();
        save(g.page.get(), QStringLiteral("chat-bars-search-nav"));
    }
    // A group where I am muted: the member count and the disabled composer.
    {
        GalleryChat g(b, galleryGroup(false));
        // The mute ends 3,600,000 ms, one hour, after the real current time, so it is still in
        // force when the picture is taken.
        g.host().extras().setStanding(galleryStanding(false, 20, QDateTime::currentMSecsSinceEpoch() + 3'600'000));
        g.page->wiring().refresh();
        g.page->state().flush();
        kesh::test::settleGallery();
        save(g.page.get(), QStringLiteral("chat-bars-group-muted"));
    }
    // A channel subscriber: the subscriber count and the mute bar.
    {
        GalleryChat g(b, galleryGroup(true));
        // Role 20 is below the 60 needed to post in a channel, so the mute bar takes the
        // composer's place although no mute is set.
        g.host().extras().setStanding(galleryStanding(true, 20, 0));
        g.page->state().flush();
        kesh::test::settleGallery();
        save(g.page.get(), QStringLiteral("chat-bars-channel"));
    }
    // The draft bar.
    {
        FakeChat chat;
        ui::chat::ChatPageState state(FakeChat::conversation(), chat.deps());
        im::Tr::Deps trDeps;
        trDeps.appLang = [] { return QStringLiteral("en"); };
        im::Tr tr(trDeps);
        tr.available = true;
        ui::chat::ChatTranslate translate(state, tr, {}, chat.timers.factory());
        auto* window = new QWidget;
        applyTheme(window, buildTheme(b));
        window->resize(520, 420);
        auto* column = new QVBoxLayout(window);
        column->addStretch(1);
        // Toggled before the bar is constructed, so the bar starts from the switched state.
        translate.toggleDraft();
        auto* bar = new ui::chat::DraftBar(translate, tr, window);
        column->addWidget(bar);
        window->show();
        kesh::test::settleGallery();
        save(window, QStringLiteral("chat-bars-translation"));
        // The bar is a child of the window and was built on translate and tr, so the window is
        // deleted while those locals still exist.
        delete window;
    }
}

} // namespace kesh::test
