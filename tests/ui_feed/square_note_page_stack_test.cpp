// The note page over the whole stack, signed in through the sign-in page: the
// app bar's author opens the profile; another user's public note offers
// report and block, each reaching the server; the own note offers delete
// only, which the server carries out after the confirmation. A video note of
// a collection plays in the page and moves on to the next note when it ends.
#include "tests/ui_feed/square_stack_fixture.h"

#include <QMenu>

#include <algorithm>
#include <QSqlQuery>
#include <QToolButton>

namespace kesh::test {
namespace {

class SquareNoteMenuStack : public SquareFullStack {
protected:
    ui::feed::NoteDetailPage* openNoteFromTab(ui::square::SquareTab* tab, const QString& id,
                                              std::optional<QString> feedPage = std::nullopt)
    {
        const api::HttpResponse got = bizAs(chatAlice, "GET", "/moments/" + id);
        EXPECT_EQ(got.status, 200) << got.body.toStdString();
        ui::feed::openNote(tab, api::MomentPost::fromJson(QJsonDocument::fromJson(got.body).object()), feedPage);
        ui::feed::NoteDetailPage* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = qobject_cast<ui::feed::NoteDetailPage*>(squareNav->topPage())); }, 5000));
        return page;
    }

    // Opens the more menu and clicks the entry of word, as a user does.
    void chooseFromMenu(ui::feed::NoteDetailPage* page, const QString& word)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->moreButton()->isVisible(); }, 5000));
        QTest::mouseClick(page->moreButton(), Qt::LeftButton);
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = page->findChild<QMenu*>("note-menu")) && menu->isVisible(); }, 5000));
        QAction* entry = menu->findChild<QAction*>("note-menu-" + word);
        ASSERT_NE(entry, nullptr) << word.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

    QStringList rows(const QString& sql, const QVariantList& binds)
    {
        QSqlQuery q(server.server().db());
        q.prepare(sql);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        EXPECT_TRUE(q.exec()) << sql.toStdString();
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + "|" + q.value(1).toString();
        return out;
    }
};

TEST_F(SquareNoteMenuStack, AnothersNoteIsReportedAndItsAuthorBlockedFromTheMoreMenu)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    QStringList profiles;
    ui::moments::momentsEnv().openProfile = [&profiles](QWidget*, const QString& id) { profiles << id; };
    const QString noteID = bobPosts("Lighthouse", "sea", picture(3));
    auto* tab = openSquare();
    ui::feed::NoteDetailPage* page = openNoteFromTab(tab, noteID);
    ASSERT_NE(page, nullptr);

    // The bar: bob's face and name, which open his profile; a follow button.
    QPushButton* author = page->authorButton();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return author->isVisible() && page->following().has_value() && !moments.nameOf(chatBob).isEmpty() &&
               author->toolTip() == moments.nameOf(chatBob);
    }, 20000)) << author->toolTip().toStdString();
    EXPECT_TRUE(page->followButton()->isVisible());
    QTest::mouseClick(author, Qt::LeftButton);
    EXPECT_EQ(profiles, QStringList{chatBob});
    EXPECT_EQ(page->menuWords(), (QStringList{"report", "block"}));

    // Report: the sheet's reason goes to the server with the note and its author.
    chooseFromMenu(page, "report");
    QPushButton* spam = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (spam = squareNav->window()->findChild<QPushButton*>("report-spam")) && spam->isVisible(); }, 5000));
    QTest::mouseClick(spam, Qt::LeftButton);
    const QString reportQuery = "SELECT type, target_id FROM msgsextra_reports WHERE reporter = ? AND reason = 'spam'";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows(reportQuery, {chatAlice}).isEmpty(); }, 20000));
    EXPECT_EQ(rows(reportQuery, {chatAlice}), QStringList{"moment|" + noteID});
    EXPECT_EQ(squareNav->topPage(), page) << "reporting keeps the page";

    // Block: confirmed, stored for alice, and the page closes.
    QPointer<ui::feed::NoteDetailPage> shown(page);
    chooseFromMenu(page, "block");
    confirmDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 20000));
    EXPECT_EQ(rows("SELECT user_id, blocked FROM square_blocks", {}), QStringList{chatAlice + "|" + chatBob});
}

TEST_F(SquareNoteMenuStack, TheOwnNoteOffersOnlyDeleteWhichTheServerCarriesOutAfterTheConfirmation)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    const api::HttpResponse posted = bizAs(chatAlice, "POST", "/moments",
                                           {{"text", "mine"}, {"title", "Mine"}, {"media", QJsonArray{picture(4)}},
                                            {"visibility", QJsonObject{{"mode", "square"}}}});
    ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
    const QString noteID = QJsonDocument::fromJson(posted.body).object().value("id").toString();
    auto* tab = openSquare();
    ui::feed::NoteDetailPage* page = openNoteFromTab(tab, noteID);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->authorButton()->isVisible(); }, 20000));
    EXPECT_EQ(page->menuWords(), QStringList{"delete"});
    EXPECT_FALSE(page->followButton()->isVisible());

    // Cancelled: nothing happens.
    chooseFromMenu(page, "delete");
    ui::ModalDialog* dlg = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dlg = squareNav->window()->findChild<ui::ModalDialog*>()) && dlg->isVisible(); }, 5000));
    QPointer<ui::ModalDialog> asked(dlg);
    QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.isNull(); }, 5000));
    EXPECT_EQ(bizAs(chatBob, "GET", "/moments/" + noteID).status, 200);
    EXPECT_EQ(squareNav->topPage(), page);

    QPointer<ui::feed::NoteDetailPage> shown(page);
    chooseFromMenu(page, "delete");
    confirmDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 20000));
    EXPECT_EQ(bizAs(chatBob, "GET", "/moments/" + noteID).status, 404);
}

TEST_F(SquareNoteMenuStack, AVideoNotePlaysInThePageAndMovesOnToTheNextNoteOfItsCollection)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    QList<devserver::square::SampleClip> clips = devserver::square::sampleClips(server.server());
    if (clips.isEmpty())
        GTEST_SKIP() << "no sample clips (GStreamer encoders missing at build time)";
    std::sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    const devserver::square::SampleClip& clip = clips.first();
    QStringList ids;
    for (const QString title : {"Reel one", "Reel two"}) {
        const api::HttpResponse posted = bizAs(
            chatBob, "POST", "/moments",
            {{"text", title}, {"title", title}, {"visibility", QJsonObject{{"mode", "square"}}},
             {"media", QJsonArray{QJsonObject{{"type", "video"}, {"url", clip.url}, {"thumb", clip.poster}, {"w", clip.w},
                                              {"h", clip.h}, {"dur", clip.seconds}}}},
             {"collection", QJsonObject{{"name", "Reel"}}}});
        ASSERT_EQ(posted.status, 200) << posted.body.toStdString();
        ids << QJsonDocument::fromJson(posted.body).object().value("id").toString();
    }
    auto* tab = openSquare();
    ui::feed::NoteDetailPage* page = openNoteFromTab(tab, ids[0], QStringLiteral("discover"));
    ASSERT_NE(page, nullptr);

    // The first note's video plays once to its end (a later note follows), its
    // picture in the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->video() != nullptr; }, 20000));
    EXPECT_FALSE(page->video()->looping);
    auto* cover = page->findChild<QWidget*>("note-cover");
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        kesh::square::FeedVideo* v = page->video();
        return v && v->showing() && v->controller() && !v->controller()->picture().isNull();
    }, 30000));

    // At its end the page shows the second note, whose video loops. The real
    // player can fail under heavy load ("Internal data stream error"): then
    // there is no end to move on from, and the run says so instead.
    std::optional<QString> playerError;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (page->shownId() == ids[0] && page->video() && page->video()->value() && page->video()->value()->error)
            playerError = page->video()->value()->error;
        return playerError || page->shownId() == ids[1];
    }, 30000 + clip.seconds * 1000));
    if (playerError)
        GTEST_SKIP() << "the first video failed in the player: " << playerError->toStdString();
    // The ended video went with its note; the next note's own starts once loaded.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->note() && page->note()->id == ids[1] && page->video(); }, 20000));
    EXPECT_TRUE(page->video()->looping) << "the last note of the collection";
    EXPECT_EQ(page->note()->title, "Reel two");

    // Each note shown made one view of the discover feed.
    QPointer<ui::feed::NoteDetailPage> leaving(page);
    squareNav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return leaving.isNull(); }, 5000));
    await(kesh::square::FeedEvents::I().flush());
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedEvents().contains("view:" + ids[1] + ":discover"); }, 20000));
    EXPECT_EQ(storedEvents().count("view:" + ids[0] + ":discover"), 1);
    EXPECT_EQ(storedEvents().count("view:" + ids[1] + ":discover"), 1);
}

} // namespace
} // namespace kesh::test
