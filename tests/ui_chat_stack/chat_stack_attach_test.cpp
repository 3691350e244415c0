// The attach actions of alice's chat page with bob over the real IM stack:
// the live-share invitation from the location sheet, and the camera's video
// on a machine without a camera.
#include "tests/ui_chat_stack/chat_stack_fixture.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QPushButton>

#include "src/i18n/i18n.h"
#include "src/ui/chat/chat_send.h"
#include "src/ui/pick/location_sheet.h"
#include "src/ui/widgets/err_text.h"
#include "src/util/app_error.h"

namespace kesh::test {
namespace {

namespace ev = openim::events;
using ui::composer::AttachKind;

// The open modal of that object name.
template <typename T = QWidget>
T* openModal(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == name && top->isVisible())
            return qobject_cast<T*>(top);
    return nullptr;
}

TEST_F(ChatPageStack, ALiveShareLengthFromTheLocationSheetInvitesThePeer)
{
    installLiveShares();
    bobSends(1, QStringLiteral("where are you? "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    std::unique_ptr<ui::chat::ChatPage> page = openPage();
    ASSERT_TRUE(firstPageIn(*page));
    ASSERT_NE(page->wiring().send(), nullptr);
    bob->clearEvents();

    auto attaching = page->wiring().send()->attach(AttachKind::location);
    ui::pick::LocationSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = openModal<ui::pick::LocationSheet>("location-sheet")); }, 10000));
    // Bob is a person in a one-to-one chat: live sharing is offered.
    const int minutes = ui::pick::liveDurations().first();
    auto* length = sheet->findChild<QPushButton*>(QStringLiteral("live-duration-%1").arg(minutes));
    ASSERT_NE(length, nullptr);
    QTest::mouseClick(length, Qt::LeftButton);

    // Bob's side sees the pending invitation from alice, and its tip in the chat.
    const auto tip = bob->waitEvent(ev::RecvNewMessage, [](const QJsonValue& v) {
        return v.toObject().value("customElem").toObject().value("data").toString().contains("kesh.live");
    });
    ASSERT_TRUE(tip.has_value()) << "no invitation tip reached bob";
    const api::HttpResponse listed = bizAs(kStackBob, "GET", QStringLiteral("/live-shares"));
    ASSERT_EQ(listed.status, 200) << listed.body.toStdString();
    const QJsonArray shares = QJsonDocument::fromJson(listed.body).object().value("shares").toArray();
    ASSERT_EQ(shares.size(), 1) << listed.body.toStdString();
    EXPECT_EQ(shares[0].toObject().value("from").toString(), kStackAlice);
    EXPECT_EQ(shares[0].toObject().value("status").toString(), QStringLiteral("pending"));
    EXPECT_EQ(shares[0].toObject().value("minutes").toInt(), minutes);

    // Alice is told, and her live shares know the invitation.
    const QString sent = t(QStringLiteral("live.inviteSent"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastsShown().contains(sent); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveShares->shares().size() == 1; }, 10000));
    EXPECT_EQ(liveShares->shares()[0].id, shares[0].toObject().value("id").toString());
    // No place was sent.
    for (const openim::Message& m : page->state().messages)
        EXPECT_FALSE(m.locationElem.has_value()) << m.clientMsgID.value_or(QString()).toStdString();
}

TEST_F(ChatPageStack, TheCamerasVideoWithoutACameraSaysItCannotSend)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera; the test needs one without";
    bobSends(1, QStringLiteral("show me "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return record().has_value(); }, 30000));
    std::unique_ptr<ui::chat::ChatPage> page = openPage();
    ASSERT_TRUE(firstPageIn(*page));

    auto attaching = page->wiring().send()->attach(AttachKind::camera);
    QWidget* choice = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (choice = openModal("cameraChoice")); }, 10000));
    auto* video = choice->findChild<QPushButton*>(QStringLiteral("camera-video"));
    ASSERT_NE(video, nullptr);
    QTest::mouseClick(video, Qt::LeftButton);

    const QString says = t(QStringLiteral("app.chat.chatPage.cannotSend"),
                           {{QStringLiteral("err"), ui::errText(AppError(0, QStringLiteral("unavailable")))}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastsShown().contains(says); }, 10000)) << says.toStdString();
    EXPECT_EQ(openModal("cameraVideoRecorder"), nullptr);
    EXPECT_EQ(page->state().messages.size(), 1);
}

} // namespace
} // namespace kesh::test
