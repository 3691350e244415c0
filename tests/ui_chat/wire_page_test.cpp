// The chat page's wiring over test doubles: the composer holds the draft and
// sends through the page, and a tapped picture opens the chat's media in the
// gallery, which pages older media in from older history.
#include <QApplication>
#include <QImage>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include "src/ui/chat/chat_layout.h"
#include "src/ui/chat/chat_page_wiring.h"
#include "src/ui/chat/chat_timeline.h"
#include "src/ui/composer/composer.h"
#include "src/ui/composer/composer_keys.h"
#include "src/ui/viewer/media_gallery.h"
#include "src/ui/message/message_delegate.h"
#include "src/ui/message/timeline_view.h"
#include "src/ui/widgets/split.h"
#include "tests/ui_chat/chat_fixture.h"

namespace kesh::ui::chat::testing {
namespace {

openim::Message picture(const QString& id, qint64 atMs, const QString& path)
{
    // Built on the fixture's text message so that id, sender and time are filled the same way;
    // without the reset below, the message would carry a text element beside its picture.
    openim::Message m = text(id, kMe, atMs);
    m.contentType = 102;
    m.textElem.reset();
    auto& p = m.pictureElem.emplace();
    p.sourcePath = path;
    return m;
}

// The gallery is looked for below the application's top-level windows, not through the page.
// findChild() tests descendants only, so a gallery that was itself a window would be missed. A
// null result means that none is open, which the test uses both as a check and as a wait
// condition.
viewer::MediaGallery* openGallery()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* g = w->findChild<viewer::MediaGallery*>())
            return g;
    return nullptr;
}

QStringList ids(const QList<message::MediaItem>& items)
{
    QStringList out;
    for (const message::MediaItem& m : items)
        out << m.id;
    return out;
}

TEST(ChatPageWiring, TheComposerHoldsTheDraftAndSendsThroughThePage)
{
    FakeChat chat;
    ChatDeps deps = chat.deps();
    QStringList made;
    QList<openim::Message> submitted;
    // The outer lambda records the text at once; the inner one captures nothing and takes the text
    // as a parameter, so the coroutine frame owns its copy. Captures would belong to a temporary
    // lambda object that is gone once the coroutine suspends and the statement ends.
    deps.createText = [&made](QString t) {
        made << t;
        return [](QString content) -> QCoro::Task<openim::Message> {
            openim::Message m = text(QStringLiteral("new"), kMe, at(5), 1);
            m.textElem->content = content;
            co_return m;
        }(t);
    };
    // Hands back a copy with a new status, as a finished send would, while the message as
    // submitted stays in the list for the wait below.
    deps.submit = [&submitted](openim::ConversationInfo, openim::Message m) {
        submitted << m;
        return [](openim::Message copy) -> QCoro::Task<std::optional<openim::Message>> {
            copy.status = 2;
            co_return copy;
        }(m);
    };
    ChatPage page(FakeChat::conversation(QStringLiteral("half a thought")), deps);
    page.show();
    composer::Composer* composer = page.wiring().composer();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(page.layoutView().bottomBar()->currentWidget(), composer);
    EXPECT_EQ(composer->text(), QStringLiteral("half a thought"));
    // Without an IM service only the text path is offered.
    EXPECT_EQ(page.wiring().send(), nullptr);

    // The restored draft is removed first, so that the keys typed next make up the whole text that
    // is compared below.
    composer->setText(QString());
    QTest::keyClicks(composer->field(), QStringLiteral("see you"));
    EXPECT_EQ(page.state().composerText, QStringLiteral("see you"));
    QTest::keyClick(composer->field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !submitted.isEmpty(); }, 5000));
    EXPECT_EQ(made, QStringList{QStringLiteral("see you")});
    EXPECT_TRUE(composer->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().timeline().indexOf(QStringLiteral("new")) >= 0; }, 5000));

    // A blank text sends nothing.
    QTest::keyClicks(composer->field(), QStringLiteral("   "));
    QTest::keyClick(composer->field(), Qt::Key_Return);
    QCoreApplication::processEvents();
    // The count of created messages is still the one from "see you", so the blank text was stopped
    // before createText was called, not merely before submit.
    EXPECT_EQ(made.size(), 1);
}

// A chat picked in the shell reaches the composer's typing keeper once.
TEST(ChatPageWiring, AChatPickedInTheShellReachesTheComposerOnce)
{
    FakeChat chat;
    ChatPage page(FakeChat::conversation(QString()), chat.deps());
    // Both counters outlive a single page, so the test compares with the value found here instead
    // of a fixed number. No event loop runs between set() and the check: the forwarding has to
    // happen during the call, and a second forwarding would give before + 2.
    const qint64 before = composer::chatPicked().value();
    ui::chatPicked().set(ui::chatPicked().value() + 1);
    EXPECT_EQ(composer::chatPicked().value(), before + 1);
}

TEST(ChatPageWiring, ATappedPictureOpensTheGalleryWhichLoadsOlderMediaFromHistory)
{
    // Declared before the page, so the directory and the picture file in it are deleted only after
    // the page is gone.
    QTemporaryDir dir;
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString file = dir.filePath("p.png");
    ASSERT_TRUE(image.save(file));

    FakeChat chat;
    // One picture beyond the first page, one inside it, texts between.
    chat.history << picture(QStringLiteral("p0"), at(0), file);
    // The history comes to kPageSize + 5 messages. The first page takes the newest kPageSize,
    // ending with p1, and leaves p0 and t1 to t4 for a later load.
    for (int i = 1; i <= ChatTimeline::kPageSize + 3; ++i)
        chat.history << text(QStringLiteral("t%1").arg(i), kBob, at(i));
    chat.history << picture(QStringLiteral("p1"), at(100), file);
    ChatPage page(FakeChat::conversation(), chat.deps());
    page.resize(480, 720);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().messages.size() == ChatTimeline::kPageSize; }, 5000));
    ASSERT_FALSE(page.state().atEnd);

    auto* delegate = qobject_cast<message::MessageDelegate*>(page.layoutView().list()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Emitting the delegate's signal replaces a real tap, so the test depends on neither painting
    // nor hit positions.
    emit delegate->mediaActivated(QStringLiteral("t3")); // no media: nothing opens
    QCoreApplication::processEvents();
    EXPECT_EQ(openGallery(), nullptr);

    emit delegate->mediaActivated(QStringLiteral("p1"));
    viewer::MediaGallery* gallery = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (gallery = openGallery()) != nullptr; }, 5000));
    EXPECT_EQ(ids(gallery->items()), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(gallery->currentId(), QStringLiteral("p1"));
    // The gallery starts with the media of the loaded messages only; as the page has not reached
    // the end of its history, the gallery must not claim to be at its start.
    EXPECT_FALSE(gallery->atStart());

    auto loading = gallery->loadMore();
    test::await(std::move(loading), 5000);
    EXPECT_EQ(ids(gallery->items()), (QStringList{QStringLiteral("p0"), QStringLiteral("p1")}));
    EXPECT_TRUE(gallery->atStart());
    // Loading older media went through the page's own history: its message list has grown by the
    // five messages that were left, not just by the picture.
    EXPECT_EQ(page.state().messages.size(), chat.history.size());
}

} // namespace
} // namespace kesh::ui::chat::testing
