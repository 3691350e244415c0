/*
 * Runs a fresh in-process server for one test and points the shared moments environment at a
 * store, a window and an account owned by that test. SetUp makes users and tokens first, then the
 * friendship rows, then fills the environment; TearDown empties it while the members still exist.
 * The account is read from me at call time, so a test switches user by assigning it, and replaces
 * a token the same way in tokens. postAs and serverCopy talk to the server directly, past the
 * store, while Announced records what the store tells its listeners.
 */
#pragma once

// amy, ben and cal on the in-process development server, amy and ben
// friends; the moments screens use the store and the account in me.
#include "src/api/biz_api.h"
#include "src/api/biz_exception.h"
#include "src/i18n/i18n.h"
#include "src/api/moments/moments_client.h"
#include "src/im/moments/moments.h"
#include "src/im/moments/post_list.h"
#include "src/ui/moments/comment_bar.h"
#include "src/ui/moments/compose_page.h"
#include "src/ui/moments/detail_page.h"
#include "src/ui/moments/inbox_page.h"
#include "src/ui/moments/settings_page.h"
#include "src/platform/preferences.h"
#include "src/ui/moments/feed_delegate.h"
#include "src/ui/moments/feed_model.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/moments/moments_tab.h"
#include "src/ui/moments/post_actions.h"
#include "src/ui/widgets/comment_input_bar.h"
#include "src/ui/widgets/modal.h"
#include "src/ui/widgets/toast.h"
#include "tests/social_stores/fake_calls.h"
#include "tests/support/await.h"
#include "tests/support/dev_server_fixture.h"
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QPushButton>
#include <QListView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace kesh::test {

using namespace kesh;
using namespace kesh::ui::moments;
using kesh::api::BizApi;
using kesh::api::MomentPost;
using kesh::test::await;

class MomentsServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body.
        ASSERT_TRUE(fixture.ok());
        fixture.exportEnvironment();
        for (const char* id : {"amy", "ben", "cal"}) {
            fixture.server().createUser(id, QString::fromLatin1(id).toUpper());
            tokens[id] = fixture.server().issueToken(id, devserver::TokenKind::Im);
        }
        // Friendship is one row per direction, so both are needed; cal gets none and stays a
        // stranger to the other two.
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
    // The environment holds &store and lambdas over this, so it has to let go of them before the
    // members are destroyed.
    void TearDown() override { momentsEnv() = {}; }

    BizApi api(const QString& user)
    {
        // The token is copied into the client, so a later change in tokens reaches clients made
        // afterwards, not this one.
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

    // Starts the store for amy, ben her only friend (names and faces come from the
    // friend list).
    void startStore()
    {
        im::MomentsSeams seams;
        seams.userID = [this]() -> std::optional<QString> { return me; };
        seams.userChanged = &storeUser;
        seams.ready = [] { return true; };
        // Offset 0 yields ben and a later offset an empty page, so paging comes to an end.
        seams.friendPage = [](int offset, int) -> QCoro::Task<QList<openim::FriendInfo>> {
            openim::FriendInfo ben;
            ben.userID = QStringLiteral("ben");
            ben.nickname = QStringLiteral("Ben");
            co_return offset > 0 ? QList<openim::FriendInfo>() : QList<openim::FriendInfo>{ben};
        };
        seams.api = std::make_shared<im::BizMomentsApi>([this] { return api(me); });
        seams.prefs = &storePrefs;
        store.start(seams);
        await(store.loadFriends());
    }
    // The texts of the toasts shown in the window.
    QStringList toasts() const
    {
        QStringList out;
        for (ui::ToastBubble* b : window.findChildren<ui::ToastBubble*>())
            out << b->text();
        return out;
    }

    kesh::test::DevServerFixture fixture;
    QTemporaryDir storeDir;
    // Its path comes from storeDir, which must be declared above it.
    Preferences storePrefs{storeDir.filePath("prefs.json")};
    // Assigning me does not notify this one; it keeps saying amy unless a test sets it.
    Observable<QString> storeUser{QStringLiteral("amy")};
    QHash<QString, QString> tokens;
    QString me = QStringLiteral("amy");
    im::Moments store;
    // Declared after the store, so it is destroyed first, taking leftover child widgets with it
    // while the store still stands.
    QWidget window;
    QStringList opened;
};

// The store's announcements of one post, in order.
struct Announced {
    explicit Announced(im::Moments& store, QString id)
    {
        // A std::nullopt copy stands for a post that is gone, and is recorded too.
        store.postChanges.listen(&context, [this, id](const std::pair<QString, std::optional<MomentPost>>& e) {
            if (e.first == id)
                copies << e.second;
        });
    }
    QObject context;
    QList<std::optional<MomentPost>> copies;
};

// A file in the server's media store, as an upload leaves it, and its address.
inline QString storedMedia(kesh::test::DevServerFixture& fixture, const QString& hex, const QString& ext)
{
    QDir(fixture.dataDir()).mkpath(QStringLiteral("media"));
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    // The suffix chooses the image format; the server is told nothing, the file is simply there
    // under its name.
    img.save(QDir(fixture.dataDir()).filePath(QStringLiteral("media/") + hex + QLatin1Char('.') + ext));
    return fixture.httpsBase() + QStringLiteral("/im-api/object/") + hex + QLatin1Char('.') + ext;
}

} // namespace kesh::test
