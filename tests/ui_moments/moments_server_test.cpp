// The post actions and the moments tab against the in-process development
// server: amy and ben are friends; what one does the other's server copy shows.
#include "src/api/biz_api.h"
#include "src/api/moments/moments_client.h"
#include "src/im/moments/moments.h"
#include "src/ui/moments/comment_bar.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/toast.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"

#include <QJsonArray>
#include <QListView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesh;
using namespace kesh::ui::moments;
using kesh::api::BizApi;
using kesh::api::MomentPost;
using kesh::test::await;

namespace {

class MomentsServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* id : {"amy", "ben", "cal"}) {
            fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
        }
        QSqlQuery friends(fixture.server().db());
        ASSERT_TRUE(friends.exec("INSERT INTO im_friends (owner_id, friend_id, create_time) VALUES"
                                 " ('amy', 'ben', 1), ('ben', 'amy', 1)"));
        MomentsEnv& env = momentsEnv();
        env.store = &store;
        env.biz = [this] { return api(me); };
        env.me = [this]() -> std::optional<QString> { return me; };
        env.openProfile = [this](QWidget*, QString user) { opened << user; };
        window.resize(480, 900);
        window.show();
    }
    void TearDown() override { momentsEnv() = {}; }

    BizApi api(const QString& user)
    {
        const QString token = tokens.value(user);
        return BizApi([token] { return token; }, [] { return QString(); });
    }
    MomentPost postAs(const QString& user, const QString& text)
    {
        return MomentPost::fromJson(await(api(user).moments().postMoment(QJsonObject{{"text", text}})));
    }
    MomentPost serverCopy(const QString& id, const QString& viewer = QStringLiteral("ben"))
    {
        return MomentPost::fromJson(await(api(viewer).moments().moment(id)));
    }

    kesh::test::DevServerFixture fixture;
    QHash<QString, QString> tokens;
    QString me = QStringLiteral("amy");
    im::Moments store;
    QWidget window;
    QStringList opened;
};

// The store's announcements of one post, in order.
struct Announced {
    explicit Announced(im::Moments& store, QString id)
    {
        store.postChanges.listen(&context, [this, id](const std::pair<QString, std::optional<MomentPost>>& e) {
            if (e.first == id)
                copies << e.second;
        });
    }
    QObject context;
    QList<std::optional<MomentPost>> copies;
};

TEST_F(MomentsServer, LikeAndCommentShowAtOnceAndReachTheServer)
{
    const MomentPost p = postAs("ben", "sunny");
    Announced seen(store, p.id);
    auto liking = toggleLike(&window, p);
    ASSERT_FALSE(seen.copies.isEmpty());
    EXPECT_TRUE(seen.copies.first()->likedBy("amy")); // before the server answered
    await(std::move(liking));
    EXPECT_TRUE(serverCopy(p.id).likedBy("amy"));
    EXPECT_TRUE(store.cached(p.id)->likedBy("amy"));

    seen.copies.clear();
    auto commenting = sendComment(&window, CommentTarget{p, std::nullopt}, QStringLiteral("lovely"));
    ASSERT_FALSE(seen.copies.isEmpty());
    ASSERT_EQ(seen.copies.first()->comments.size(), 1);
    EXPECT_TRUE(isPending(seen.copies.first()->comments.first()));
    EXPECT_TRUE(await(std::move(commenting)));
    const auto final = store.cached(p.id);
    ASSERT_EQ(final->comments.size(), 1);
    EXPECT_FALSE(isPending(final->comments.first()));
    EXPECT_TRUE(final->likedBy("amy")); // the like survived the comment
    const MomentPost server = serverCopy(p.id);
    ASSERT_EQ(server.comments.size(), 1);
    EXPECT_EQ(server.comments.first().text, QStringLiteral("lovely"));
    EXPECT_TRUE(server.comments.first().replyTo.isEmpty());

    // A reply names the answered comment's author; ben's inbox holds both.
    me = QStringLiteral("ben");
    EXPECT_TRUE(await(sendComment(&window, CommentTarget{*store.cached(p.id), server.comments.first()}, "thanks")));
    EXPECT_EQ(serverCopy(p.id).comments.last().replyTo, QStringLiteral("amy"));
    const QList<kesh::api::MomentNote> notes = await(api("ben").moments().momentsInbox());
    QStringList kinds;
    for (const auto& n : notes)
        kinds << n.kind;
    EXPECT_TRUE(kinds.contains("like") && kinds.contains("reply"));
}

TEST_F(MomentsServer, RefusalsRollBackOnTheLatestCopy)
{
    const MomentPost p = postAs("ben", "sunny");
    store.remember({p});
    // cal may not see ben's post: the like is undone, the error shown.
    me = QStringLiteral("cal");
    await(toggleLike(&window, p));
    EXPECT_FALSE(store.cached(p.id)->likedBy("cal"));
    ASSERT_NE(ui::currentToast(), nullptr);

    // A comment over the server's limit goes away again.
    me = QStringLiteral("amy");
    EXPECT_FALSE(await(sendComment(&window, CommentTarget{p, std::nullopt}, QString(501, QLatin1Char('x')))));
    EXPECT_TRUE(store.cached(p.id)->comments.isEmpty());
    EXPECT_TRUE(serverCopy(p.id).comments.isEmpty());
}

TEST_F(MomentsServer, TheTabLoadsTheFeedAndLikesAndCommentsThroughTheTile)
{
    const MomentPost older = postAs("ben", "first");
    QTest::qWait(5);
    const MomentPost newest = postAs("ben", "second");
    auto* tab = new MomentsTab(&window);
    tab->resize(480, 900);
    tab->show();
    EXPECT_FALSE(tab->list()->loading()); // not shown yet: nothing loads
    store.tabShown.set(true);
    ASSERT_TRUE(QTest::qWaitFor([tab] { return tab->list()->loaded() && !tab->list()->loading(); }, 5000));
    FeedModel* model = tab->model();
    ASSERT_EQ(model->postAt(2)->id, newest.id);
    ASSERT_EQ(model->postAt(3)->id, older.id);

    // "··" opens the popup; its like button likes the post.
    QListView* view = tab->view();
    const QModelIndex row = model->index(model->rowOf(newest.id));
    view->scrollTo(row);
    const auto click = [&](const QRectF& inTile) {
        const QRect r = view->visualRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.topLeft() + inTile.center().toPoint());
    };
    TileLayout l = tab->delegate()->tileAt(row);
    click(l.dots);
    EXPECT_EQ(tab->host()->openMenu.value(), newest.id);
    click(l.likeButton);
    EXPECT_FALSE(tab->host()->openMenu.value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverCopy(newest.id).likedBy("amy"); }, 5000));
    EXPECT_TRUE(model->postAt(model->rowOf(newest.id))->likedBy("amy"));

    // The popup's comment button opens the bar; Enter sends.
    l = tab->delegate()->tileAt(row);
    click(l.dots);
    click(l.commentButton);
    ASSERT_TRUE(tab->host()->target.value());
    ASSERT_TRUE(tab->commentBar()->isVisible());
    QPlainTextEdit* field = tab->commentBar()->input()->field();
    QTest::keyClicks(field, QStringLiteral("what a view"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(tab->host()->target.value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serverCopy(newest.id).comments.isEmpty(); }, 5000));
    EXPECT_EQ(serverCopy(newest.id).comments.first().text, QStringLiteral("what a view"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const MomentPost* shown = model->postAt(model->rowOf(newest.id));
        return shown->comments.size() == 1 && !isPending(shown->comments.first());
    }, 5000));

    // The author's name opens the profile; leaving the tab closes a popup.
    l = tab->delegate()->tileAt(row);
    click(l.name);
    EXPECT_EQ(opened, QStringList{"ben"});
    click(l.dots);
    store.tabShown.set(false);
    EXPECT_FALSE(tab->host()->openMenu.value());

    // Amy's own new post enters at the top without a reload.
    me = QStringLiteral("amy");
    const MomentPost mine = postAs("amy", "mine");
    store.changed(mine.id, mine);
    EXPECT_EQ(model->postAt(2)->id, mine.id);
    delete tab;
}

TEST_F(MomentsServer, AnEmptyFeedShowsItsTextAndAFailedOneARetry)
{
    me = QStringLiteral("cal");
    auto* tab = new MomentsTab(&window);
    tab->resize(480, 900);
    tab->show();
    store.tabShown.set(true);
    ASSERT_TRUE(QTest::qWaitFor([tab] { return tab->list()->loaded() && !tab->list()->loading(); }, 5000));
    EXPECT_TRUE(tab->list()->posts().isEmpty());
    EXPECT_FALSE(tab->list()->error());
    EXPECT_GT(tab->view()->visualRect(tab->model()->index(tab->model()->footerRow())).height(), 40);

    // The server goes away: the footer offers a retry, which loads again.
    tokens["cal"] = QStringLiteral("bad-token");
    tab->refresh();
    ASSERT_TRUE(QTest::qWaitFor([tab] { return !tab->list()->loading(); }, 5000));
    ASSERT_TRUE(tab->list()->error());
    tokens["cal"] = fixture.server().issueToken("cal", devserver::TokenKind::Im);
    const QRect footer = tab->view()->visualRect(tab->model()->index(tab->model()->footerRow()));
    QTest::mouseClick(tab->view()->viewport(), Qt::LeftButton, {},
                      (FeedDelegate::retryRect(QRectF(QPointF(0, 0), footer.size())).center() + footer.topLeft()).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([tab] { return !tab->list()->loading() && !tab->list()->error(); }, 5000));
    delete tab;
}

} // namespace
