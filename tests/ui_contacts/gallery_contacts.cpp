#include "tests/ui_contacts/gallery_contacts.h"

#include <QTest>
#include <QVBoxLayout>

#include "src/theme/build_theme.h"
#include "src/ui/contacts/user_profile_page.h"
#include "tests/ui_contacts/profile_world.h"

namespace kesh::test {

void contactsGallery(Brightness b, const std::function<void(QWidget*, const QString&)>& save)
{
    const QString today = QDate::currentDate().addDays(-99).toString(Qt::ISODate);

    struct Shot {
        const char* name;
        std::function<void(ProfileWorld&)> arrange;
        QString id;
    } shots[] = {
        {"profile-friend",
         [&](ProfileWorld& w) {
             w.isFriend = true;
             w.remark = QStringLiteral("鲍勃");
             w.pretty = true;
             w.uid = 888888;
             w.publicPairs = {api::PublicPair{QStringLiteral("carol"), QStringLiteral("bestie"), today}};
             api::PairsStatus s;
             s.pairs << api::Pair{QStringLiteral("bob"), QStringLiteral("couple"), today};
             w.pairsStore(s);
         },
         QStringLiteral("bob")},
        {"profile-stranger",
         [&](ProfileWorld& w) {
             api::PairsStatus s;
             s.incoming << api::PairInvite{QStringLiteral("bob"), QStringLiteral("bestie"), false};
             w.pairsStore(s);
         },
         QStringLiteral("bob")},
        {"profile-bot",
         [](ProfileWorld& w) {
             w.nickname = QStringLiteral("Helper");
             w.username = QStringLiteral("helper_bot");
             w.bot = api::BotProfile{};
             w.bot->username = QStringLiteral("helper_bot");
             w.bot->about = QStringLiteral("Answers questions about your orders, day and night.");
         },
         QStringLiteral("helperbot")},
        {"profile-blocked", [](ProfileWorld& w) { w.blocked = true; }, QStringLiteral("bob")},
        {"profile-me", [](ProfileWorld& w) { w.username = QStringLiteral("alice"); }, QStringLiteral("alice")},
    };
    for (const Shot& shot : shots) {
        ProfileWorld world;
        world.config.nudge = true;
        shot.arrange(world);
        auto* win = new QWidget;
        applyTheme(win, buildTheme(b));
        win->resize(480, 900);
        auto* lay = new QVBoxLayout(win);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* page = new ui::contacts::UserProfilePage(shot.id, world.source(), win);
        lay->addWidget(page);
        win->show();
        if (!QTest::qWaitFor([page] { return page->loaded(); }, 5000))
            qWarning("profile gallery: %s did not load", shot.name);
        QTest::qWait(50);
        save(win, QLatin1String(shot.name));
        delete win;
    }
}

} // namespace kesh::test
