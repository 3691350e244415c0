#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "src/ui/nav/page_names.h"
#include "src/ui/nav/pages.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/wiring/app_pages.h"
#include "tests/ui/ui_fixture.h"

using namespace kesh::ui;

namespace {

class PagesTest : public kesh::test::UiTest {
protected:
    void TearDown() override
    {
        // Installed factories would otherwise outlive the test. The first test expects none, and
        // the joinByLink flow below captures a local list by reference.
        nav::uninstallAll();
        UiTest::TearDown();
    }
};

QString pageNameOf(QWidget* page) { return page ? page->property("pageName").toString() : QString(); }

// A page that records what it was opened with.
QWidget* recorded(const QString& what)
{
    auto* w = new QWidget;
    w->setObjectName(what);
    return w;
}

} // namespace

TEST_F(PagesTest, EveryNameOpensItsStandInUntilInstalledAndUnknownNamesNothing)
{
    const QStringList names = nav::destinationNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "names are unique";
    // These names run an action on a context widget, so they are checked as not installed but are
    // not asked for a page.
    const QStringList flows{"joinByLink", "chatInfo", "invitePair", "usAdd"};
    for (const QString& name : names) {
        EXPECT_FALSE(nav::namedInstalled(name)) << name.toStdString();
        if (flows.contains(name))
            continue;
        std::unique_ptr<QWidget> page(nav::pageNamed(name));
        EXPECT_EQ(pageNameOf(page.get()), name) << "the stand-in names its page";
    }
    EXPECT_EQ(nav::pageNamed(QStringLiteral("noSuchPage")), nullptr);
    EXPECT_FALSE(nav::runNamedFlow(QStringLiteral("userProfile"), nullptr)) << "a page is no flow";
}

TEST_F(PagesTest, NamedArgumentsReachTheTypedPage)
{
    nav::Pages& p = nav::pages();
    p.userProfile.install([](QString userID) { return recorded("profile:" + userID); });
    p.pairPage.install([](QString userID, bool inSpace) { return recorded("pair:" + userID + (inSpace ? ":space" : "")); });
    p.noteEditor.install([](nav::NoteEditorArgs a) { return recorded("note:" + a.id + "/" + a.folder + "/" + a.share + "/" + a.focus); });
    p.noteAccess.install([](QString id, kesh::api::NoteAccess access, bool shareOff) {
        return recorded("access:" + id + ":" + QString::number(access.users.size()) + (shareOff ? ":off" : ""));
    });
    p.momentCompose.install([](nav::MomentComposeArgs a) {
        return recorded("compose:" + QString::number(a.start) + ":" + a.paths.join(',') + (a.note ? ":note" : ""));
    });
    p.sharedMedia.install([](QString cid, QString user, QString group) { return recorded("media:" + cid + ":" + user + ":" + group); });
    const QJsonObject access{{"users", QJsonArray{QJsonObject{{"id", "bob"}, {"role", "view"}}}}};
    // Arguments left out arrive as empty or false. With only a folder given, id, share and focus
    // are empty and the name reads note:/f1//; pairPage without inSpace lacks the :space ending.
    // The access object reaches its factory as a typed value, whose single user gives the 1 in
    // access:n2:1:off.
    const struct {
        const char* name;
        QVariantMap args;
        const char* opened;
    } cases[] = {
        {"userProfile", {{"userID", "u1"}}, "profile:u1"},
        {"pairPage", {{"userID", "u2"}, {"inSpace", true}}, "pair:u2:space"},
        {"pairPage", {{"userID", "u2"}}, "pair:u2"},
        {"noteEditor", {{"id", "n1"}, {"share", "s1"}, {"focus", "c1"}}, "note:n1//s1/c1"},
        {"noteEditor", {{"folder", "f1"}}, "note:/f1//"},
        {"noteAccess", {{"noteId", "n2"}, {"access", access}, {"shareOff", true}}, "access:n2:1:off"},
        {"momentCompose", {{"start", 1}, {"paths", QStringList{"a.jpg", "b.jpg"}}, {"note", true}}, "compose:1:a.jpg,b.jpg:note"},
        {"sharedMedia", {{"conversationID", "sg_g1"}, {"groupID", "g1"}}, "media:sg_g1::g1"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> page(nav::pageNamed(QString::fromLatin1(c.name), c.args));
        ASSERT_NE(page, nullptr) << c.name;
        EXPECT_EQ(page->objectName(), QString::fromLatin1(c.opened)) << c.name;
        EXPECT_TRUE(nav::namedInstalled(QString::fromLatin1(c.name)));
    }
}

TEST_F(PagesTest, AFactoryThatBuildsNothingGivesTheStandInAndFlowsRunOnceInstalled)
{
    nav::Pages& p = nav::pages();
    // This slot counts as installed, yet its factory builds nothing, and the caller still gets a
    // page it can show.
    p.botSettings.install([](QString) -> QWidget* { return nullptr; });
    std::unique_ptr<QWidget> page(p.botSettings(QString()));
    EXPECT_EQ(pageNameOf(page.get()), QStringLiteral("botSettings"));

    auto* root = new Navigator(new QWidget, window);
    auto* lay = new QVBoxLayout(window);
    lay->addWidget(root);
    show();
    p.joinByLink(root->page(0));
    settle();
    ASSERT_EQ(root->depth(), 2) << "an uninstalled flow shows the stand-in";
    EXPECT_EQ(pageNameOf(root->topPage()), QStringLiteral("joinByLink"));
    root->pop();
    settle();
    QList<QWidget*> ran;
    p.joinByLink.install([&ran](QWidget* context) { ran << context; });
    EXPECT_TRUE(nav::runNamedFlow(QStringLiteral("joinByLink"), root->page(0)));
    EXPECT_EQ(ran, QList<QWidget*>{root->page(0)});
    EXPECT_EQ(root->depth(), 1);
}

// Every page and flow the application opens is installed by its wiring: no
// destination falls back to the stand-in in the running application.
TEST_F(PagesTest, TheApplicationInstallsEveryDestination)
{
    wiring::installAppPages();
    // Installed with the call service, which needs the IM service running,
    // and by the home frame for each signed-in account.
    const QStringList withServices{"ringtone", "contacts", "addFriend", "folders", "folderEdit"};
    // Names are collected instead of failing at the first one, so the message lists every gap. A
    // name in withServices is tolerated when absent, not required to be.
    QStringList missing;
    for (const QString& name : nav::destinationNames())
        if (!nav::namedInstalled(name) && !withServices.contains(name))
            missing << name;
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}
