/*
 * Draws the pair history, record, card and ring pages from made-up records, then every card in the
 * form it is exported in. Two helpers build the records: one makes an active pair, the other turns
 * such a record into an ended one. Pages are shown in themed windows and saved after a short wait,
 * while cards go through renderCard and are decoded again before saving. All dates are counted
 * back from the current day, so day counts stay the same on each run.
 */
#include "tests/ui_contacts/gallery_contacts.h"

#include <QDate>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/us/pair_card_pages.h"
#include "src/ui/us/pair_card_view.h"
#include "src/ui/us/pair_history_page.h"

namespace kesh::test {

namespace {

// Builds an active pair that began daysAgo days before the run, with stats and a set of milestones
// placed relative to that start.
api::PairRecord galleryPairRecord(const QString& peer, const QString& kind, int daysAgo, const QString& name)
{
    const QDate today = QDate::currentDate();
    api::PairRecord r;
    r.peer = peer;
    r.kind = kind;
    r.since = today.addDays(-daysAgo).toString(Qt::ISODate);
    // Both the first day and today count, so a start 420 days ago gives 421 days.
    r.days = daysAgo + 1;
    r.canShowPeer = true;
    r.peerName = name;
    r.stats = api::PairStats{1284, 96};
    // Offsets are added to the start date. With daysAgo 420 the friendship began 460 days ago, the
    // 100-day mark lies 320 days back, the change of kind 240 and the first year 55.
    r.milestones = {
        api::PairMilestone{QStringLiteral("friend"), today.addDays(-daysAgo - 40).toString(Qt::ISODate)},
        api::PairMilestone{QStringLiteral("start"), r.since, kind},
        api::PairMilestone{QStringLiteral("days"), today.addDays(-daysAgo + 100).toString(Qt::ISODate), {}, {}, 100},
        api::PairMilestone{QStringLiteral("kind"), today.addDays(-daysAgo + 180).toString(Qt::ISODate), kind, QStringLiteral("peer")},
        api::PairMilestone{QStringLiteral("years"), today.addDays(-daysAgo + 365).toString(Qt::ISODate), {}, {}, 1},
        api::PairMilestone{QStringLiteral("today"), today.toString(Qt::ISODate), {}, {}, daysAgo + 1},
    };
    return r;
}

// Makes an ended pair out of an active one. Both from and to are days before today, so from must
// be the larger number.
api::PairRecord galleryEnded(const QString& id, const QString& kind, int from, int to, const QString& name, bool hidden, bool gone)
{
    const QDate today = QDate::currentDate();
    api::PairRecord r = galleryPairRecord(QStringLiteral("old-") + id, kind, from, name);
    r.ended = true;
    r.id = id;
    r.endDate = today.addDays(-to).toString(Qt::ISODate);
    // Counts both end days: from 900 to 500 gives 401.
    r.days = from - to + 1;
    r.hidden = hidden;
    r.peerGone = gone;
    // Stats are dropped, and the milestones are replaced, because the copied list runs up to today
    // and would go past the end date.
    r.stats.reset();
    r.milestones = {api::PairMilestone{QStringLiteral("start"), r.since, kind},
                    api::PairMilestone{QStringLiteral("end"), r.endDate, {}, QStringLiteral("peer"), r.days}};
    return r;
}

} // namespace

void pairHistoryGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    // At 421 days this pair is past the 371 days that still fit the calendar's day grid, so its
    // calendar card uses months.
    const api::PairRecord couple = galleryPairRecord(QStringLiteral("bob"), QStringLiteral("couple"), 420, QStringLiteral("Bob"));
    const api::PairRecord bestie = galleryPairRecord(QStringLiteral("carol"), QStringLiteral("bestie"), 75, QStringLiteral("Carol"));
    api::PairHistory history;
    history.active = {couple, bestie};
    // Three ended cases: an ordinary one, one whose peer is gone and has no name, and a hidden
    // one.
    history.ended = {galleryEnded(QStringLiteral("h1"), QStringLiteral("bro"), 900, 500, QStringLiteral("Dan"), false, false),
                     galleryEnded(QStringLiteral("h2"), QStringLiteral("couple"), 1500, 1000, QString(), false, true),
                     galleryEnded(QStringLiteral("h3"), QStringLiteral("close"), 700, 650, QStringLiteral("Erin"), true, false)};
    ui::us::PairHistorySource source;
    source.history = [history]() -> QCoro::Task<api::PairHistory> { co_return history; };
    // The outer lambda only starts the task. The record goes to the inner coroutine as a
    // parameter, so the coroutine owns its copy and does not depend on the lambda's capture.
    source.timeline = [couple](QString) -> QCoro::Task<api::PairRecord> {
        return [](api::PairRecord r) -> QCoro::Task<api::PairRecord> { co_return r; }(couple);
    };
    // Only the identity and the clock are filled in; no send function is given.
    ui::us::PairCardEnv env;
    env.me = [] { return ui::us::CardIdentity{QString(), QStringLiteral("alice"), QStringLiteral("Alice")}; };
    env.now = [] { return QDateTime::currentDateTime(); };

    // The active record gets a timeline callback; the ended one gets null and has just the
    // milestones it carries.
    const std::pair<const char*, std::function<QWidget*(QWidget*)>> pages[] = {
        {"pair-history", [&](QWidget* p) { return new ui::us::PairHistoryPage(source, p); }},
        {"pair-record-active", [&](QWidget* p) { return new ui::us::PairRecordPage(couple, QStringLiteral("Bob"), {}, source.timeline, p); }},
        {"pair-record-ended", [&](QWidget* p) { return new ui::us::PairRecordPage(history.ended[0], QStringLiteral("Dan"), {}, nullptr, p); }},
        {"pair-card-page", [&](QWidget* p) { return new ui::us::PairCardPage(couple, QStringLiteral("Bob"), {}, env, p); }},
        {"relation-ring-page", [&](QWidget* p) { return new ui::us::RelationRingPage(history.forRings(), env, p); }},
    };
    for (const auto& [name, make] : pages) {
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(480, 900);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(make(win));
        win->show();
        QTest::qWait(150);
        save(win, QLatin1String(name));
        delete win;
    }

    // Every style and shape as renderCard writes it.
    auto saveRendered = [&](QWidget* card, const QString& name) {
        // The save function takes a widget, so the exported PNG is decoded and put on a label of
        // the same size. If rendering gives nothing, empty bytes are decoded and the label stays
        // empty.
        QImage image;
        image.loadFromData(ui::us::renderCard(card).value_or(QByteArray()), "PNG");
        QLabel shot;
        shot.setPixmap(QPixmap::fromImage(image));
        shot.resize(image.size());
        save(&shot, name);
    };
    for (const im::PairCardStyle style : im::pairCardStyles()) {
        for (const bool square : {false, true}) {
            // The host lives for one round and owns the card, so each card is freed before the
            // next is made. It gets its theme before the card is created.
            QWidget host;
            applyTheme(&host, buildTheme(b));
            im::PairCardOptions options;
            options.style = style;
            options.square = square;
            options.showPeer = true;
            auto* card = new ui::us::PairCardView(couple, options, {QString(), QStringLiteral("alice"), QStringLiteral("Alice")},
                                                  {QString(), QStringLiteral("bob"), QStringLiteral("Bob")}, QDateTime::currentDateTime(),
                                                  &host);
            saveRendered(card, QStringLiteral("pair-card-") + im::pairCardStyleName(style) + (square ? "-square" : "-portrait"));
        }
    }
    for (const bool square : {false, true}) {
        QWidget host;
        applyTheme(&host, buildTheme(b));
        // Rings are drawn for the current year, from the same records as the ring page above.
        auto* card = new ui::us::RingCardView(im::ringYear(history.forRings(), QDate::currentDate().year(), QDateTime::currentDateTime()),
                                              square, &host);
        saveRendered(card, QStringLiteral("ring-card-") + (square ? "square" : "portrait"));
    }
}

} // namespace kesh::test
