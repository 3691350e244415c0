/*
 * Drives the article editor page through its widgets while EditorWorld stands in for everything
 * the page calls: storing, making the card, deleting, asking, picking and uploading. The page gets
 * these calls as coroutines from calls(), and they write to a shared log that the tests compare
 * for content and order. How the page closes is reported through setDone: an empty optional for
 * closing without sending, a message for a sent article. Uploads hang until a test completes or
 * fails them, so states in the middle of an upload can be checked. The first test needs no page
 * and checks only how drafts become blocks.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "src/i18n/i18n.h"
#include "src/ui/article/article_editor.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"

using kesh::OneShot;
using kesh::t;
using namespace kesh::ui::article;

namespace {

TEST(ArticleBlocksTest, ParagraphsSplitAtBlankLines)
{
    struct Case {
        const char* name;
        QList<EditorBlockDraft> drafts;
        QList<std::pair<QString, QString>> blocks; // (type, text or url)
    };
    // A draft is type, text, address. In the picture case four drafts leave two blocks: the
    // picture with no address and the paragraph of blanks are dropped. The trimming case loses the
    // spaces around "a" as well as the blank lines.
    const Case cases[] = {
        {"two paragraphs", {{"p", "a\n\nb", {}}}, {{"p", "a"}, {"p", "b"}}},
        {"one line break stays", {{"p", "a\nb", {}}}, {{"p", "a\nb"}}},
        {"blank ends trimmed", {{"p", "\n\n  a  \n\n\n", {}}}, {{"p", "a"}}},
        {"windows breaks", {{"p", "a\r\n\r\nb", {}}}, {{"p", "a"}, {"p", "b"}}},
        {"picture without address skipped",
         {{"p", "x", {}}, {"img", {}, {}}, {"img", {}, "https://h/p.jpg"}, {"p", "   ", {}}},
         {{"p", "x"}, {"img", "https://h/p.jpg"}}},
    };
    for (const Case& c : cases) {
        QList<std::pair<QString, QString>> got;
        for (const kesh::api::ArticleBlock& b : articleBlocksOf(c.drafts))
            got.append({b.type, b.type == QLatin1String("p") ? b.text : b.url});
        EXPECT_EQ(got, c.blocks) << c.name;
    }
}

// The outside of the editor: what it asked and what it was told.
struct EditorWorld {
    // Calls in the order they were made. Only create, makeCard, remove, confirm and upload write
    // here; picking, turning upright and the size check leave no trace, so an empty log does not
    // rule those out.
    QStringList log;
    QList<kesh::api::ArticleBlock> sentBlocks;
    QString sentTitle;
    bool confirmAnswer = false;
    bool makeCardFails = false;
    QStringList picked;
    // Keyed by bare file name. operator[] creates the entry on first use, so the upload call and
    // the test reach the same OneShot whichever comes first.
    QHash<QString, OneShot<QString>> uploads;
    std::optional<QString> tooBig;

    // The lambdas keep a pointer to this object, so it must stay in place and outlive every page
    // built from its calls. The answer fields are read when a call runs, which lets a test change
    // them after the page exists.
    ArticleCalls calls()
    {
        ArticleCalls c;
        c.create = [this](QString title, QList<kesh::api::ArticleBlock> blocks) -> QCoro::Task<kesh::api::ArticleCardInfo> {
            log.append(QStringLiteral("create"));
            sentTitle = title;
            sentBlocks = blocks;
            kesh::api::ArticleCardInfo info;
            info.id = QStringLiteral("art1");
            info.title = title;
            info.summary = QStringLiteral("sum");
            co_return info;
        };
        c.makeCard = [this](kesh::im::msg::ArticleCard card) -> QCoro::Task<openim::Message> {
            // Logged before the throw, so a failed attempt shows in the log too.
            log.append(QStringLiteral("card ") + card.id);
            if (makeCardFails)
                throw std::runtime_error("not connected");
            openim::Message m;
            m.clientMsgID = QStringLiteral("card-of-") + card.id;
            co_return m;
        };
        c.remove = [this](QString id) -> QCoro::Task<QJsonValue> {
            log.append(QStringLiteral("remove ") + id);
            co_return QJsonValue();
        };
        c.confirm = [this](QWidget*, QString title, kesh::ui::ConfirmOptions) -> QCoro::Task<bool> {
            log.append(QStringLiteral("confirm ") + title);
            co_return confirmAnswer;
        };
        c.pickImages = [this](QWidget*) -> QCoro::Task<QStringList> { co_return picked; };
        c.upright = [](QString path) -> QCoro::Task<QString> { co_return path; };
        c.checkSize = [this](QString, qint64) { return tooBig; };
        c.upload = [this](QString path) -> QCoro::Task<QString> {
            log.append(QStringLiteral("upload ") + QFileInfo(path).fileName());
            // There is no suspension between the log entry and wait(), so a test that has seen the
            // entry can settle the upload knowing that it is being waited for. Nothing captured is
            // used after the await.
            auto waiting = uploads[QFileInfo(path).fileName()].wait();
            co_return co_await std::move(waiting);
        };
        return c;
    }
};

// Holds one shown page wired to world. world is declared before page, so it is destroyed after it,
// as the page's calls point into it.
class ArticleEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<ArticleEditorPage>(world.calls());
        // Appends one entry for each report, so the size of results tells how often the page has
        // closed.
        page->setDone([this](std::optional<openim::Message> m) { results.append(m); });
        page->resize(480, 700);
        page->show();
    }
    void TearDown() override
    {
        // Ends uploads still being waited for while the page exists, so that no coroutine is left
        // hanging on it. The loop also reaches entries that a test has already settled, so fail()
        // must tolerate those.
        for (auto& u : world.uploads)
            u.fail(std::make_exception_ptr(std::runtime_error("over")));
        page.reset();
        QCoreApplication::sendPostedEvents();
    }
    // Writes a real 40 by 30 image into the temporary directory and returns its path. The suffix
    // of name picks the format, and name is also the key under which world.uploads holds the
    // upload.
    QString picture(const QString& name)
    {
        const QString path = dir.filePath(name);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(path);
        return path;
    }
    EditorWorld world;
    std::unique_ptr<ArticleEditorPage> page;
    QList<std::optional<openim::Message>> results;
    QTemporaryDir dir;
};

TEST_F(ArticleEditorTest, SendNeedsATitleAndContent)
{
    EXPECT_FALSE(page->dirty());
    EXPECT_FALSE(page->sendButton()->isEnabled());
    QTest::keyClicks(page->titleInput(), QStringLiteral("   "));
    EXPECT_FALSE(page->sendButton()->isEnabled()); // blanks only
    page->titleInput()->setText(QStringLiteral("Title"));
    EXPECT_FALSE(page->sendButton()->isEnabled()); // only an empty paragraph
    page->paragraphInputs().first()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(page->sendButton()->isEnabled());
    QTest::keyClicks(page->paragraphInputs().first(), QStringLiteral("x"));
    EXPECT_TRUE(page->sendButton()->isEnabled());
    // Three characters from " \n " plus the typed x make 4: blanks and line breaks count, the five
    // letters of the title do not.
    EXPECT_EQ(page->textCount(), 4);
    EXPECT_EQ(page->counter()->text(), QStringLiteral("4 / 20000"));
    EXPECT_FALSE(page->counter()->property("over").toBool());

    // Over the counter's limit: drawn as such, still sendable.
    page->paragraphInputs().first()->setPlainText(QString(20001, QLatin1Char('a')));
    EXPECT_TRUE(page->counter()->property("over").toBool());
    EXPECT_TRUE(page->sendButton()->isEnabled());
}

TEST_F(ArticleEditorTest, ClosingAsksOnlyWhenSomethingWasWritten)
{
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results.first().has_value());
    EXPECT_TRUE(world.log.isEmpty());

    // Shares world with the first page, so the single log entry expected below also proves that
    // closing the untouched page asked nothing. Its own callback keeps its closing out of results.
    ArticleEditorPage second(world.calls());
    second.show();
    int closes = 0;
    second.setDone([&closes](std::optional<openim::Message>) { ++closes; });
    second.paragraphInputs().first()->setPlainText(QStringLiteral("a"));
    QTest::mouseClick(second.closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !world.log.isEmpty(); }, 5000));
    // Gives the page a chance to act on the "no" before the check that it has not closed.
    QCoreApplication::processEvents();
    EXPECT_EQ(world.log, QStringList{QStringLiteral("confirm ") + t(QStringLiteral("articleEditor.discardAsk"))});
    EXPECT_EQ(closes, 0);
    world.confirmAnswer = true;
    QTest::mouseClick(second.closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&closes] { return closes == 1; }, 5000));
}

TEST_F(ArticleEditorTest, SendStoresTheArticleAndClosesWithItsCard)
{
    page->titleInput()->setText(QStringLiteral("  Trip "));
    page->paragraphInputs().first()->setPlainText(QStringLiteral("day one\n\nday two"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !results.isEmpty(); }, 5000));
    // The title arrives trimmed, and the one input with a blank line in it arrives as two
    // paragraph blocks.
    EXPECT_EQ(world.sentTitle, QStringLiteral("Trip"));
    ASSERT_EQ(world.sentBlocks.size(), 2);
    EXPECT_EQ(world.sentBlocks[1].text, QStringLiteral("day two"));
    // The card is made from the id that create returned, hence this order. That same id runs on
    // into the message: art1 becomes card-of-art1.
    EXPECT_EQ(world.log, (QStringList{QStringLiteral("create"), QStringLiteral("card art1")}));
    ASSERT_TRUE(results.first().has_value());
    EXPECT_EQ(results.first()->clientMsgID.value_or(QString()), QStringLiteral("card-of-art1"));
}

TEST_F(ArticleEditorTest, AnArticleWithoutACardIsDeletedAgain)
{
    world.makeCardFails = true;
    page->titleInput()->setText(QStringLiteral("Trip"));
    page->paragraphInputs().first()->setPlainText(QStringLiteral("text"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    // The third entry is the removal. It is logged before that call returns, so the end of sending
    // has to be awaited separately below.
    ASSERT_TRUE(QTest::qWaitFor([this] { return world.log.size() >= 3; }, 5000));
    EXPECT_EQ(world.log, (QStringList{QStringLiteral("create"), QStringLiteral("card art1"), QStringLiteral("remove art1")}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page->sending(); }, 5000));
    EXPECT_TRUE(results.isEmpty());
    // Everything typed is still there and can be sent again.
    EXPECT_EQ(page->paragraphInputs().first()->toPlainText(), QStringLiteral("text"));
    EXPECT_TRUE(page->sendButton()->isEnabled());
    ASSERT_NE(kesh::ui::currentToast(), nullptr);
    // The toast carries the text of the exception thrown by makeCard.
    EXPECT_EQ(kesh::ui::currentToast()->text(), QStringLiteral("not connected"));
}

TEST_F(ArticleEditorTest, PicturesUploadOneAfterTheOther)
{
    world.picked = {picture(QStringLiteral("a.png")), picture(QStringLiteral("b.png"))};
    page->titleInput()->setText(QStringLiteral("Pics"));
    QTest::mouseClick(page->insertButton(), Qt::LeftButton);
    // Only a.png is logged although two pictures were picked: b.png does not start until the first
    // upload is settled.
    ASSERT_TRUE(QTest::qWaitFor([this] { return world.log.size() == 1; }, 5000));
    EXPECT_EQ(world.log, QStringList{QStringLiteral("upload a.png")});
    // The ellipsis after img marks a picture still uploading. Inserting one also adds a paragraph
    // behind it, so there is a place to go on writing.
    EXPECT_EQ(page->blockKinds(), (QStringList{QStringLiteral("p"), QStringLiteral("img\u2026"), QStringLiteral("p")}));
    EXPECT_TRUE(page->dirty());
    EXPECT_FALSE(page->sendButton()->isEnabled()); // still uploading

    world.uploads[QStringLiteral("a.png")].complete(QStringLiteral("https://h/a.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return world.log.size() == 2; }, 5000));
    // Completing a.png drops its ellipsis and starts b.png, which brings its own block and
    // paragraph: three blocks become five.
    EXPECT_EQ(page->blockKinds(), (QStringList{QStringLiteral("p"), QStringLiteral("img"), QStringLiteral("p"),
                                               QStringLiteral("img\u2026"), QStringLiteral("p")}));
    world.uploads[QStringLiteral("b.png")].fail(std::make_exception_ptr(std::runtime_error("disk full")));
    // The failed picture goes; the paragraph added after it stays.
    ASSERT_TRUE(QTest::qWaitFor([this] { return page->blockKinds().size() == 4; }, 5000));
    EXPECT_EQ(page->blockKinds(),
              (QStringList{QStringLiteral("p"), QStringLiteral("img"), QStringLiteral("p"), QStringLiteral("p")}));
    ASSERT_NE(kesh::ui::currentToast(), nullptr);
    EXPECT_EQ(kesh::ui::currentToast()->text(),
              t(QStringLiteral("articleEditor.imageUploadFailed"), {{QStringLiteral("err"), QStringLiteral("disk full")}}));
    EXPECT_TRUE(page->sendButton()->isEnabled()); // a picture with its address is content

    // The picture's own remove button, then every other block: one empty paragraph is left.
    QList<QToolButton*> removers = page->findChildren<QToolButton*>(QStringLiteral("articleRemoveImage"));
    ASSERT_EQ(removers.size(), 1);
    QTest::mouseClick(removers.first(), Qt::LeftButton);
    EXPECT_EQ(page->blockKinds(), (QStringList{QStringLiteral("p"), QStringLiteral("p"), QStringLiteral("p")}));
    // Keys are collected before anything is removed, because each removal shifts the positions
    // that blockKey() takes, while a key stays with its block.
    QList<int> keys;
    for (int i = 0; i < 3; ++i)
        keys.append(page->blockKey(i));
    for (int key : keys)
        page->removeBlock(key);
    // Three blocks were removed, yet one is left: the editor does not go below a single empty
    // paragraph.
    ASSERT_EQ(page->paragraphInputs().size(), 1);
    EXPECT_TRUE(page->paragraphInputs().first()->toPlainText().isEmpty());
    EXPECT_EQ(page->blockKinds(), QStringList{QStringLiteral("p")});
}

TEST_F(ArticleEditorTest, ATooLargePictureIsRefusedWithTheSizeText)
{
    world.picked = {picture(QStringLiteral("big.png"))};
    world.tooBig = QStringLiteral("too big: 20 MB at most");
    QTest::mouseClick(page->insertButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return kesh::ui::currentToast() != nullptr; }, 5000));
    EXPECT_EQ(kesh::ui::currentToast()->text(), QStringLiteral("too big: 20 MB at most"));
    EXPECT_EQ(page->blockKinds(), QStringList{QStringLiteral("p")});
    // No upload entry: the size check refuses the picture before the upload starts, and no block
    // was left behind for it.
    EXPECT_TRUE(world.log.isEmpty());
}

} // namespace
