#pragma once

// The square over the whole stack: the chat's full-stack fixture (alice signs
// in through the real sign-in page against the in-process server) with the
// square wired as the application wires it.
#include "tests/ui_chat/chat_fullstack_fixture.h"

#include "server/square/square_module.h"
#include "server/square/square_samples.h"
#include "server/stories/demo_stories.h"
#include "src/platform/preferences.h"
#include "src/square/feed_events.h"
#include "src/square/feed_music.h"
#include "src/ui/feed/note_detail_page.h"
#include "src/ui/feed/note_fall.h"
#include "src/ui/feed/square_search_page.h"
#include "src/ui/moments/moments_env.h"
#include "src/ui/square/square_tab.h"
#include "src/ui/square/videos_pane.h"
#include "src/ui/stories/story_viewer_page.h"
#include "src/ui/widgets/modal.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

namespace kesh::test {
namespace {

class SquareFullStack : public ChatFullStack {
protected:
    void TearDown() override
    {
        delete squareNav;
        kesh::square::FeedMusic::I().reset();
        ui::moments::momentsEnv() = {};
        ui::stories::storySideHook() = {};
        ChatFullStack::TearDown();
    }

    QStringList storedEvents()
    {
        QStringList out;
        for (const QJsonValue& v : devserver::square::feedEventsOf(server.server(), chatAlice)) {
            const QJsonObject e = v.toObject();
            out << e.value("t").toString() + ":" + e.value("p").toString() + ":" + e.value("page").toString();
        }
        return out;
    }

    void wireSquare()
    {
        // As the application wires them: the moments screens' environment and the square.
        ui::moments::MomentsEnv& env = ui::moments::momentsEnv();
        env.store = &moments;
        env.biz = [] { return im::Im::I().biz(); };
        env.me = [] { return im::Im::I().userID(); };
        ui::square::installSquarePages();
    }

    bool bobSeesAliceLike(const QString& noteID)
    {
        const QJsonObject note = QJsonDocument::fromJson(bizAs(chatBob, "GET", "/moments/" + noteID).body).object();
        const QJsonArray likes = note.value("likes").toArray();
        return likes.size() == 1 && likes.first().toObject().value("user").toString() == chatAlice;
    }

    // Bob posts a square note with one media item; gives its id.
    QString bobPosts(const QString& title, const QString& topic, const QJsonObject& media)
    {
        const api::HttpResponse posted = bizAs(chatBob, "POST", "/moments",
                                               {{"text", title + " #" + topic},
                                                {"title", title},
                                                {"topics", QJsonArray{topic}},
                                                {"media", QJsonArray{media}},
                                                {"visibility", QJsonObject{{"mode", "square"}}}});
        EXPECT_EQ(posted.status, 200) << posted.body.toStdString();
        return QJsonDocument::fromJson(posted.body).object().value("id").toString();
    }

    QJsonObject picture(int seed)
    {
        const QString url = devserver::stories::samplePicture(server.server(), QColor(40, 120, 200), QColor(240, 200, 60), seed);
        return {{"type", "img"}, {"url", url}, {"w", 720}, {"h", 960}};
    }

    ui::square::SquareTab* openSquare()
    {
        auto* tab = new ui::square::SquareTab;
        squareNav = new Navigator(tab);
        squareNav->resize(420, 800);
        squareNav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(squareNav));
        return tab;
    }

    // After a flush the server holds each kind of event for the note once.
    void expectStoredOnce(const QString& noteID, const QString& page, const QStringList& kinds)
    {
        await(kesh::square::FeedEvents::I().flush());
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedEvents().contains("view:" + noteID + ":" + page); }, 20000))
            << storedEvents().join(' ').toStdString();
        const QStringList events = storedEvents();
        for (const QString& kind : kinds)
            EXPECT_EQ(events.count(kind + ":" + noteID + ":" + page), 1) << kind.toStdString();
    }

    // Presses the ok button of the dialog that opens over the square.
    void confirmDialog()
    {
        ui::ModalDialog* dlg = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dlg = squareNav->window()->findChild<ui::ModalDialog*>();
            return dlg && dlg->isVisible();
        }, 5000));
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    }

    Navigator* squareNav = nullptr;
};

} // namespace
} // namespace kesh::test
