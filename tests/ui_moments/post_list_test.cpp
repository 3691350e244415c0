// The list of posts: page reading, paging, the post-change stream and the
// refresh that supersedes a next page still in flight.
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "tests/social_stores/fake_calls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::im;
using kesh::api::MomentPost;

namespace {

// The list compares atMs values to tell newer posts from older ones, so small numbers such as 3
// and 2 are enough.
MomentPost post(const QString& id, qint64 atMs, const QString& author = QStringLiteral("ben"))
{
    MomentPost p;
    p.id = id;
    p.author = author;
    p.createdAt = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    return p;
}

// Leaving out next makes a last page, after which more() sends no further request.
PostPage pageOf(QList<MomentPost> posts, std::optional<QString> next = std::nullopt)
{
    return {std::move(next), std::move(posts)};
}

QStringList ids(const PostList& list)
{
    QStringList out;
    for (const MomentPost& p : list.posts())
        out << p.id;
    return out;
}

// Wrong types are skipped rather than reported. In the second case 3, "x" and null drop out
// between a and b, and an object in place of the posts array gives no posts. A next that is empty,
// null or a number reads as no cursor, so paging would end there.
TEST(ReadPostPage, ReadsPostsAndTheCursorByTheirTypes)
{
    struct Case {
        const char* json;
        QStringList ids;
        std::optional<QString> next;
    } cases[] = {
        {R"({"posts":[{"id":"a"},{"id":"b"}],"next":"17"})", {"a", "b"}, QStringLiteral("17")},
        {R"({"posts":[{"id":"a"},3,"x",null,{"id":"b"}]})", {"a", "b"}, std::nullopt},
        {R"({"posts":{"id":"a"},"next":""})", {}, std::nullopt},
        {R"({"next":12})", {}, std::nullopt},
        {R"({"posts":[],"next":null})", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const PostPage page = readPostPage(QJsonDocument::fromJson(c.json).object());
        QStringList got;
        for (const MomentPost& p : page.posts)
            got << p.id;
        EXPECT_EQ(got, c.ids) << c.json;
        EXPECT_EQ(page.next, c.next) << c.json;
    }
}

// Each request appends its cursor to cursors and then waits in pages until the test answers or
// fails it by index, counted from 0 in the order the requests were made. Lists are locals of the
// test body, so they are gone before these members are destroyed.
class PostListTest : public ::testing::Test {
protected:
    PostList::Fetch fetch()
    {
        return [this](std::optional<QString> cursor) -> QCoro::Task<PostPage> {
            cursors.append(cursor);
            // The named local keeps op alive in the coroutine frame until the await has finished.
            auto op = pages.op();
            co_return co_await op();
        };
    }

    Moments store;
    test::FakeCalls<PostPage> pages;
    QList<std::optional<QString>> cursors;
};

// The first page holds a and b with cursor c1. The second brings b again with c, and since b is
// already listed only c is added, giving a, b, c and cursor c2.
TEST_F(PostListTest, PagesThroughWithTheCursorAndDropsRepeatedPosts)
{
    PostList list(fetch(), {}, &store);
    list.refresh();
    EXPECT_TRUE(list.loading());
    pages.answer(0, pageOf({post("a", 3), post("b", 2)}, QStringLiteral("c1")));
    EXPECT_TRUE(list.loaded());
    EXPECT_FALSE(list.loading());
    EXPECT_EQ(ids(list), (QStringList{"a", "b"}));
    // Loaded posts also go into the shared store, not just into the list.
    ASSERT_TRUE(store.cached("a"));

    list.more();
    list.more(); // dropped: a load is in flight
    // The refresh and one more() make two requests.
    ASSERT_EQ(pages.count(), 2u);
    pages.answer(1, pageOf({post("b", 2), post("c", 1)}, QStringLiteral("c2")));
    EXPECT_EQ(ids(list), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(list.next(), QStringLiteral("c2"));
    // A refresh asks without a cursor, while more() sends the one from the page before.
    EXPECT_EQ(cursors, (QList<std::optional<QString>>{std::nullopt, QStringLiteral("c1")}));

    list.more();
    pages.answer(2, pageOf({}, std::nullopt));
    list.more(); // the last page was reached
    EXPECT_EQ(pages.count(), 3u);
}

// A failed first load still counts as loaded, with an error and no posts, so loaded() alone does
// not mean success.
TEST_F(PostListTest, AFailedLoadKeepsThePostsAndTellsTheError)
{
    PostList list(fetch(), {}, &store);
    list.refresh();
    pages.fail(0);
    EXPECT_TRUE(list.loaded());
    EXPECT_EQ(list.error(), QStringLiteral("offline"));
    EXPECT_TRUE(list.posts().isEmpty());

    list.refresh();
    pages.answer(1, pageOf({post("a", 3)}, QStringLiteral("c1")));
    // A load that succeeds clears the error of the one before.
    EXPECT_FALSE(list.error());
    list.more();
    pages.fail(2);
    EXPECT_EQ(ids(list), QStringList{"a"});
    // The cursor survives the failed more(), so the same page can be asked for again.
    EXPECT_EQ(list.next(), QStringLiteral("c1"));
    EXPECT_TRUE(list.error());

    list.refresh();
    pages.fail(3);
    EXPECT_EQ(ids(list), QStringList{"a"}); // posts stay on a failed refresh
}

// Requests are numbered 0 for the first refresh, 1 for more() and 2 for the second refresh.
// Answering 2 before 1 makes the superseded page arrive last, and its post and cursor must both be
// ignored.
TEST_F(PostListTest, ARefreshDropsANextPageStillInFlight)
{
    PostList list(fetch(), {}, &store);
    list.refresh();
    pages.answer(0, pageOf({post("a", 3)}, QStringLiteral("c1")));
    list.more();
    list.refresh();
    pages.answer(2, pageOf({post("n", 9)}, QStringLiteral("c9")));
    EXPECT_FALSE(list.loading());
    pages.answer(1, pageOf({post("old", 1)}, QStringLiteral("c2")));
    EXPECT_EQ(ids(list), QStringList{"n"});
    EXPECT_EQ(list.next(), QStringLiteral("c9"));
    EXPECT_FALSE(list.loading());
}

TEST_F(PostListTest, TheStreamReplacesRemovesAndLetsOnlyNewerOwnPostsIn)
{
    PostList list(fetch(), [](const MomentPost& p) { return p.author == QLatin1String("me"); }, &store);
    QSignalSpy changed(&list, &PostList::changed);
    // An empty list takes any accepted post.
    store.changed("m0", post("m0", 5, "me"));
    EXPECT_EQ(ids(list), QStringList{"m0"});
    struct Case {
        const char* id;
        qint64 at;
        const char* author;
        bool enters;
    } cases[] = {
        {"same", 5, "me", false},   // equal time stays out
        {"older", 4, "me", false},
        {"theirs", 9, "ben", false}, // the predicate refuses
        {"newer", 6, "me", true},
    };
    for (const Case& c : cases) {
        store.changed(c.id, post(c.id, c.at, c.author));
        // A refused post leaves m0 at the front, so comparing the first id shows whether the new
        // one entered. With m0 at 5, a time of 5 or 4 stays out and 6 goes in front.
        EXPECT_EQ(list.posts().first().id == QLatin1String(c.id), c.enters) << c.id;
    }
    EXPECT_EQ(ids(list), (QStringList{"newer", "m0"}));

    // The edited post has time 1, yet it keeps its place: a known id is replaced where it stands,
    // without the test for newer posts or the predicate's order mattering.
    MomentPost edited = post("m0", 1, "me");
    edited.text = QStringLiteral("edited");
    store.changed("m0", edited);
    EXPECT_EQ(ids(list), (QStringList{"newer", "m0"}));
    EXPECT_EQ(list.posts()[1].text, QStringLiteral("edited"));

    // Removing an id that is not listed must emit no change signal, whether it comes from the
    // stream or from remove().
    changed.clear();
    store.changed("unknown", std::nullopt);
    list.remove("unknown");
    EXPECT_EQ(changed.count(), 0);
    store.changed("newer", std::nullopt);
    EXPECT_EQ(ids(list), QStringList{"m0"});
    EXPECT_EQ(changed.count(), 1);
}

// seed() fills the list without a fetch. The streamed post is newer, 10 against 3, so only the
// empty predicate can keep it out.
TEST_F(PostListTest, ListsWithoutAPredicateTakeNoNewPosts)
{
    PostList list(fetch(), {}, &store);
    list.seed(pageOf({post("a", 3)}));
    EXPECT_TRUE(list.loaded());
    store.changed("b", post("b", 10));
    EXPECT_EQ(ids(list), QStringList{"a"});
}

} // namespace
