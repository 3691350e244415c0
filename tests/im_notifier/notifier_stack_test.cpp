// The notifier on the whole stack: a peer process sends through the
// development server and the IM core; its messages and revokes reach the
// notifier through the client API, and the notifications go through the
// desktop channel to the host, which shows them with a notification service on
// a private session bus; a click there opens the chat.
#include <QDBusConnection>
#include <QDBusMessage>

#include "desktop_bridge.h"
#include "freedesktop_notifications.h"
#include "kesh/runtime/engine.h"
#include "src/i18n/i18n.h"
#include "src/im/notifier/notifier.h"
#include "tests/fullstack/fullstack_fixture.h"
#include "tests/host/dbus_fixture.h"

namespace kesh::test {
namespace {

// A notification service that keeps what it shows.
class ShownNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary, body;
    };
    QMap<uint, Shown> shown;
    QList<uint> closed;
    uint nextId = 1;

public slots:
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        const uint id = replacesId != 0 && shown.contains(replacesId) ? replacesId : nextId++;
        shown.insert(id, {summary, body});
        return id;
    }
    void CloseNotification(uint id)
    {
        closed.append(id);
        if (shown.remove(id))
            emit NotificationClosed(id, 3);
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

// Alice's message listener feeding the notifier's streams.
struct StreamFeed : openim::OnAdvancedMsgListener {
    Broadcast<openim::Message> messages;
    Broadcast<openim::RevokedInfo> revokes;
    void onRecvNewMessage(const openim::Message& m) override { messages.publish(m); }
    void onNewRecvMessageRevoked(const openim::RevokedInfo& info) override { revokes.publish(info); }
};

class NotifierStack : public FullStackTest {
protected:
    void SetUp() override
    {
        FullStackTest::SetUp();
        QString why;
        ASSERT_TRUE(bus_.start(&why)) << why.toStdString();
        serviceBus_ = bus_.connect(QStringLiteral("service"));
        ASSERT_TRUE(serviceBus_.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(serviceBus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service_,
                                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        notifications_ =
            std::make_unique<host::FreedesktopNotifications>(bus_.connect(QStringLiteral("client")), "Kesh");
        desktop_ = std::make_unique<host::DesktopBridge>(
            rt::Engine::instance().hostMessenger(),
            host::DesktopBridge::Services{notifications_.get(), nullptr, nullptr, nullptr});

        im::Notifier::Deps deps;
        deps.newMessages = &feed_.messages;
        deps.revoked = &feed_.revokes;
        deps.userID = [this] { return alice; };
        deps.summaryOf = [](const openim::Message& m, const QString&) {
            return m.textElem ? m.textElem->content.value_or(QString()) : QString();
        };
        deps.isChannel = [](const std::optional<QString>&) { return false; };
        deps.inFront = [] { return false; };
        notifier_.init(std::move(deps));
        notifier_.setChime(false);
        notifier_.setOpener([this](const QString& id) { opened_ << id; });
    }

    void TearDown() override
    {
        desktop_.reset();
        notifications_.reset();
        FullStackTest::TearDown();
    }

    // Waits until the service shows exactly one notification, with this text.
    bool showsOnly(const QString& summary, const QString& body)
    {
        return waitFor([&] {
            return service_.shown.size() == 1 && service_.shown.first().summary == summary
                && service_.shown.first().body == body;
        }, 20000);
    }

    // What the service shows, for failure messages.
    std::string shown() const
    {
        QStringList lines;
        for (auto it = service_.shown.cbegin(); it != service_.shown.cend(); ++it)
            lines << QStringLiteral("%1: %2 / %3").arg(it.key()).arg(it->summary, it->body);
        return lines.join(QStringLiteral("; ")).toStdString();
    }

    host::test::PrivateBus bus_;
    ShownNotifications service_;
    QDBusConnection serviceBus_{QString()};
    std::unique_ptr<host::FreedesktopNotifications> notifications_;
    std::unique_ptr<host::DesktopBridge> desktop_;
    StreamFeed feed_;
    im::Notifier notifier_;
    QStringList opened_;
};

TEST_F(NotifierStack, PeerMessagesPostRevokesRewriteAndAClickOpensTheChat)
{
    signInAlice();
    ASSERT_NO_FATAL_FAILURE(await(messages().setAdvancedMsgListener(&feed_)));
    PeerClient& b = startPeer(bob);
    const QString cid = single(alice, bob);
    const QString name = bob.toUpper();

    const QString first = b.sendText(QStringLiteral("are you there?"), alice);
    ASSERT_TRUE(showsOnly(name, QStringLiteral("are you there?"))) << shown();
    const QString second = b.sendText(QStringLiteral("hello again"), alice);
    const QString two = t(QStringLiteral("app.im.notifier.titleCount"), {{"title", name}, {"count", 2}});
    // Still one notification for the chat, now counting two.
    ASSERT_TRUE(showsOnly(two, QStringLiteral("hello again"))) << shown();

    // A revoke rewrites it with the message that is left; the last one removes it.
    ASSERT_TRUE(b.call(QStringLiteral("revoke_message"), {cid, second}).ok());
    ASSERT_TRUE(showsOnly(name, QStringLiteral("are you there?"))) << shown();
    ASSERT_TRUE(b.call(QStringLiteral("revoke_message"), {cid, first}).ok());
    ASSERT_TRUE(waitFor([&] { return service_.shown.isEmpty(); }, 20000));
    EXPECT_EQ(service_.closed.size(), 1);

    // A click on the next one opens the chat.
    b.sendText(QStringLiteral("one more"), alice);
    ASSERT_TRUE(showsOnly(name, QStringLiteral("one more"))) << shown();
    QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
    click << service_.shown.firstKey() << QStringLiteral("default");
    ASSERT_TRUE(serviceBus_.send(click));
    ASSERT_TRUE(waitFor([&] { return !opened_.isEmpty(); }, 20000));
    EXPECT_EQ(opened_, QStringList{cid});
}

} // namespace
} // namespace kesh::test

#include "notifier_stack_test.moc"
