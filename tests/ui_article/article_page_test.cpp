/*
 * Tests the article page with scripted calls in place of a server. The page gets its functions
 * from calls(): reading the article and looking up the author's name wait on two OneShot members,
 * and each request is written to log. A test therefore decides when each answer arrives and can
 * look at the page before, between and after them. Most steps follow one pattern: release an
 * answer, let the event loop run until the page shows the result, then compare texts, log or
 * navigator depth.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "src/i18n/i18n.h"
#include "src/media/cached_url_image.h"
#include "src/ui/article/article_page.h"
#include "src/ui/widgets/navigator.h"
#include "src/ui/widgets/toast.h"
#include "src/util/one_shot.h"

using kesh::OneShot;
using kesh::t;
using namespace kesh::ui::article;

namespace {

// Two paragraphs surround two pictures. The first picture has the host and port that SetUp puts in
// KESH_SERVER, the second has another host, so a page built from this article is expected to show
// one picture out of two.
kesh::api::Article sampleArticle(const QString& author, std::optional<QDateTime> createdAt)
{
    kesh::api::Article a;
    a.author = author;
    a.title = QStringLiteral("Trip");
    a.createdAt = createdAt;
    a.blocks = {{QStringLiteral("p"), QStringLiteral("day one"), {}},
                {QStringLiteral("img"), {}, QStringLiteral("https://127.0.0.1:8787/im-api/object/a.jpg")},
                {QStringLiteral("img"), {}, QStringLiteral("https://elsewhere.invalid/b.jpg")},
                {QStringLiteral("p"), QStringLiteral("day two"), {}}};
    return a;
}

class ArticlePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KESH_SERVER", "127.0.0.1:8787");
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // error is then stored in the returned task and appears when that is awaited, instead of
        // escaping from the call itself.
        kesh::media::CachedUrlImage::setFileSource([](QString) -> QCoro::Task<QString> {
            throw std::runtime_error("offline");
            co_return QString();
        });
    }
    void TearDown() override
    {
        // A get or authorName call may still be waiting when a test ends. Failing both answers
        // lets it finish here, while the fixture members still exist.
        article.fail(std::make_exception_ptr(std::runtime_error("over")));
        name.fail(std::make_exception_ptr(std::runtime_error("over")));
        QCoreApplication::sendPostedEvents();
        kesh::media::CachedUrlImage::setFileSource({});
    }
    // The lambdas reach the fixture through this, so a page must not call them after the fixture
    // is gone. The flags confirmAnswer and removeFails are read at the time of the call, which
    // lets a test change them between two clicks on the same page.
    ArticleCalls calls()
    {
        ArticleCalls c;
        c.get = [this](QString id) -> QCoro::Task<kesh::api::Article> {
            log.append(QStringLiteral("get ") + id);
            // The wait is taken from the OneShot that is in place when the call is made. Log and
            // member are both used before the coroutine suspends, so nothing is read through the
            // capture after it resumes.
            auto waiting = article.wait();
            co_return co_await std::move(waiting);
        };
        c.authorName = [this](QString user) -> QCoro::Task<QString> {
            log.append(QStringLiteral("name ") + user);
            auto waiting = name.wait();
            co_return co_await std::move(waiting);
        };
        c.selfID = [] { return QStringLiteral("me"); };
        c.confirm = [this](QWidget*, QString, kesh::ui::ConfirmOptions) -> QCoro::Task<bool> { co_return confirmAnswer; };
        c.remove = [this](QString id) -> QCoro::Task<QJsonValue> {
            // Logged before the failure is thrown, so a refused delete leaves an entry as well.
            log.append(QStringLiteral("remove ") + id);
            if (removeFails)
                throw std::runtime_error("server down");
            co_return QJsonValue();
        };
        c.openImage = [this](QWidget*, QString url) -> QCoro::Task<> {
            log.append(QStringLiteral("open ") + url);
            co_return;
        };
        return c;
    }
    // Serves one answer; a test that loads a second page has to put a fresh OneShot here first.
    OneShot<kesh::api::Article> article;
    OneShot<QString> name;
    QStringList log;
    bool confirmAnswer = true;
    bool removeFails = false;
};

TEST(ArticleBylineTest, AuthorAndDate)
{
    const QDateTime at = QDateTime(QDate(2026, 3, 9), QTime(12, 0));
    // The date part is built with the same translation key, here y=2026, m=3, d=9, so the check
    // does not depend on the active language.
    EXPECT_EQ(articleByline(QStringLiteral("Ann"), at),
              QStringLiteral("Ann \u00B7 ")
                  + t(QStringLiteral("im.timeline.fullDate"),
                      {{QStringLiteral("y"), 2026}, {QStringLiteral("m"), 3}, {QStringLiteral("d"), 9}}));
    EXPECT_EQ(articleByline(QString(), std::nullopt), t(QStringLiteral("articleView.defaultAuthor")));
    // An invalid QDateTime counts like a missing date: the name stands alone, without the
    // separator.
    EXPECT_EQ(articleByline(QStringLiteral("Ann"), QDateTime()), QStringLiteral("Ann"));
}

TEST_F(ArticlePageTest, LoadsThenNamesTheAuthor)
{
    ArticlePage page(QStringLiteral("x1"), calls());
    page.resize(480, 700);
    page.show();
    EXPECT_EQ(page.view(), ArticlePage::View::Loading);
    article.complete(sampleArticle(QStringLiteral("ann"), std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.view() == ArticlePage::View::Shown; }, 5000));
    // The name lookup has not been answered yet, so the second text is the default author and not
    // the raw id "ann".
    EXPECT_EQ(page.texts(), (QStringList{QStringLiteral("Trip"), t(QStringLiteral("articleView.defaultAuthor")),
                                         QStringLiteral("day one"), QStringLiteral("day two")}));
    // Only the picture of this server is shown; a tap opens it.
    ASSERT_EQ(page.pictureCount(), 1);
    EXPECT_FALSE(page.deleteButton()->isVisible()); // not the author
    name.complete(QStringLiteral("Ann"));
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.authorName() == QStringLiteral("Ann"); }, 5000));
    EXPECT_EQ(page.texts().at(1), QStringLiteral("Ann"));
    QWidget* picture = page.pictures().first();
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    // Comparing the whole log also proves that the article and the name were each asked for once,
    // in this order.
    EXPECT_EQ(log, (QStringList{QStringLiteral("get x1"), QStringLiteral("name ann"),
                                QStringLiteral("open https://127.0.0.1:8787/im-api/object/a.jpg")}));
}

TEST_F(ArticlePageTest, AFailedReadShowsTheErrorButALaterFailureDoesNot)
{
    ArticlePage failed(QStringLiteral("x1"), calls());
    failed.show();
    article.fail(std::make_exception_ptr(std::runtime_error("no such article")));
    ASSERT_TRUE(QTest::qWaitFor([&failed] { return failed.view() == ArticlePage::View::Failed; }, 5000));
    EXPECT_EQ(failed.errorText(), QStringLiteral("no such article"));

    // The first OneShot has already failed. The second page needs a new one, set before the page
    // is built, or its get would wait on the old answer.
    article = OneShot<kesh::api::Article>();
    ArticlePage shown(QStringLiteral("x2"), calls());
    shown.show();
    article.complete(sampleArticle(QStringLiteral("ann"), std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&shown] { return shown.view() == ArticlePage::View::Shown; }, 5000));
    name.fail(std::make_exception_ptr(std::runtime_error("lookup failed")));
    // No change of state is expected, so there is nothing to wait for. Running the loop gives the
    // failed lookup a chance to do harm before the view is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.view(), ArticlePage::View::Shown);
    EXPECT_TRUE(shown.errorText().isEmpty());
}

TEST_F(ArticlePageTest, TheAuthorDeletes)
{
    // The plain root widget counts as depth 1, so the pushed page makes it 2 and a completed
    // delete brings it back to 1.
    kesh::ui::Navigator nav(new QWidget);
    nav.resize(480, 700);
    nav.show();
    auto* page = new ArticlePage(QStringLiteral("x1"), calls());
    auto pushing = nav.push(page);
    // The author equals what selfID returns, which is what makes the delete button appear.
    article.complete(sampleArticle(QStringLiteral("me"), QDateTime::currentDateTime()));
    ASSERT_TRUE(QTest::qWaitFor([page] { return page->deleteButton()->isVisible(); }, 5000));

    // A refusal keeps the page and says why.
    removeFails = true;
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return kesh::ui::currentToast() != nullptr; }, 5000));
    EXPECT_EQ(kesh::ui::currentToast()->text(), QStringLiteral("server down"));
    EXPECT_EQ(nav.depth(), 2);

    // Declining the question sends nothing.
    confirmAnswer = false;
    // The load and the refused delete have left entries; without clearing them an empty log could
    // not show that declining sent nothing.
    log.clear();
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());

    confirmAnswer = true;
    removeFails = false;
    QTest::mouseClick(page->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&nav] { return nav.depth() == 1; }, 5000));
    // Nothing was logged since the clear, so the single entry belongs to this third click.
    EXPECT_EQ(log, QStringList{QStringLiteral("remove x1")});
    EXPECT_EQ(kesh::ui::currentToast()->text(), t(QStringLiteral("articleView.deleted")));
}

} // namespace
