/*
 * Checks the bot chat widgets and the burn mark on message rows. The widget tests show a real
 * window, click it and compare what the callbacks recorded in local lists. The page-opening test
 * swaps both ways of opening a link for recorders. The burn tests first check the label text by
 * itself, then put a ticker between a timeline model and an observable tick and watch which rows
 * get a new label.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/ui/message/bot_panels.h"
#include "src/ui/message/burn_mark.h"
#include "src/ui/message/timeline_model.h"
#include "src/util/observable.h"

using kesh::t;
using namespace kesh::ui::message;

namespace {

QList<kesh::api::BotCommand> botCommands()
{
    return {{QStringLiteral("start"), QStringLiteral("Begin")},
            {QStringLiteral("help"), QStringLiteral("What I can do")},
            {QStringLiteral("weather"), QStringLiteral("Today's forecast")}};
}

// Index 1 marks the second row, help. The names show a leading slash, but the callback gets the
// bare command, so clicking "/weather" yields "weather".
TEST(BotCommandListTest, RowsPickTheirCommandAndTheHighlightIsTinted)
{
    QStringList picked;
    BotCommandList list(botCommands(), 1, [&picked](const kesh::api::BotCommand& c) { picked.append(c.command); });
    list.resize(360, 240);
    list.show();
    // The clicks below aim at row centres, which need the geometry of a window that is really on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QList<QWidget*> rows = list.rows();
    ASSERT_EQ(rows.size(), 3);
    QStringList names, highlighted;
    for (QWidget* r : rows) {
        // The command name has to stay the first label in a row, because the test reads it by
        // position.
        names.append(r->findChildren<QLabel*>().first()->text());
        if (r->property("highlighted").toBool())
            highlighted.append(r->objectName());
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("/start"), QStringLiteral("/help"), QStringLiteral("/weather")}));
    EXPECT_EQ(highlighted, QStringList{QStringLiteral("cmd:help")});
    QTest::mouseClick(rows.at(2), Qt::LeftButton, {}, rows.at(2)->rect().center());
    EXPECT_EQ(picked, QStringList{QStringLiteral("weather")});

    // Many commands scroll within 232 pixels.
    QList<kesh::api::BotCommand> many;
    for (int i = 0; i < 20; ++i)
        many.append({QStringLiteral("c%1").arg(i), QString()});
    list.setCommands(many, 0);
    // The bound is 234, two pixels above the 232 that the commands may take before they scroll.
    // Twenty rows must not make the list taller.
    EXPECT_LE(list.sizeHint().height(), 234);
}

// Focus comes to the button without a click, so it can be started from the keyboard as soon as the
// window is active.
TEST(BotStartBarTest, TakesFocusAndStarts)
{
    QWidget window;
    int starts = 0;
    auto* bar = new BotStartBar([&starts] { ++starts; }, &window);
    window.resize(400, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(bar->button()->text(), t(QStringLiteral("bot.start")));
    EXPECT_EQ(bar->button()->height(), 44);
    // Window activation arrives through the event loop, hence a wait of up to two seconds instead
    // of a direct check.
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->button()->hasFocus(); }, 2000));
    QTest::mouseClick(bar->button(), Qt::LeftButton);
    EXPECT_EQ(starts, 1);
}

// The description is trimmed first, so one made of spaces counts as blank and gets the default.
// The title comes from the second argument, not from the profile.
TEST(BotIntroTest, BlankDescriptionGetsTheDefaultText)
{
    kesh::api::BotProfile profile;
    profile.description = QStringLiteral("  Forecasts on demand.  ");
    EXPECT_EQ(BotIntro(profile, QStringLiteral("Weather")).description(), QStringLiteral("Forecasts on demand."));
    profile.description = QStringLiteral("   ");
    BotIntro blank(profile, QStringLiteral("Chat name"));
    EXPECT_EQ(blank.description(), t(QStringLiteral("bot.noDescription")));
    EXPECT_EQ(blank.title(), QStringLiteral("Chat name"));
}

// The first half checks that a tile hands its path to the callback unchanged, in click order. The
// second half checks where each path leads: "/bots" goes to the web site through openExternal, the
// other three to the server origin through openShareLink.
TEST(BotManagerPanelTest, TilesOpenTheirPathsAndOnlyTheDocsLeaveTheApp)
{
    QStringList opened;
    BotManagerPanel panel([&opened](const QString& path) { opened.append(path); });
    panel.resize(400, 160);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const QStringList paths{QStringLiteral("/my-bots/new"), QStringLiteral("/my-bots"), QStringLiteral("/bot-square"),
                            QStringLiteral("/bots")};
    for (const QString& path : paths) {
        QWidget* tile = panel.tile(path);
        ASSERT_NE(tile, nullptr) << path.toStdString();
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    }
    EXPECT_EQ(opened, paths);

    QStringList external, inApp;
    ManagerLinks links;
    links.webSite = QStringLiteral("https://site.example/");
    links.serverOrigin = QStringLiteral("https://srv.example");
    links.openExternal = [&external](const QUrl& url) {
        external.append(url.toString());
        return true;
    };
    links.openShareLink = [&inApp](QWidget*, QString link) -> QCoro::Task<bool> {
        inApp.append(link);
        co_return true;
    };
    for (const QString& path : paths) {
        // A QCoro task starts running at once and these hooks never suspend, so the results are
        // recorded before the loop moves on and no event loop is needed.
        auto opening = openManagerPage(&panel, path, links);
        Q_UNUSED(opening);
    }
    EXPECT_EQ(external, QStringList{QStringLiteral("https://site.example/bots")});
    EXPECT_EQ(inApp, (QStringList{QStringLiteral("https://srv.example/my-bots/new"), QStringLiteral("https://srv.example/my-bots"),
                                  QStringLiteral("https://srv.example/bot-square")}));
}

// Kept wins over a remaining time: true with 12 shows the kept text and no number. Without a known
// time the flame stands alone, and 7 gives the flame followed by " 7".
TEST(BurnMarkTest, TextByState)
{
    const QString fire = QStringLiteral("\U0001F525");
    EXPECT_EQ(burnMarkText(true, 12), fire + QLatin1Char(' ') + t(QStringLiteral("chat.burn.kept")));
    EXPECT_EQ(burnMarkText(false, std::nullopt), fire);
    EXPECT_EQ(burnMarkText(false, 7), fire + QStringLiteral(" 7"));
}

TEST(BurnMarkTest, TicksRelabelOnlyBurnRowsThatChanged)
{
    TimelineModel model;
    QList<MessageRow> rows;
    for (const char* id : {"plain", "burn1", "burn2"}) {
        MessageRow r;
        r.message.clientMsgID = QString::fromLatin1(id);
        r.message.contentType = 101;
        rows.append(r);
    }
    model.setRows(rows);
    QHash<QString, qint64> left{{QStringLiteral("burn1"), 10}, {QStringLiteral("burn2"), 30}};
    QSet<QString> kept;
    kesh::Observable<qint64> ticks{0};
    BurnMarkTicker::Source source;
    // The source reads left and kept through references, so changing them below takes effect at
    // the next refresh without building a new ticker.
    source.isBurn = [](const openim::Message& m) { return m.clientMsgID.value_or(QString()).startsWith(QLatin1String("burn")); };
    source.kept = [&kept](const QString& id) { return kept.contains(id); };
    source.remaining = [&left](const QString& id) {
        return left.contains(id) ? std::optional<qint64>(left[id]) : std::nullopt;
    };
    BurnMarkTicker ticker(&model, &ticks, source);
    // The result counts rows whose label changed: the two burn rows, not the plain one.
    EXPECT_EQ(ticker.refresh(), 2);
    const auto labelOf = [&model](const char* id) { return model.rowAt(model.indexOf(QString::fromLatin1(id)))->burnLabel; };
    EXPECT_EQ(labelOf("burn1"), burnMarkText(false, 10));
    EXPECT_TRUE(labelOf("plain").isEmpty());

    const quint64 before = model.versionAt(model.indexOf(QStringLiteral("burn2")));
    left[QStringLiteral("burn1")] = 9;
    // The remaining time of burn2 stays 30, so a new label there can come only from its change to
    // kept.
    kept.insert(QStringLiteral("burn2"));
    left[QStringLiteral("burn2")] = 30;
    // Setting the observable refreshes the labels before set() returns, so they can be read on the
    // next line.
    ticks.set(1);
    EXPECT_EQ(labelOf("burn1"), burnMarkText(false, 9));
    EXPECT_EQ(labelOf("burn2"), burnMarkText(true, 30));
    EXPECT_NE(model.versionAt(model.indexOf(QStringLiteral("burn2"))), before);
    // Nothing changed since: no row is touched.
    EXPECT_EQ(ticker.refresh(), 0);
    // The page rebuilds a row without its mark: it has it again at once.
    MessageRow rebuilt = *model.rowAt(model.indexOf(QStringLiteral("burn1")));
    rebuilt.burnLabel.clear();
    rebuilt.edited = true;
    // No tick happens here. The ticker answers the model's own change and puts the label back,
    // otherwise the mark would vanish until the next tick.
    model.upsert(rebuilt);
    EXPECT_EQ(labelOf("burn1"), burnMarkText(false, 9));
}

} // namespace
