// The actions beside a square story over the whole stack, signed in through
// the sign-in page: bob posts a square story; alice reads and writes its
// comments in the comments sheet (bob's carries the author badge and offers
// report, hers offers delete), the sheet gives back the count, and the more
// menu reports the story and blocks bob, each reaching the server.
#include "tests/ui_feed/square_stack_fixture.h"

#include "src/ui/square/square_side.h"
#include "src/ui/widgets/comment_input_bar.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QToolButton>

namespace kesh::test {
namespace {

class SquareStorySideStack : public SquareFullStack {
protected:
    api::Story bobsStory()
    {
        const QString url = devserver::stories::samplePicture(server.server(), QColor(200, 80, 40), QColor(30, 30, 90), 7);
        const api::HttpResponse posted =
            bizAs(chatBob, "POST", "/stories",
                  {{"media", QJsonObject{{"type", "img"}, {"url", url}, {"w", 720}, {"h", 1280}}},
                   {"visibility", QJsonObject{{"mode", "square"}}}});
        EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
        return api::Story::fromJson(QJsonDocument::fromJson(posted.body).object());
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

} // namespace
} // namespace kesh::test
