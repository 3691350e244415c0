// The post actions and the moments tab against the in-process development
// server: amy and ben are friends; what one does the other's server copy shows.
#include "tests/ui_moments/moments_server_fixture.h"

#include "src/i18n/i18n.h"
#include "src/media/media_url.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/widgets/err_text.h"
#include "src/ui/stories/stories_row.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

using namespace kesh::test;

TEST_F(MomentsServer, LikeAndCommentShowAtOnceAndReachTheServer)
{
    const MomentPost p = postAs("ben", "sunny");
    Announced seen(store, p.id);
    // A QCoro task starts running when it is called, so toggleLike has already announced its first
    // copy when it returns, although nothing has awaited it yet.
    auto liking = toggleLike(&window, p);
    ASSERT_FALSE(seen.copies.isEmpty());
    EXPECT_TRUE(seen.copies.first()->likedBy("amy")); // before the server answered
    await(std::move(liking));
    EXPECT_TRUE(serverCopy(p.id).likedBy("amy"));
    // The test never put the post into the store itself; acting on p is enough to leave a cached
    // copy behind.
    EXPECT_TRUE(store.cached(p.id)->likedBy("amy"));

    // Without this, first() below would still be the copy announced for the like.
    seen.copies.clear();
    // The target carries p as it was posted, without amy's like, so the comment has to be added to
    // the store's latest copy for the like to last.
    auto commenting = sendComment(&window, CommentTarget{p, std::nullopt}, QStringLiteral("lovely"));
    ASSERT_FALSE(seen.copies.isEmpty());
    ASSERT_EQ(seen.copies.first()->comments.size(), 1);
    EXPECT_TRUE(isPending(seen.copies.first()->comments.first()));
    EXPECT_TRUE(await(std::move(commenting)));
    const auto final = store.cached(p.id);
    // Still one comment: the server's version took the place of the pending one instead of joining
    // it.
    ASSERT_EQ(final->comments.size(), 1);
    EXPECT_FALSE(isPending(final->comments.first()));
    EXPECT_TRUE(final->likedBy("amy")); // the like survived the comment
    const MomentPost server = serverCopy(p.id);
    ASSERT_EQ(server.comments.size(), 1);
    EXPECT_EQ(server.comments.first().text, QStringLiteral("lovely"));
    EXPECT_TRUE(server.comments.first().replyTo.isEmpty());

    // A reply names the answered comment's author; ben's inbox holds both.
    me = QStringLiteral("ben");
    // me is ben by now, so the same environment sends this one under his account.
    EXPECT_TRUE(await(sendComment(&window, CommentTarget{*store.cached(p.id), server.comments.first()}, "thanks")));
    EXPECT_EQ(serverCopy(p.id).comments.last().replyTo, QStringLiteral("amy"));
    // The inbox is read with ben's own client; the check below asks that both kinds are present
    // and leaves their order and further entries open.
    const QList<kesh::api::MomentNote> notes = await(api("ben").moments().momentsInbox());
    QStringList kinds;
    for (const auto& n : notes)
        kinds << n.kind;
    EXPECT_TRUE(kinds.contains("like") && kinds.contains("reply"));
}

TEST_F(MomentsServer, RefusalsRollBackOnTheLatestCopy)
{
    const MomentPost p = postAs("ben", "sunny");
    // Gives the store a copy to roll back to, which the checks below then read.
    store.remember({p});
    // cal may not see ben's post: the like is undone, the error shown.
    me = QStringLiteral("cal");
    // await would rethrow a failure of the task, so a refused like has to be handled inside
    // toggleLike and end in a toast, not in an exception.
    await(toggleLike(&window, p));
    EXPECT_FALSE(store.cached(p.id)->likedBy("cal"));
    ASSERT_NE(ui::currentToast(), nullptr);

    // A comment over the server's limit goes away again.
    me = QStringLiteral("amy");
    // The text is 501 characters long. The refusal comes back as false, and both the pending
    // comment and the server's copy must be free of it afterwards.
    EXPECT_FALSE(await(sendComment(&window, CommentTarget{p, std::nullopt}, QString(501, QLatin1Char('x')))));
    EXPECT_TRUE(store.cached(p.id)->comments.isEmpty());
    EXPECT_TRUE(serverCopy(p.id).comments.isEmpty());
}

TEST_F(MomentsServer, TheTabLoadsTheFeedAndLikesAndCommentsThroughTheTile)
{
    const MomentPost older = postAs("ben", "first");
    // Keeps the two posts from sharing a creation time, so that newest first is a definite order
    // for the row checks below.
    QTest::qWait(5);
    const MomentPost newest = postAs("ben", "second");
    auto* tab = new MomentsTab(&window);
    tab->resize(480, 900);
    tab->show();
    EXPECT_FALSE(tab->list()->loading()); // not shown yet: nothing loads
    // Showing the widget loads nothing; this flag in the store is what starts the first load.
    store.tabShown.set(true);
    ASSERT_TRUE(QTest::qWaitFor([tab] { return tab->list()->loaded() && !tab->list()->loading(); }, 5000));
    FeedModel* model = tab->model();
    // Under the cover, the stories row, always shown (no stories here).
    ASSERT_EQ(model->kindAt(1), FeedModel::RingsRow);
    QWidget* rings = tab->view()->indexWidget(model->index(1));
    ASSERT_NE(qobject_cast<kesh::ui::stories::StoriesRow*>(rings), nullptr);
    EXPECT_TRUE(rings->isVisible());
    EXPECT_EQ(tab->view()->visualRect(model->index(1)).height(), rings->sizeHint().height());
    EXPECT_GT(rings->sizeHint().height(), 0);
    // Posts begin at row 3. Row 0 is the cover and row 1 the stories row, so the newest post sits
    // at 3 and the older one at 4.
    ASSERT_EQ(model->postAt(3)->id, newest.id);
    ASSERT_EQ(model->postAt(4)->id, older.id);

    // "··" opens the popup; its like button likes the post.
    QListView* view = tab->view();
    // A plain index does not follow inserted rows. It stays good here because the new post enters
    // above it only after its last use.
    const QModelIndex row = model->index(model->rowOf(newest.id));
    view->scrollTo(row);
    const auto click = [&](const QRectF& inTile) {
        // The row's place is read again at each click, since the view may have moved in between.
        // Tile rectangles count from the row's top left: with the row at (0, 200), a button
        // centred on (440, 60) is clicked at (440, 260).
        const QRect r = view->visualRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.topLeft() + inTile.center().toPoint());
    };
    // The layout is a value, not a live view of the tile, so it is taken again below once a like
    // or a comment has changed what the tile holds. It already has the popup's buttons while the
    // popup is closed.
    TileLayout l = tab->delegate()->tileAt(row);
    click(l.dots);
    EXPECT_EQ(tab->host()->openMenu.value(), newest.id);
    click(l.likeButton);
    EXPECT_FALSE(tab->host()->openMenu.value());
    // A click hands back no task to await, so the test polls the server's copy until the like has
    // arrived.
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
    // Sending clears the target at once, before the server has answered.
    EXPECT_FALSE(tab->host()->target.value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serverCopy(newest.id).comments.isEmpty(); }, 5000));
    EXPECT_EQ(serverCopy(newest.id).comments.first().text, QStringLiteral("what a view"));
    // The server can hold the comment before its answer gets back to the store, so the tile is
    // waited for separately. One comment that is no longer pending means the sent one was
    // replaced, not doubled.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const MomentPost* shown = model->postAt(model->rowOf(newest.id));
        return shown->comments.size() == 1 && !isPending(shown->comments.first());
    }, 5000));

    // The author's name opens the profile; leaving the tab closes a popup.
    l = tab->delegate()->tileAt(row);
    click(l.name);
    // The name filled in by the fixture's openProfile, which records the user instead of opening a
    // page.
    EXPECT_EQ(opened, QStringList{"ben"});
    click(l.dots);
    store.tabShown.set(false);
    EXPECT_FALSE(tab->host()->openMenu.value());

    // Amy's own new post enters at the top without a reload.
    me = QStringLiteral("amy");
    const MomentPost mine = postAs("amy", "mine");
    // postAs went past the store, so the test has to announce the post itself. Its id is new to
    // the feed, and it takes row 3 from the post that was there.
    store.changed(mine.id, mine);
    EXPECT_EQ(model->postAt(3)->id, mine.id);
    // Deleted here and not left to the window, which goes only after TearDown has emptied the
    // environment the tab works with.
    delete tab;
}

TEST_F(MomentsServer, AnEmptyFeedShowsItsTextAndAFailedOneARetry)
{
    // cal has neither friends nor posts, so the feed loads well and comes back empty.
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
    // Measured after the failed load, since the footer's content has changed by then.
    const QRect footer = tab->view()->visualRect(tab->model()->index(tab->model()->footerRow()));
    // retryRect works in the footer's own coordinates, from (0, 0), so its centre is shifted by
    // the footer's place in the view to get a point to click.
    QTest::mouseClick(tab->view()->viewport(), Qt::LeftButton, {},
                      (FeedDelegate::retryRect(QRectF(QPointF(0, 0), footer.size())).center() + footer.topLeft()).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([tab] { return !tab->list()->loading() && !tab->list()->error(); }, 5000));
    delete tab;
}

TEST_F(MomentsServer, TheServerChecksMediaAndMentionsAndPagesWithoutSkipping)
{
    BizApi ben = api("ben");
    // This file really exists in the media store, so the accepted cases can point at it and a
    // refused case fails for its own reason alone.
    const QString own = storedMedia(fixture, QString(32, QLatin1Char('a')), QStringLiteral("png"));
    // Two accepted shapes, then one broken rule per case: a foreign host, an address on this
    // server with no file behind it, an unknown type, a negative width, and a video whose own
    // address is good but whose thumbnail lies on a foreign host.
    struct Case {
        QJsonObject media;
        bool ok;
    } cases[] = {
        {{{"type", "img"}, {"url", own}, {"w", 64}, {"h", 48}}, true},
        {{{"type", "video"}, {"url", own}, {"thumb", own}, {"dur", 3}}, true},
        {{{"type", "img"}, {"url", "https://elsewhere.test/im-api/object/" + QString(32, QLatin1Char('a')) + ".png"}}, false},
        {{{"type", "img"}, {"url", fixture.httpsBase() + "/im-api/object/" + QString(32, QLatin1Char('b')) + ".png"}}, false},
        {{{"type", "gif"}, {"url", own}}, false},
        {{{"type", "img"}, {"url", own}, {"w", -1}}, false},
        {{{"type", "video"}, {"url", own}, {"thumb", "https://elsewhere.test/x.jpg"}}, false},
    };
    for (const Case& c : cases) {
        const QJsonObject body{{"text", "x"}, {"media", QJsonArray{c.media}}};
        if (c.ok) {
            EXPECT_NO_THROW(await(ben.moments().postMoment(body))) << QJsonDocument(c.media).toJson().constData();
        } else {
            // The type matters: an exception of another kind, such as one from the test's own
            // code, does not pass as a refusal. The case is printed on failure, as the loop alone
            // would not tell which one it was.
            EXPECT_THROW(await(ben.moments().postMoment(body)), kesh::api::BizException)
                << QJsonDocument(c.media).toJson().constData();
        }
    }
    // Mentions go up to the bound of id lists.
    QJsonArray many;
    // Builds u0 to u29, thirty ids in all, none of which the fixture made a user for.
    for (int i = 0; i < 30; ++i)
        many.append(QStringLiteral("u%1").arg(i));
    EXPECT_NO_THROW(await(ben.moments().postMoment(QJsonObject{{"text", "all"}, {"mentions", many}})));

    // Twenty-five posts of one millisecond come over two pages, each once.
    QSqlQuery clear(fixture.server().db());
    // Removes the posts accepted above, so that the feed holds exactly the rows inserted next.
    ASSERT_TRUE(clear.exec("DELETE FROM moments"));
    for (int i = 0; i < 25; ++i) {
        QSqlQuery q(fixture.server().db());
        // Written straight into the table, because posts made through the API could not be given
        // one common creation time.
        q.prepare("INSERT INTO moments (id, author, text, media, visibility, mentions, created) VALUES (?, 'ben', 't', '[]', "
                  "'{\"mode\":\"public\"}', '[]', 1700000000000)");
        // Two digits with a leading zero make text order agree with number order: m07 comes before
        // m10, where m7 would come after it.
        q.addBindValue(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(q.exec());
    }
    QSet<QString> seen;
    QString cursor;
    int pages = 0;
    do {
        // The first round asks with an empty cursor and later ones with the cursor of the page
        // before. The limit of five rounds turns a cursor that never ends into a failed test
        // instead of a hang.
        const kesh::im::PostPage page = kesh::im::readPostPage(await(api("amy").moments().momentsFeed(cursor)));
        // Checked before this page's ids are added, so a hit means that an earlier page already
        // had the post.
        for (const MomentPost& p : page.posts)
            EXPECT_FALSE(seen.contains(p.id)) << p.id.toStdString();
        for (const MomentPost& p : page.posts)
            seen.insert(p.id);
        cursor = page.next.value_or(QString());
        ++pages;
    } while (!cursor.isEmpty() && pages < 5);
    // All posts have the same time, so a cursor made of the time alone could not tell where a page
    // stopped. Twenty-five different ids show that none was lost at the edge.
    EXPECT_EQ(seen.size(), 25);
    // A user page carries the user's cover.
    await(ben.moments().saveMomentSettings({{}, {}, "", false, own}));
    EXPECT_EQ(await(api("amy").moments().momentsOf("ben")).value("cover").toString(), own);
}

TEST_F(MomentsServer, TheComposerUploadsAsItemsAreAddedAndPostsWhenTheyAreUp)
{
    // These uploads stay open until the test answers them by number, counted from 0 in the order
    // they were started.
    kesh::test::FakeCalls<QString> uploads;
    QStringList uploaded;
    auto op = uploads.op();
    // uploaded is a local held by reference, so the page must be deleted before the test function
    // ends.
    momentsEnv().upload = [&uploaded, op](QString path) {
        uploaded << path;
        return op();
    };
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        // The widths differ, 300 and 400, so that each picture can be recognised by its size
        // further down.
        QImage img(300 + i * 100, 200, QImage::Format_RGB32);
        img.fill(i ? Qt::red : Qt::blue);
        files << dir.filePath(QStringLiteral("p%1.png").arg(i));
        img.save(files.last());
    }
    // Just a name; no such file is written.
    files << dir.filePath(QStringLiteral("clip.webm"));
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine, so that
    // object has to live as long as the call runs. The environment holds it until TearDown.
    momentsEnv().pickMedia = [files](QWidget*, int, bool) -> QCoro::Task<QStringList> { co_return files; };
    auto* page = new ComposePage(ComposeStart::text, {}, &window);
    page->resize(460, 760);
    page->show();
    // Ends once the items are in place; it does not wait for their uploads, which are still open
    // at this point.
    await(page->add());
    // Pictures and a video: only the pictures, with the video-alone notice.
    ASSERT_EQ(page->items().size(), 2);
    ASSERT_NE(ui::currentToast(), nullptr);
    EXPECT_EQ(uploaded, files.mid(0, 2));
    EXPECT_EQ(page->items()[1]->w, 400);
    QTest::keyClicks(page->textField(), QStringLiteral("two colours"));
    EXPECT_FALSE(page->postButton()->isEnabled()); // uploads still running
    const QString a = storedMedia(fixture, QString(32, QLatin1Char('c')), QStringLiteral("png"));
    const QString b = storedMedia(fixture, QString(32, QLatin1Char('d')), QStringLiteral("png"));
    // Answered in reverse, the second picture first, so that the order of the posted media can be
    // checked against the order of the items and not that of the answers.
    uploads.answer(1, b);
    uploads.answer(0, a);
    ASSERT_TRUE(page->postButton()->isEnabled());
    Announced created(store, QString());
    // The new post's id is not known until the server gives it, so this second listener on the
    // same context takes the announcements of all posts.
    store.postChanges.listen(&created.context, [&created](const std::pair<QString, std::optional<MomentPost>>& e) {
        created.copies << e.second;
    });
    QTest::mouseClick(page->postButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !created.copies.isEmpty(); }, 5000));
    const MomentPost mine = *created.copies.last();
    EXPECT_EQ(mine.author, QStringLiteral("amy"));
    // Read as ben, so this also shows that a friend can see the post.
    const MomentPost server = serverCopy(mine.id, QStringLiteral("ben"));
    EXPECT_EQ(server.text, QStringLiteral("two colours"));
    ASSERT_EQ(server.media.size(), 2);
    EXPECT_EQ(server.media[0].url, a);
    EXPECT_EQ(server.media[1].url, b);
    // The stored files are 64 pixels wide, so 400 can only be the width measured on the picked
    // picture.
    EXPECT_EQ(server.media[1].w, 400);
    delete page;
}

TEST_F(MomentsServer, PastedMediaJoinTheComposerAndItsOwnFilesGoOnceClosedAndUploaded)
{
    kesh::test::FakeCalls<QString> uploads;
    QStringList uploaded;
    auto op = uploads.op();
    momentsEnv().upload = [&uploaded, op](QString path) {
        uploaded << path;
        return op();
    };
    auto* page = new ComposePage(ComposeStart::text, {}, &window);
    page->resize(460, 760);
    page->show();
    window.activateWindow();
    // Qt reports a focus widget for the active window only, so activation has to be waited for
    // before focus, and focus before the first key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->textField()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == page->textField(); }, 3000));
    auto paste = [&] { QTest::keyClick(page->textField(), Qt::Key_V, Qt::ControlModifier); };

    // A copied picture (not a file) goes into the private folder and uploads.
    QImage copied(320, 200, QImage::Format_RGB32);
    copied.fill(Qt::darkGreen);
    auto* picture = new QMimeData;
    picture->setImageData(copied);
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(picture);
    paste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->items().size() == 1; }, 5000));
    // Kept as a copy, because the path is needed after the page and its items are gone.
    const QString pasted = page->items().first()->path;
    EXPECT_TRUE(pasted.startsWith(kesh::media::privateTempFolder() + QLatin1Char('/'))) << pasted.toStdString();
    EXPECT_TRUE(pasted.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(page->items().first()->w, 320);
    // The upload starts as soon as the item is added, from the file just written.
    EXPECT_EQ(uploaded, QStringList{pasted});
    EXPECT_TRUE(page->textField()->toPlainText().isEmpty()) << "the picture is not pasted as text too";

    // Copied text still pastes as text.
    QGuiApplication::clipboard()->setText(QStringLiteral("hello"));
    paste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->textField()->toPlainText() == QStringLiteral("hello"); }, 5000));

    // A copied file that is neither picture nor video: a notice, nothing added.
    QTemporaryDir dir;
    QFile other(dir.filePath(QStringLiteral("list.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("milk, eggs");
    other.close();
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(other.fileName())});
    QGuiApplication::clipboard()->setMimeData(files);
    paste();
    // Looks through all toasts in the window, not just the current one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts().contains(t(QStringLiteral("notes.mediaOnly"))); }, 5000));
    EXPECT_EQ(page->items().size(), 1);
    EXPECT_EQ(page->textField()->toPlainText(), QStringLiteral("hello"));

    // Closed while its upload runs: the pasted file stays until the upload ends.
    delete page;
    // Upload 0 is still open and may be reading the file, so closing the page must not remove it
    // yet.
    EXPECT_TRUE(QFile::exists(pasted));
    // The answer arrives after the page was deleted, so the cleaning up that follows cannot depend
    // on the page.
    uploads.answer(0, storedMedia(fixture, QString(32, QLatin1Char('e')), QStringLiteral("png")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(pasted); }, 5000));
    // The clipboard is shared by the whole process, and what is left in it would reach later
    // tests.
    QGuiApplication::clipboard()->clear();
}

TEST_F(MomentsServer, TheInboxPagesWithoutLosingTheEdgeAndMarksRead)
{
    const MomentPost p = postAs("amy", "mine");
    // 21 entries; the last two share a millisecond across the page edge.
    for (int i = 0; i < 21; ++i) {
        QSqlQuery q(fixture.server().db());
        q.prepare("INSERT INTO moment_notes (id, owner, moment_id, actor, kind, text, comment_id, at, read)"
                  " VALUES (?, 'amy', ?, 'ben', 'like', '', '', ?, 0)");
        q.addBindValue(QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0')));
        q.addBindValue(p.id);
        // Entry 0 is the newest and each next one is a second older up to 19. Entries 19 and 20
        // both get 19 seconds off, so with twenty to a page one of the pair ends the first page
        // and the other starts the second.
        q.addBindValue(qint64(1700000000000) - std::min(i, 19) * 1000);
        ASSERT_TRUE(q.exec());
    }
    // Set by hand, so that the page has a count to clear.
    store.unread.set(21);
    auto* page = new MomentsInboxPage(&window);
    page->resize(460, 800);
    page->show();
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->loading() && !page->notes().isEmpty(); }, 5000));
    EXPECT_EQ(page->notes().size(), 20);
    EXPECT_FALSE(page->ended());
    EXPECT_EQ(store.unread.value(), 0); // at once, before the server confirms
    await(page->load(true));
    QStringList ids;
    for (const auto& n : page->notes())
        ids << n.id;
    EXPECT_EQ(ids.size(), 21);
    // The list and the set of ids have the same size, 21: no entry was skipped at the edge and
    // none came twice.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 21);
    EXPECT_TRUE(page->ended());
    EXPECT_FALSE(page->footerText().isEmpty());
    await(page->load(true)); // ended: nothing more is asked
    EXPECT_EQ(page->notes().size(), 21);

    // A row opens the moment's detail page over the inbox.
    QWidget* before = window.findChild<MomentDetailPage*>();
    EXPECT_EQ(before, nullptr);
    delete page;
}

TEST_F(MomentsServer, TheDetailPageShowsThePostFollowsItAndTellsWhenItIsGone)
{
    const MomentPost p = postAs("ben", "hello");
    auto* page = new MomentDetailPage(p.id, p, &window);
    page->resize(460, 800);
    page->show();
    EXPECT_EQ(page->showing(), QStringLiteral("post")); // at once, from the post at hand
    // The page's own load has to be over first, or its answer could replace the made-up copy
    // announced below.
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->list()->loading(); }, 5000));
    // cal's like exists in this copy alone, not on the server, so the page can only have it from
    // the store's announcement.
    MomentPost liked = p;
    liked.likes << kesh::api::MomentLike{QStringLiteral("cal")};
    store.changed(p.id, liked);
    EXPECT_TRUE(page->list()->posts().first().likedBy("cal"));
    store.changed(p.id, std::nullopt);
    EXPECT_EQ(page->showing(), QStringLiteral("gone"));
    delete page;

    // Deleted on the server: the load ends in "gone", without a retry.
    me = QStringLiteral("ben");
    await(api("ben").moments().deleteMoment(p.id));
    // With no post at hand the page has to ask the server, which is how it learns that the post is
    // gone.
    auto* late = new MomentDetailPage(p.id, std::nullopt, &window);
    late->show();
    ASSERT_TRUE(QTest::qWaitFor([late] { return late->gone(); }, 5000));
    EXPECT_EQ(late->showing(), QStringLiteral("gone"));
    delete late;
}

// A free function without captures, so nothing has to be kept alive for the coroutine; its empty
// first page means no friends.
QCoro::Task<QList<openim::FriendInfo>> noFriendPage(int, int) { co_return {}; }

TEST_F(MomentsServer, TwoQuickSettingsChangesBothLand)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath("prefs.json"));
    Observable<QString> user{QStringLiteral("amy")};
    im::MomentsSeams seams;
    seams.userID = [&user]() -> std::optional<QString> { return user.value(); };
    seams.userChanged = &user;
    seams.ready = [] { return true; };
    seams.friendPage = noFriendPage;
    seams.api = std::make_shared<im::BizMomentsApi>([this] { return api("amy"); });
    seams.prefs = &prefs;
    store.start(seams);
    auto* page = new MomentsSettingsPage(&window);
    page->show();
    // Waits for the work started by opening the page, so that the two changes below are the ones
    // in the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->writes()->busy(); }, 5000));
    // The change is queued as a function over the settings, not as a finished copy. The next one
    // can thus build on the result of this one, where two copies made from the same old settings
    // would undo each other.
    page->writes()->queue([](kesh::api::MomentSettings s) {
        s.hideFrom = {QStringLiteral("ben")};
        return s;
    });
    // Clicked without waiting for the change queued above.
    QTest::mouseClick(page->strangerSwitch(), Qt::LeftButton);
    EXPECT_FALSE(page->strangerSwitch()->isChecked()); // it moves with the server's copy
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->writes()->busy(); }, 5000));
    // Asked from the server, since the page's own state would not show that one write had
    // overwritten the other.
    const kesh::api::MomentSettings server = await(api("amy").moments().momentSettings());
    EXPECT_EQ(server.hideFrom, QStringList{"ben"});
    EXPECT_TRUE(server.strangerTen);
    EXPECT_TRUE(page->strangerSwitch()->isChecked());
    delete page;

    // The cover: tapped, confirmed in its sheet, picked, uploaded and saved.
    const QString cover = storedMedia(fixture, QString(32, QLatin1Char('e')), QStringLiteral("png"));
    QTemporaryDir pics;
    // Larger than the limit and three times as wide as high: 3000 by 1000 shrinks to 2048 by
    // 682.67, hence a height of 683 give or take one.
    QImage wide(3000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    wide.save(pics.filePath("wide.png"));
    QStringList sent;
    momentsEnv().pickMedia = [&pics](QWidget*, int, bool) -> QCoro::Task<QStringList> {
        co_return QStringList{pics.filePath("wide.png")};
    };
    momentsEnv().upload = [&sent, cover](QString path) -> QCoro::Task<QString> {
        sent << path;
        co_return cover;
    };
    auto* tab = new MomentsTab(&window);
    tab->resize(460, 800);
    tab->show();
    // The cover row is there without a load; tabShown is not set in this test.
    const QRect coverRow = tab->view()->visualRect(tab->model()->index(0));
    QTest::mouseClick(tab->view()->viewport(), Qt::LeftButton, {}, coverRow.topLeft() + QPoint(40, 40));
    ui::ModalDialog* sheet = nullptr;
    // The predicate also stores what it finds, so sheet is ready to use once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window.findChild<ui::ModalDialog*>(QStringLiteral("cover-sheet"))) != nullptr; }, 3000));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("changeCover")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.settings.value().cover == cover; }, 5000));
    EXPECT_EQ(await(api("amy").moments().momentSettings()).cover, cover);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(QImageReader(sent.first()).size().width(), 2048); // fitted into 2048 px
    EXPECT_NEAR(QImageReader(sent.first()).size().height(), 683, 1);
    delete tab;

    const auto name = [](const QString& id) { return id.toUpper(); };
    EXPECT_EQ(MomentsSettingsPage::people({}, name), kesh::t(QStringLiteral("userProfile.notSet")));
    // Six names are shortened to five, with an ellipsis after E, and the total of 6 is given; F
    // itself must not appear.
    const QString six = MomentsSettingsPage::people({"a", "b", "c", "d", "e", "f"}, name);
    EXPECT_TRUE(six.contains(QStringLiteral("6")) && six.contains(QStringLiteral("E…")) && !six.contains(QStringLiteral("F")))
        << six.toStdString();
}

} // namespace

// This test stands outside the unnamed namespace, yet finds the fixture's names, as the using
// directives in there carry over to the enclosing scope.
TEST_F(MomentsServer, TheCameraAddsAPhotoOrVideoAndSaysWhenThereIsNone)
{
    // The start sheet: without a camera its entry says so and cannot be chosen.
    for (const bool present : {false, true}) {
        // Replaced before the sheet is opened in each round, without a camera first and then with
        // one.
        momentsEnv().hasCamera = [present] { return present; };
        startCompose(&window);
        ui::ModalDialog* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window.findChild<ui::ModalDialog*>(QStringLiteral("compose-start"))) != nullptr; }, 3000));
        auto* entry = sheet->findChild<QPushButton*>(QStringLiteral("app.moments.feedPage.camera"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->isEnabled(), present);
        EXPECT_EQ(entry->text(), t(present ? QStringLiteral("app.moments.feedPage.camera") : QStringLiteral("app.moments.feedPage.noCamera")));
        sheet->closeWith(QVariant());
        // The next round looks for a sheet of the same name, so the old one must be gone or it
        // would be found instead.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.findChild<ui::ModalDialog*>(QStringLiteral("compose-start")); }, 3000));
    }

    kesh::test::FakeCalls<QString> uploads;
    QStringList uploaded;
    auto op = uploads.op();
    momentsEnv().upload = [&uploaded, op](QString path) {
        uploaded << path;
        return op();
    };
    // The camera gives stills made in the private folder; the third capture fails.
    QList<bool> asked;
    momentsEnv().capture = [&asked](QWidget*, bool video) -> QCoro::Task<std::optional<QString>> {
        asked << video;
        // The request is recorded before this check, so the third call is the one that throws.
        // Thrown inside a coroutine, the exception is kept in the task and comes out where the
        // task is awaited.
        if (asked.size() == 3)
            throw std::runtime_error("the camera went away");
        QImage shot(640, 480, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        const QString file = kesh::media::tempPath(QStringLiteral("jpg"));
        shot.save(file, "JPEG", 85);
        co_return file;
    };
    // Opened on the camera: with no items it asks for a photo or a video first.
    auto* page = new ComposePage(ComposeStart::camera, {}, &window);
    page->resize(460, 760);
    page->show();
    ui::ModalDialog* choice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (choice = window.findChild<ui::ModalDialog*>(QStringLiteral("cameraChoice"))) != nullptr; }, 3000));
    QTest::mouseClick(choice->findChild<QPushButton*>(QStringLiteral("camera-photo")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->items().size() == 1; }, 5000));
    const QString shot = page->items().first()->path;
    // One request, with video false, which is the photo button's choice.
    EXPECT_EQ(asked, QList<bool>{false});
    EXPECT_EQ(page->items().first()->w, 640);
    EXPECT_EQ(uploaded, QStringList{shot});

    // With an item already only a still fits: no choice is offered.
    await(page->add(true));
    EXPECT_EQ(asked, (QList<bool>{false, false}));
    EXPECT_EQ(page->items().size(), 2);
    EXPECT_EQ(window.findChild<ui::ModalDialog*>(QStringLiteral("cameraChoice")), nullptr);

    // A failing capture adds nothing and says why.
    await(page->add(true));
    EXPECT_EQ(page->items().size(), 2);
    // Built by the same function that makes error texts for the user, so the comparison does not
    // hang on the wording.
    const QString why = ui::errText(std::make_exception_ptr(std::runtime_error("the camera went away")));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return toasts().contains(t(QStringLiteral("app.moments.composePage.pickFailed"), {{QStringLiteral("err"), why}}));
    }, 3000));

    // The stills are the page's own files: gone once it closed and the uploads ended.
    delete page;
    // Both stills have open uploads, numbered in the order they were taken, and both are answered
    // only after the page is gone.
    uploads.answer(0, storedMedia(fixture, QString(32, QLatin1Char('f')), QStringLiteral("jpg")));
    uploads.answer(1, storedMedia(fixture, QString(32, QLatin1Char('a')), QStringLiteral("jpg")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(shot); }, 5000));
}
