// The actions beside a square story over the whole stack, signed in through
// the sign-in page: bob posts a square story; alice reads and writes its
// comments in the comments sheet (bob's carries the author badge and offers
// report, hers offers delete), the sheet gives back the count, and the more
// menu reports the story and blocks bob, each reaching the server. The
// friends pane's story rings open friends and public square people, and a
// public person's story is shared into a chat, where the peer receives it.
#include "tests/ui_feed/square_stack_fixture.h"

#include "src/api/stories/stories_client.h"
#include "src/stories/story_store.h"
#include "src/ui/pick/pickers.h"
#include "src/ui/square/square_side.h"
#include "src/ui/square/square_story_row.h"
#include "src/ui/stories/story_openers.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/ui/widgets/comment_input_bar.h"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace kesh::test {
namespace {

class SquareStorySideStack : public SquareFullStack {
protected:
    api::Story bobsStory() { return squareStoryOf(chatBob); }

    api::Story squareStoryOf(const QString& user, const QString& mode = "square")
    {
        const QString url = devserver::stories::samplePicture(server.server(), QColor(200, 80, 40), QColor(30, 30, 90), 7);
        const api::HttpResponse posted =
            bizAs(user, "POST", "/stories",
                  {{"media", QJsonObject{{"type", "img"}, {"url", url}, {"w", 720}, {"h", 1280}}},
                   {"visibility", QJsonObject{{"mode", mode}}}});
        EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
        return api::Story::fromJson(QJsonDocument::fromJson(posted.body).object());
    }

    // A user of the server who is nobody's friend.
    void addSquarePerson(const QString& user)
    {
        ASSERT_TRUE(server.server().createUser(user, user.toUpper()));
        tokens[user] = server.server().issueToken(user, devserver::TokenKind::Im);
    }

    // The friends pane's rings after the own cell: user, ":f" or ":p", "*" while unseen.
    static QString squareRowText(const ui::square::SquareStoryRow* row)
    {
        QStringList out;
        for (const auto& e : row->entries())
            out << e.user + (e.kind == kesh::feed::RowKind::Public ? ":p" : ":f") + (e.unseen ? "*" : "");
        return out.join(' ');
    }

    // The square's friends pane once its rings read want.
    ui::square::SquareStoryRow* friendsRowReading(ui::square::SquareTab* tab, const QString& want)
    {
        QTest::mouseClick(tab->paneButton("friends"), Qt::LeftButton);
        ui::square::SquareStoryRow* row = tab->storyRow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return row->isVisible() && squareRowText(row) == want; }, 20000))
            << squareRowText(row).toStdString();
        return row;
    }

    QStringList serverRows(const QString& sql, const QVariantList& binds = {})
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

    // Clicks the entry name of the menu that opened under parent.
    void chooseFromMenu(QWidget* parent, const QString& menuName, const QString& entryName)
    {
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = parent->findChild<QMenu*>(menuName)) && menu->isVisible(); }, 5000));
        QAction* entry = menu->findChild<QAction*>(entryName);
        ASSERT_NE(entry, nullptr) << entryName.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

    // The viewer on top of the square's navigator once its story is on screen,
    // held there however slow the machine (a picture's clock would move on after 5 s).
    ui::stories::StoryViewerPage* viewerShowing(const QString& storyID)
    {
        ui::stories::StoryViewerPage* viewer = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            viewer = qobject_cast<ui::stories::StoryViewerPage*>(squareNav->topPage());
            return viewer && viewer->ready() && viewer->cursor().current().id == storyID;
        }, 20000)) << storyID.toStdString();
        if (viewer)
            viewer->clock()->setDuration(10 * 60 * 1000);
        return viewer;
    }

    // The side column's button of that key, once the column shows the text.
    QToolButton* sideButton(ui::stories::StoryViewerPage* viewer, const QString& key, const QString& text = {})
    {
        QToolButton* b = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            b = viewer->side() ? viewer->side()->findChild<QToolButton*>(key) : nullptr;
            return b && b->isVisible() && (text.isNull() || b->text() == text);
        }, 20000)) << key.toStdString() << " " << text.toStdString() << " " << (b ? b->text().toStdString() : "none");
        return b;
    }

    template <typename T>
    T* shown(QWidget* in, const QString& name)
    {
        T* found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (found = in->findChild<T*>(name)) && found->isVisible(); }, 20000))
            << name.toStdString();
        return found;
    }
};

TEST_F(SquareStorySideStack, CommentsAreReadWrittenAndDeletedAndTheMoreMenuReportsAndBlocks)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    const api::Story story = bobsStory();
    ASSERT_FALSE(story.id.isEmpty());
    ASSERT_EQ(bizAs(chatBob, "POST", "/stories/" + story.id + "/comments", {{"text", "first light"}}).status, 200);
    auto* tab = openSquare();

    std::optional<std::optional<qint64>> gaveBack;
    QStringList more;
    ui::square::SquareSide::Inputs in;
    in.story = story;
    in.onComments = [&, tab] {
        [](QWidget* context, api::Story s, std::optional<std::optional<qint64>>* out) -> QCoro::Task<> {
            QCoro::Task<std::optional<qint64>> showing = ui::square::showStoryComments(context, s);
            *out = co_await std::move(showing);
        }(tab, story, &gaveBack);
    };
    in.onMore = [&, tab](const QString& word) {
        more << word;
        if (word == "report")
            ui::square::reportStory(tab, story);
        else
            ui::square::blockOnSquare(tab, story.owner);
    };
    auto* side = new ui::square::SquareSide(in, tab);
    side->adjustSize();
    side->show();
    EXPECT_EQ(side->moreWords(), (QStringList{"report", "block"}));
    QTest::mouseClick(side->findChild<QToolButton*>("square-comments"), Qt::LeftButton);

    // Bob's comment, with the author badge; hers can only be copied or reported.
    auto* sheet = shown<ui::square::StoryComments>(squareNav->window(), "square-comments-sheet");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->items().has_value(); }, 20000));
    ASSERT_EQ(sheet->items()->size(), 1);
    const api::StoryComment bobs = sheet->items()->first();
    EXPECT_NE(shown<QLabel>(sheet, "comment-author-" + bobs.id), nullptr);
    EXPECT_EQ(sheet->actionWords(bobs), (QStringList{"copy", "report"}));

    // Alice writes one: spaces alone send nothing.
    sheet->field()->setPlainText("   ");
    EXPECT_FALSE(sheet->inputBar()->isReady());
    sheet->field()->setPlainText("so warm");
    QTest::mouseClick(sheet->inputBar()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->items()->size() == 2; }, 20000));
    const QString commentsOf = "SELECT user_id, text FROM story_comments WHERE story_id = ? ORDER BY at, rowid";
    EXPECT_EQ(serverRows(commentsOf, {story.id}), (QStringList{"bob|first light", "alice|so warm"}));
    EXPECT_TRUE(sheet->field()->toPlainText().isEmpty());
    const api::StoryComment hers = sheet->items()->last();
    EXPECT_EQ(sheet->actionWords(hers), (QStringList{"copy", "delete"}));

    // Deleting hers from its row's menu, confirmed.
    QTest::mouseClick(shown<QToolButton>(sheet, "comment-more-" + hers.id), Qt::LeftButton);
    chooseFromMenu(sheet, "comment-actions", "comment-delete");
    confirmDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->items()->size() == 1; }, 20000));
    EXPECT_EQ(serverRows(commentsOf, {story.id}), QStringList{"bob|first light"});

    // Closing gives the count back.
    QTest::mouseClick(sheet->findChild<QToolButton*>("square-comments-close"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gaveBack.has_value(); }, 5000));
    EXPECT_EQ(*gaveBack, std::optional<qint64>(1));

    // Report from the more menu: the reason reaches the server.
    QTest::mouseClick(side->findChild<QToolButton*>("square-more"), Qt::LeftButton);
    chooseFromMenu(side, "square-more-menu", "square-more-report");
    QTest::mouseClick(shown<QPushButton>(squareNav->window(), "report-spam"), Qt::LeftButton);
    const QString reports = "SELECT type, target_id FROM msgsextra_reports WHERE reporter = ?";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serverRows(reports, {chatAlice}).isEmpty(); }, 20000));
    EXPECT_EQ(serverRows(reports, {chatAlice}), QStringList{"story|" + story.id});

    // Block from the more menu, confirmed.
    QTest::mouseClick(side->findChild<QToolButton*>("square-more"), Qt::LeftButton);
    chooseFromMenu(side, "square-more-menu", "square-more-block");
    confirmDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serverRows("SELECT user_id, blocked FROM square_blocks").isEmpty(); }, 20000));
    EXPECT_EQ(serverRows("SELECT user_id, blocked FROM square_blocks"), QStringList{chatAlice + "|" + chatBob});
    EXPECT_EQ(more, (QStringList{"report", "block"}));
}

TEST_F(SquareStorySideStack, TheOwnStoryHasNoMoreMenuAndItsFaceAndLikeDoNothing)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    auto* tab = openSquare();
    int faces = 0, likes = 0;
    ui::square::SquareSide::Inputs in;
    in.story.id = "s1";
    in.story.owner = chatAlice;
    in.story.likes = 12;
    in.mine = true;
    in.onFace = [&] { ++faces; };
    in.onLike = [&] { ++likes; };
    auto* side = new ui::square::SquareSide(in, tab);
    side->adjustSize();
    side->show();
    EXPECT_EQ(side->findChild<QToolButton*>("square-more"), nullptr);
    EXPECT_TRUE(side->moreWords().isEmpty());
    QTest::mouseClick(side->findChild<QToolButton*>("square-face"), Qt::LeftButton);
    QTest::mouseClick(side->findChild<QToolButton*>("square-like"), Qt::LeftButton);
    EXPECT_EQ(faces + likes, 0);
    EXPECT_EQ(side->findChild<QToolButton*>("square-like")->text(), "12");
}

TEST_F(SquareStorySideStack, TheViewerLikesCommentsAndBlocksFromItsSideColumn)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    const api::Story first = bobsStory(), second = bobsStory(), own = squareStoryOf(chatAlice);
    ASSERT_FALSE(first.id.isEmpty() || second.id.isEmpty() || own.id.isEmpty());
    auto* tab = openSquare();

    // The square's people: bob's two stories, then alice's own.
    api::StoryGroup bobs, hers;
    bobs.user = chatBob;
    bobs.stories = {first, second};
    hers.user = chatAlice;
    hers.stories = {own};
    ui::stories::SquareSource source{
        [bobs](QString) -> QCoro::Task<QList<api::Story>> { co_return bobs.stories; },
        []() -> QCoro::Task<QList<api::StoryGroup>> { co_return QList<api::StoryGroup>(); },
        [](const QString&) { return false; }};
    ui::stories::openStoryViewer(tab, {bobs, hers}, 0, 0, source);
    QPointer<ui::stories::StoryViewerPage> viewer = viewerShowing(first.id);
    ASSERT_TRUE(viewer);

    // A like shows at once and the server counts it; a second tap adds nothing.
    QTest::mouseClick(sideButton(viewer, "square-like", "0"), Qt::LeftButton);
    ASSERT_NE(sideButton(viewer, "square-like", "1"), nullptr);
    const QString likes = "SELECT story_id, user_id FROM story_likes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serverRows(likes).isEmpty(); }, 20000));
    QTest::mouseClick(sideButton(viewer, "square-like", "1"), Qt::LeftButton);
    EXPECT_EQ(serverRows(likes), QStringList{first.id + "|" + chatAlice});
    EXPECT_TRUE(viewer->liked().contains(first.id));

    // The comments sheet holds the story; the comment reaches the server and the count follows.
    QTest::mouseClick(sideButton(viewer, "square-comments", "0"), Qt::LeftButton);
    auto* sheet = shown<ui::square::StoryComments>(squareNav->window(), "square-comments-sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->playing(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->items().has_value(); }, 20000));
    sheet->field()->setPlainText("so warm");
    QTest::mouseClick(sheet->inputBar()->sendButton(), Qt::LeftButton);
    const QString commentsOf = "SELECT user_id, text FROM story_comments WHERE story_id = ?";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serverRows(commentsOf, {first.id}).isEmpty(); }, 20000));
    EXPECT_EQ(serverRows(commentsOf, {first.id}), QStringList{chatAlice + "|so warm"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->items()->size() == 1; }, 20000));
    QTest::mouseClick(sheet->findChild<QToolButton*>("square-comments-close"), Qt::LeftButton);
    EXPECT_NE(sideButton(viewer, "square-comments", "1"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->playing(); }, 5000));

    // The owner's face opens his profile over the viewer, which holds until it closes.
    QTest::mouseClick(sideButton(viewer, "square-face"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() != viewer.data() && !viewer->playing(); }, 5000));
    squareNav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() == viewer.data() && viewer->playing(); }, 5000));

    // Bob deletes his second story while alice watches: her like of it is refused
    // and rolls back, with the server's reason.
    QString refusal;
    ASSERT_EQ(bizAs(chatBob, "DELETE", "/stories/" + second.id).status, 200);
    try {
        await(im::Im::I().biz().stories().viewStory(second.id, QStringLiteral("❤️")));
    } catch (const std::exception& e) {
        refusal = ui::errText(e);
    }
    ASSERT_FALSE(refusal.isEmpty());
    QTest::keyClick(viewer, Qt::Key_Right);
    ASSERT_TRUE(viewerShowing(second.id));
    QTest::mouseClick(sideButton(viewer, "square-like", "0"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui::currentToast() && ui::currentToast()->text() == refusal; }, 20000));
    EXPECT_NE(sideButton(viewer, "square-like", "0"), nullptr);
    EXPECT_FALSE(viewer->liked().contains(second.id));
    EXPECT_EQ(serverRows(likes), QStringList{first.id + "|" + chatAlice});

    // Blocking bob from the more menu (the story holds while it is open) takes
    // him out of the viewer, which goes on with alice's own story.
    QTest::mouseClick(sideButton(viewer, "square-more"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->playing(); }, 5000));
    chooseFromMenu(viewer->side(), "square-more-menu", "square-more-block");
    confirmDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->cursor().groups()->size() == 1; }, 20000));
    EXPECT_EQ(viewer->cursor().groups()->first().user, chatAlice);
    EXPECT_EQ(serverRows("SELECT user_id, blocked FROM square_blocks"), QStringList{chatAlice + "|" + chatBob});
    ASSERT_TRUE(viewerShowing(own.id));
    EXPECT_EQ(squareNav->topPage(), viewer.data());
    EXPECT_EQ(viewer->side()->findChild<QToolButton*>("square-more"), nullptr); // her own story

    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() != viewer.data(); }, 5000));
}

TEST_F(SquareStorySideStack, BlockingTheOnlyPersonClosesTheViewer)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    wireSquare();
    const api::Story story = bobsStory();
    ASSERT_FALSE(story.id.isEmpty());
    auto* tab = openSquare();

    // A square story opened alone, as a shared story's card opens it: its owner's face opens nothing.
    ui::stories::openStoryById(tab, story.id);
    QPointer<ui::stories::StoryViewerPage> viewer = viewerShowing(story.id);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->squareContext());
    QTest::mouseClick(sideButton(viewer, "square-face"), Qt::LeftButton);
    EXPECT_EQ(squareNav->topPage(), viewer.data());

    QTest::mouseClick(sideButton(viewer, "square-more"), Qt::LeftButton);
    chooseFromMenu(viewer->side(), "square-more-menu", "square-more-block");
    confirmDialog();
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() != viewer.data(); }, 20000));
    EXPECT_EQ(serverRows("SELECT user_id, blocked FROM square_blocks"), QStringList{chatAlice + "|" + chatBob});
}

TEST_F(SquareStorySideStack, TheFriendsRowOpensAFriendsStoriesAndPublicPeoplePagedFromTheSquare)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    befriendAliceAndBob();
    addSquarePerson("carol");
    addSquarePerson("dan");
    wireSquare();
    // Bob, a friend, also posts to the square: he shows once, as a friend. Carol has
    // two square stories, dan one that alice has seen, so carol comes first.
    const api::Story bobs = squareStoryOf(chatBob, "public"), bobsSquare = squareStoryOf(chatBob);
    const api::Story carols = squareStoryOf("carol"), carolsLast = squareStoryOf("carol"), dans = squareStoryOf("dan");
    ASSERT_EQ(bizAs(chatAlice, "POST", "/stories/" + dans.id + "/view").status, 200);
    auto* tab = openSquare();
    ui::square::SquareStoryRow* row = friendsRowReading(tab, "bob:f* carol:p* dan:p");
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(row->findChild<QLabel*>("square-row-empty")->isVisible());
    EXPECT_EQ(row->entries().at(1).item.size(), 1) << "the row holds a public person's latest story only";

    // Dan's ring: the viewer over the public people only, at dan, with the square's column.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(2).center());
    QPointer<ui::stories::StoryViewerPage> viewer = viewerShowing(dans.id);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->squareContext());
    ASSERT_NE(sideButton(viewer, "square-share"), nullptr);
    QStringList people;
    for (const api::StoryGroup& g : *viewer->cursor().groups())
        people << g.user;
    EXPECT_EQ(people, (QStringList{"carol", "dan"}));
    // Going back a person reaches carol, whose square stories are fetched whole.
    QTest::keyClick(viewer, Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const api::StoryGroup& g = viewer->cursor().groups()->first();
        return g.stories.size() == 2 && g.stories.first().id == carols.id && g.stories.last().id == carolsLast.id;
    }, 20000));
    EXPECT_EQ(viewer->cursor().group(), 0);
    QTest::keyClick(viewer, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() != viewer.data(); }, 5000));

    // Bob's ring: the viewer over the friends' groups from the story store, without the column.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(0).center());
    viewer = viewerShowing(bobs.id);
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->squareContext());
    ASSERT_EQ(viewer->cursor().groups()->size(), 1);
    EXPECT_EQ(viewer->cursor().groups()->first().stories.size(), 2);
    EXPECT_EQ(viewer->cursor().groups()->first().stories.last().id, bobsSquare.id);
    QTest::keyClick(viewer, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() != viewer.data(); }, 5000));
}

TEST_F(SquareStorySideStack, AnEmptyRowSaysSoPullingDownFindsNewPublicPeopleAndTheOwnCellOpensOwnStories)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    addSquarePerson("carol");
    wireSquare();
    auto* tab = openSquare();
    ui::square::SquareStoryRow* row = friendsRowReading(tab, "");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->findChild<QLabel*>("square-row-empty")->isVisible(); }, 5000));

    await(row->loadPublic());
    const api::Story carols = squareStoryOf("carol");
    EXPECT_EQ(squareRowText(row), "") << "nothing reloads by itself";
    // Two wheel notches up at the top of the friends' notes pull them down.
    QWidget* vp = tab->friendsFall()->viewport();
    const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
    for (int i = 0; i < 2; ++i) {
        QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp, &e);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareRowText(row) == "carol:p*"; }, 20000)) << squareRowText(row).toStdString();
    EXPECT_FALSE(row->findChild<QLabel*>("square-row-empty")->isVisible());
    EXPECT_EQ(row->entries().first().item.first().id, carols.id);

    // With a story of her own, her cell opens the viewer on it.
    const api::Story own = squareStoryOf(chatAlice, "public");
    await(kesh::stories::storyStore().load());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(-1).center());
    QPointer<ui::stories::StoryViewerPage> viewer = viewerShowing(own.id);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->cursor().groups()->first().user, chatAlice);
    QTest::keyClick(viewer, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() != viewer.data(); }, 5000));
}

TEST_F(SquareStorySideStack, SharingASquareStorySendsItIntoTheChosenChat)
{
    signInThroughThePage();
    if (HasFatalFailure())
        return;
    befriendAliceAndBob();
    PeerClient* bob = &startPeer(chatBob);
    ASSERT_FALSE(HasFailure());
    bob->sendText("hello", chatAlice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(await(findConversation("si_alice_bob"))); }, 30000));
    addSquarePerson("carol");
    wireSquare();
    const api::Story carols = squareStoryOf("carol");
    auto* tab = openSquare();
    ui::square::SquareStoryRow* row = friendsRowReading(tab, "carol:p*");
    ASSERT_FALSE(HasFailure());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(0).center());
    QPointer<ui::stories::StoryViewerPage> viewer = viewerShowing(carols.id);
    ASSERT_TRUE(viewer);

    // The share button holds the story and asks for a conversation; alice picks bob's chat.
    QTest::mouseClick(sideButton(viewer, "square-share"), Qt::LeftButton);
    ui::pick::PickerSheet* picker = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!picker)
                picker = top->findChild<ui::pick::PickerSheet*>(QStringLiteral("conversation-picker"));
        return picker && picker->isVisible() && !picker->loading() && picker->list()->model()->rowCount() > 0;
    }, 30000));
    EXPECT_FALSE(viewer->playing());
    const int bobsRow = int(picker->shownNames().indexOf(QRegularExpression("^bob$", QRegularExpression::CaseInsensitiveOption)));
    ASSERT_GE(bobsRow, 0) << picker->shownNames().join(' ').toStdString();
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                      picker->list()->visualRect(picker->list()->model()->index(bobsRow, 0)).center());

    // Bob receives the story share naming carol's story; alice is told where it went.
    const auto got = bob->waitEvent(openim::events::RecvNewMessage, [](const QJsonValue& v) {
        return v.toObject().value("customElem").toObject().value("data").toString().contains("\"storyshare\"");
    });
    ASSERT_TRUE(got.has_value()) << "bob got no story share";
    const QJsonObject data = QJsonDocument::fromJson(
        got->json().toObject().value("customElem").toObject().value("data").toString().toUtf8()).object();
    EXPECT_EQ(data.value("story").toString(), carols.id);
    EXPECT_EQ(data.value("owner").toString(), "carol");
    EXPECT_EQ(data.value("kind").toString(), "img");
    EXPECT_EQ(data.value("thumb").toString(), carols.media.preview());
    const QString told = t(QStringLiteral("story.sentTo"), {{QStringLiteral("name"), QStringLiteral("BOB")}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui::currentToast() && ui::currentToast()->text() == told; }, 20000))
        << (ui::currentToast() ? ui::currentToast()->text().toStdString() : "no toast");
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->playing(); }, 5000));
    QTest::keyClick(viewer, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return squareNav->topPage() != viewer.data(); }, 5000));
}

} // namespace
} // namespace kesh::test
