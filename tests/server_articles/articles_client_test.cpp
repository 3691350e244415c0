// The business API client writes, reads and deletes articles on the
// development server.
#include "src/api/articles/articles_client.h"
#include "src/api/biz_exception.h"
#include "tests/server_msgs/msgs_fixture.h"
#include "tests/support/await.h"

namespace kesh::test {
namespace {

// Runs the real client against the test server, with one client for each signed-in user.
class ArticlesClientTest : public MsgsServerTest {
protected:
    void SetUp() override
    {
        MsgsServerTest::SetUp();
        fixture.exportEnvironment();
    }
    api::BizApi apiFor(const QString& user)
    {
        // Copied into the closure, which the client may call long after this function has
        // returned.
        const QString token = tokens.value(user);
        return api::BizApi([token] { return token; }, {});
    }
    // Turns a refusal into its status. 200 only means that no BizException was thrown; other
    // exceptions pass through and fail the test.
    static int statusOf(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const api::BizException& e) {
            return e.status();
        }
        return 200;
    }
};

TEST_F(ArticlesClientTest, WrittenReadAndDeletedByTheAuthorOnly)
{
    api::BizApi alice = apiFor("alice");
    api::BizApi bob = apiFor("bob");
    const QList<api::ArticleBlock> blocks{{QStringLiteral("p"), QStringLiteral("First line\nsecond line"), {}},
                                          {QStringLiteral("p"), QStringLiteral("Next paragraph"), {}}};
    const api::ArticleCardInfo card = await(alice.articles().createArticle(QStringLiteral("Notes"), blocks));
    ASSERT_FALSE(card.id.isEmpty());
    EXPECT_EQ(card.title, QStringLiteral("Notes"));
    // Taken from the first paragraph alone, with its line break turned into a space; the block
    // itself keeps the break, as the read below shows.
    EXPECT_EQ(card.summary, QStringLiteral("First line second line"));
    // The article has no picture to serve as a cover.
    EXPECT_TRUE(card.cover.isEmpty());

    const api::Article read = await(bob.articles().getArticle(card.id));
    EXPECT_EQ(read.author, QStringLiteral("alice"));
    EXPECT_EQ(read.title, QStringLiteral("Notes"));
    ASSERT_EQ(read.blocks.size(), 2);
    EXPECT_EQ(read.blocks[0].text, QStringLiteral("First line\nsecond line"));
    ASSERT_TRUE(read.createdAt.has_value());

    // The order matters: the refused delete goes first, the author's success then shows that the
    // article was still there, and the 404 shows that it is gone.
    EXPECT_EQ(statusOf([&] { await(bob.articles().deleteArticle(card.id)); }), 403);
    EXPECT_EQ(statusOf([&] { await(alice.articles().deleteArticle(card.id)); }), 200);
    EXPECT_EQ(statusOf([&] { await(bob.articles().getArticle(card.id)); }), 404);
    // A picture that was never uploaded here is refused.
    const QList<api::ArticleBlock> foreign{{QStringLiteral("img"), {}, QStringLiteral("https://example.invalid/p.jpg")}};
    EXPECT_EQ(statusOf([&] { await(alice.articles().createArticle(QStringLiteral("X"), foreign)); }), 400);
}

} // namespace
} // namespace kesh::test
