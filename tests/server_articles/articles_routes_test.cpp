/*
 * Talks to the article routes over plain HTTP and checks status codes and JSON bodies. Pictures
 * are uploaded first, because an article may only refer to addresses that the server's own media
 * store gave out. One test follows an article from creation to deletion, and the other sends
 * bodies and ids that must be refused.
 */
#include "tests/server_msgs/msgs_fixture.h"

#include <QDir>

namespace kesh::test {
namespace {

class ArticlesRoutesTest : public MsgsServerTest {
protected:
    // A picture uploaded by user to the server's media store: its address.
    QString uploadPicture(const QString& user)
    {
        // The content is 64 letters, not a real picture: these tests need only the address that
        // the upload answers with.
        const HttpAnswer a = http.request("POST", fixture.httpsBase() + "/im-api/object/upload", QByteArray(64, 'p'),
                                          {{"token", tokens.value(user).toUtf8()}, {"X-File-Name", "a.jpg"}});
        // A missing field gives an empty string here rather than an error, so a failed upload
        // shows only where the address is used.
        return a.json().value("data").toObject().value("url").toString();
    }
    static QJsonObject para(const QString& text) { return {{"type", "p"}, {"text", text}}; }
    static QJsonObject picture(const QString& url) { return {{"type", "img"}, {"url", url}}; }
};

TEST_F(ArticlesRoutesTest, CreateReadAndAuthorOnlyDelete)
{
    const QString pic = uploadPicture("alice");
    ASSERT_TRUE(pic.startsWith("https://")) << pic.toStdString();
    // The title has blanks around it and the first block is blank, so the answer shows the
    // clean-up: "Trip" as title, the picture as cover, and a summary from the first paragraph with
    // text, its line break now a space.
    const HttpAnswer made = biz("alice", "POST", "/articles",
                                {{"title", "  Trip  "},
                                 {"blocks", QJsonArray{para("   "), picture(pic), para("First day\nwe walked"), para("Second")}}});
    ASSERT_EQ(made.status, 200);
    const QJsonObject card = made.json();
    const QString id = card.value("id").toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(card.value("title").toString(), "Trip");
    EXPECT_EQ(card.value("summary").toString(), "First day we walked");
    EXPECT_EQ(card.value("cover").toString(), pic);

    // Anyone signed in reads it; blank paragraphs are gone.
    const HttpAnswer read = biz("bob", "GET", "/articles/" + id);
    ASSERT_EQ(read.status, 200);
    const QJsonObject a = read.json();
    EXPECT_EQ(a.value("author").toString(), "alice");
    EXPECT_EQ(a.value("blocks").toArray(), (QJsonArray{picture(pic), para("First day\nwe walked"), para("Second")}));
    EXPECT_TRUE(QDateTime::fromString(a.value("createdAt").toString(), Qt::ISODateWithMs).isValid());

    // Another user gets 403 and the article stays readable; a request without a user gets 401.
    // After the author's delete both reading and deleting again give 404.
    EXPECT_EQ(biz("bob", "DELETE", "/articles/" + id).status, 403);
    EXPECT_EQ(biz("bob", "GET", "/articles/" + id).status, 200);
    EXPECT_EQ(biz("", "DELETE", "/articles/" + id).status, 401);
    EXPECT_EQ(biz("alice", "DELETE", "/articles/" + id).status, 200);
    EXPECT_EQ(biz("bob", "GET", "/articles/" + id).status, 404);
    EXPECT_EQ(biz("alice", "DELETE", "/articles/" + id).status, 404);
}

TEST_F(ArticlesRoutesTest, BadInputIsRefused)
{
    const QString pic = uploadPicture("alice");
    // Still a well-formed address, since a is a hex digit, but one that no upload returned. This
    // relies on the address containing a run of 32 hex digits; without one it would stay the valid
    // picture.
    const QString missing = QString(pic).replace(QRegularExpression("[0-9a-f]{32}"), QString(32, 'a'));
    // Same path on a different host, so only the host can be the reason for the refusal.
    const QString foreign = QString(pic).replace(QUrl(pic).host(), "example.invalid");
    struct Case {
        const char* name;
        QJsonObject body;
        int status;
    };
    // Each body is wrong in one respect, so a 400 points to the rule that its name gives. In the
    // last case two texts of 30000 characters make 60000 together.
    const QList<Case> cases{
        {"no title", {{"blocks", QJsonArray{para("x")}}}, 400},
        {"blank title", {{"title", "   "}, {"blocks", QJsonArray{para("x")}}}, 400},
        {"title too long", {{"title", QString(61, 't')}, {"blocks", QJsonArray{para("x")}}}, 400},
        {"title not text", {{"title", 5}, {"blocks", QJsonArray{para("x")}}}, 400},
        {"blocks not a list", {{"title", "t"}, {"blocks", "p"}}, 400},
        {"nothing to read", {{"title", "t"}, {"blocks", QJsonArray{para(" \n ")}}}, 400},
        {"block not an object", {{"title", "t"}, {"blocks", QJsonArray{"p"}}}, 400},
        {"unknown type", {{"title", "t"}, {"blocks", QJsonArray{QJsonObject{{"type", "video"}, {"url", pic}}}}}, 400},
        {"text not text", {{"title", "t"}, {"blocks", QJsonArray{QJsonObject{{"type", "p"}, {"text", 3}}}}}, 400},
        {"picture never uploaded", {{"title", "t"}, {"blocks", QJsonArray{picture(missing)}}}, 400},
        {"picture of another host", {{"title", "t"}, {"blocks", QJsonArray{picture(foreign)}}}, 400},
        {"picture outside the media store",
         {{"title", "t"}, {"blocks", QJsonArray{picture(fixture.httpsBase() + "/im-api/object/../devserver.sqlite")}}}, 400},
        {"too long together", {{"title", "t"}, {"blocks", QJsonArray{para(QString(30000, 'a')), para(QString(30000, 'b'))}}}, 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(biz("alice", "POST", "/articles", c.body).status, c.status) << c.name;
    QJsonArray many;
    // 201 blocks of one letter are far less text than the case above, so here it is their number
    // that is refused.
    for (int i = 0; i < 201; ++i)
        many.append(para("x"));
    EXPECT_EQ(biz("alice", "POST", "/articles", {{"title", "t"}, {"blocks", many}}).status, 400);
    EXPECT_EQ(rawPost("alice", "/articles", "{not json").status, 400);
    // 614400 blanks are not valid JSON either, so 413 instead of 400 shows that the size is judged
    // before the body is parsed.
    EXPECT_EQ(rawPost("alice", "/articles", QByteArray(600 * 1024, ' ')).status, 413);
    EXPECT_EQ(biz("", "POST", "/articles", {{"title", "t"}, {"blocks", QJsonArray{para("x")}}}).status, 401);
    // %27 is an encoded quote, which can't be part of an id: 400. The next id has a valid form but
    // belongs to no article: 404.
    EXPECT_EQ(biz("alice", "GET", "/articles/a%27b").status, 400);
    EXPECT_EQ(biz("alice", "GET", "/articles/" + QString(32, 'f')).status, 404);
}

} // namespace
} // namespace kesh::test
