/*
 * Draws the message pages with made-up data and hands every window to a save callback under a
 * fixed name. Each block fills the page's call table with coroutines that answer at once, hosts
 * the page in a themed window of set size, lets it settle, saves it and deletes the window.
 * Nothing reaches a server, and the dates are fixed so that the content does not depend on the day
 * it runs.
 */
#include "tests/ui_msg_pages/msg_pages_gallery.h"
#include "tests/ui/gallery_settle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <memory>

#include "src/theme/build_theme.h"
#include "src/ui/article/article_editor.h"
#include "src/ui/article/article_page.h"
#include "src/ui/message/bot_panels.h"
#include "src/ui/message/pinned_page.h"
#include "src/ui/message/scheduled_page.h"

namespace kesh::test {

namespace {

// The window is allocated without a parent, so the caller must delete it after saving.
QWidget* msgPagesWindow(Brightness b, int w, int h)
{
    auto* win = new QWidget;
    applyTheme(win, buildTheme(b));
    win->resize(w, h);
    return win;
}

// The defaults describe a waiting record without an error. The caption of a picture or video does
// not belong to content: it travels in ex as JSON text.
api::ScheduledMsg galleryScheduled(const QString& id, qint64 type, QJsonObject content, std::optional<QDateTime> at,
                                   QString status = QStringLiteral("pending"), QString err = {}, QString ex = {})
{
    api::ScheduledMsg m;
    m.id = id;
    m.contentType = type;
    m.content = std::move(content);
    m.at = at;
    m.status = std::move(status);
    m.err = std::move(err);
    m.ex = std::move(ex);
    return m;
}

openim::Message galleryText(const QString& id, const QString& sender, const QString& nick, const QString& text)
{
    openim::Message m;
    m.clientMsgID = id;
    m.sendID = sender;
    m.senderNickname = nick;
    m.contentType = 101;
    // The time is fixed but read in the local zone, so the clock shows 9:41 wherever the program
    // runs.
    m.sendTime = QDateTime(QDate(2026, 12, 14), QTime(9, 41)).toMSecsSinceEpoch();
    // The text element is optional and has to be created before its content can be set.
    m.textElem.emplace().content = text;
    return m;
}

// The layout makes the page a child of win, so deleting the window deletes the page too. Settling
// comes after show(), since the page loads and lays itself out through events.
void hostPage(QWidget* win, QWidget* page)
{
    auto* lay = new QVBoxLayout(win);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(page);
    win->show();
    kesh::test::settleGallery();
}

} // namespace

// The window is deleted right after save() returns, so the callback must finish with the widget by
// then and must not keep the pointer.
void msgPagesGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    const QDateTime base(QDate(2026, 12, 18), QTime(8, 30));
    {
        // The records cover a text, a file, a captioned message without content, one being sent
        // and one that failed with a reason. Their times run from a day before base to two days
        // after it and are not in order.
        QList<api::ScheduledMsg> list{
            galleryScheduled(QStringLiteral("1"), 101, {{QStringLiteral("content"), QStringLiteral("Happy birthday! 🎂 Hope the trip goes well.")}},
                             base),
            galleryScheduled(QStringLiteral("2"), 105, {{QStringLiteral("fileName"), QStringLiteral("Quarterly report.pdf")}},
                             base.addDays(1)),
            galleryScheduled(QStringLiteral("3"), 104, {}, base.addDays(2), QStringLiteral("pending"), {},
                             QStringLiteral(R"({"caption":"From the summit"})")),
            galleryScheduled(QStringLiteral("4"), 101, {{QStringLiteral("content"), QStringLiteral("Meeting moved to 3 pm")}},
                             base.addSecs(-60), QStringLiteral("sending")),
            galleryScheduled(QStringLiteral("5"), 101, {{QStringLiteral("content"), QStringLiteral("Reminder: rent")}},
                             base.addDays(-1), QStringLiteral("failed"), QStringLiteral("the chat was dissolved")),
        };
        ui::message::ScheduledPageCalls calls;
        // The closure holds its own copy of the list and returns a fresh one per call, so a
        // repeated load finds the same records.
        calls.list = [list](QString) -> QCoro::Task<QList<api::ScheduledMsg>> {
            const QList<api::ScheduledMsg> copy = list;
            co_return copy;
        };
        QWidget* win = msgPagesWindow(b, 420, 560);
        hostPage(win, new ui::message::ScheduledMsgsPage(QStringLiteral("si_a_b"), {}, calls));
        save(win, QStringLiteral("scheduled-page"));
        delete win;

        // The second run of the page gets an empty list, to show what stands in place of the rows.
        ui::message::ScheduledPageCalls none;
        none.list = [](QString) -> QCoro::Task<QList<api::ScheduledMsg>> { co_return QList<api::ScheduledMsg>(); };
        win = msgPagesWindow(b, 420, 300);
        hostPage(win, new ui::message::ScheduledMsgsPage(QStringLiteral("si_a_b"), {}, none));
        save(win, QStringLiteral("scheduled-page-empty"));
        delete win;
    }
    {
        // Used for the first and last entries. The middle one has a default Pin, so both kinds of
        // pin appear.
        im::Pin forAll;
        forAll.forAll = true;
        QList<ui::message::PinnedEntry> entries{
            {galleryText(QStringLiteral("a"), QStringLiteral("kai"), QStringLiteral("Kai Morgan"),
                         QStringLiteral("The door code is 4711, ring twice.")),
             forAll},
            {galleryText(QStringLiteral("b"), QStringLiteral("me"), QStringLiteral("Me"),
                         QStringLiteral("Packing list: tent, stove, two lamps, the blue rope and enough water for the first "
                                        "day. Anything else we should bring along for the hike on Saturday?")),
             im::Pin{}},
            {std::nullopt, forAll},
        };
        QWidget* win = msgPagesWindow(b, 420, 480);
        // Passing "me" as the own identifier makes the second entry an own card and the first
        // somebody else's. The last has no message and shows the fallback row. Both unpin
        // callbacks are given because a button is left out when its callback is empty.
        hostPage(win, new ui::message::PinnedListPage(entries, QStringLiteral("me"),
                                                      []() -> QCoro::Task<bool> { co_return true; },
                                                      []() -> QCoro::Task<bool> { co_return true; }));
        save(win, QStringLiteral("pinned-list"));
        delete win;
    }
    {
        QWidget* win = msgPagesWindow(b, 460, 620);
        auto* editor = new ui::article::ArticleEditorPage({});
        hostPage(win, editor);
        // The inputs belong to the page and are filled after it is shown, as a user would do it.
        editor->titleInput()->setText(QStringLiteral("A weekend on the coast"));
        editor->paragraphInputs().first()->setPlainText(
            QStringLiteral("We left early on Saturday and reached the cliffs before the fog lifted.\n\nThe path along the "
                           "water is steep in places, but the views make up for every step."));
        save(win, QStringLiteral("article-editor"));
        delete win;

        ui::article::ArticleCalls calls;
        // The author equals what selfID returns, so the reader is drawn for the user's own
        // article. The name shown for the author is looked up through authorName, as the article
        // itself carries just the identifier.
        calls.get = [](QString) -> QCoro::Task<api::Article> {
            api::Article a;
            a.author = QStringLiteral("me");
            a.title = QStringLiteral("A weekend on the coast");
            a.createdAt = QDateTime(QDate(2026, 12, 12), QTime(18, 0));
            a.blocks = {{QStringLiteral("p"), QStringLiteral("We left early on Saturday and reached the cliffs before the fog lifted."), {}},
                        {QStringLiteral("p"), QStringLiteral("The path along the water is steep in places, but the views make up for every step."), {}}};
            co_return a;
        };
        calls.authorName = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("Amy Chen"); };
        calls.selfID = [] { return QStringLiteral("me"); };
        win = msgPagesWindow(b, 460, 520);
        hostPage(win, new ui::article::ArticlePage(QStringLiteral("x"), calls));
        save(win, QStringLiteral("article-reader"));
        delete win;
    }
    {
        QWidget* win = msgPagesWindow(b, 420, 640);
        // Several panels share this window, so it builds its own layout instead of using hostPage,
        // which takes a single page.
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        api::BotProfile profile;
        profile.name = QStringLiteral("Weather");
        profile.description = QStringLiteral("Forecasts for any city. Send /weather and a place name.");
        // The stretch of 1 gives the spare height to the intro, and the panels below it stay at
        // the bottom.
        lay->addWidget(new ui::message::BotIntro(profile, profile.name), 1);
        // Index 1 highlights the weather command. The empty callbacks here and below do no harm to
        // the picture, because nothing is clicked.
        lay->addWidget(new ui::message::BotCommandList(
            {{QStringLiteral("start"), QStringLiteral("Begin a conversation")},
             {QStringLiteral("weather"), QStringLiteral("Today's forecast for a city")},
             {QStringLiteral("help"), QStringLiteral("What this bot can do")}},
            1, {}));
        lay->addWidget(new ui::message::BotManagerPanel({}));
        lay->addWidget(new ui::message::BotStartBar({}));
        win->show();
        // hostPage was not used, so the settling has to be done here before saving.
        kesh::test::settleGallery();
        save(win, QStringLiteral("bot-panels"));
        delete win;
    }
}

} // namespace kesh::test
