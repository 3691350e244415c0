/*
 * Tests desktop notifications and the dock badge over a private D-Bus session bus. Requests go
 * from the engine side through DesktopBridge and FreedesktopNotifications to
 * TestNotificationService, which records them; clicks come back as ActionInvoked signals and end
 * as calls that the tests read from fromHost. Bus traffic arrives through the event loop, so tests
 * wait with qWaitFor or waitForHostCalls before they check what it caused.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

#include "bridge_fixture.h"
#include "dbus_fixture.h"
#include "freedesktop_notifications.h"
#include "launcher_dock.h"
#include "main_window.h"

using namespace kesh::host;
using namespace kesh::host::test;
using kesh::rt::Value;
using kesh::rt::ValueMap;

// A small org.freedesktop.Notifications service that shows notifications in a map.
class TestNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString appName, summary, body;
        QStringList actions;
    };
    QMap<uint, Shown> shown;
    QList<uint> replacesIds; // the replaces_id of every Notify
    QList<uint> closed;
    uint nextId = 1;

public slots:
    // The parameter types make up the D-Bus signature, so the unused icon, hints and timeout have
    // to stay in their places.
    uint Notify(const QString& appName, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        replacesIds.append(replacesId);
        // An id is reused only while its notification is on show: replacing 1 gives 1 again, but
        // once 1 is closed the caller gets a new id. Ids start at 1 because a replaces_id of 0
        // means a new notification.
        const uint id = replacesId != 0 && shown.contains(replacesId) ? replacesId : nextId++;
        shown.insert(id, {appName, summary, body, actions});
        return id;
    }
    void CloseNotification(uint id)
    {
        closed.append(id);
        // Closing an unknown id is recorded but sends no signal. In the notification
        // specification, reason 3 means closed by a CloseNotification call.
        if (shown.remove(id))
            emit NotificationClosed(id, 3);
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")}; }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

namespace {

struct DBusNotifications : ChannelFixture {
    // Being declared first, the bus is destroyed last, so the daemon still runs while the members
    // below go away.
    PrivateBus bus;
    TestNotificationService service;
    std::unique_ptr<FreedesktopNotifications> notifications;
    std::unique_ptr<DesktopBridge> bridge;
    // A placeholder until SetUp assigns the real connection, since QDBusConnection has no default
    // constructor.
    QDBusConnection serviceBus{QString()};

    void SetUp() override
    {
        QString why;
        if (!bus.start(&why))
            FAIL() << why.toStdString();
        // The service has its name and object on the bus before the client is created. The two use
        // separate connections, so their messages travel through the daemon as between two
        // programs.
        serviceBus = connect(QStringLiteral("service"));
        ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        notifications = std::make_unique<FreedesktopNotifications>(connect(QStringLiteral("client")), QStringLiteral("Kesh"));
        bridge = std::make_unique<DesktopBridge>(engine.hostMessenger(),
                                                 DesktopBridge::Services{notifications.get(), nullptr, nullptr, nullptr});
    }

    void TearDown() override
    {
        // The bridge was given a raw pointer to the notifications, so it has to go first.
        bridge.reset();
        notifications.reset();
    }

    QDBusConnection connect(const QString& name) { return bus.connect(name); }

    // Returns 0 when no shown notification has this summary; Notify starts at 1, so 0 cannot be
    // mistaken for a real id.
    uint idOf(const QString& summary) const
    {
        for (auto it = service.shown.cbegin(); it != service.shown.cend(); ++it) {
            if (it->summary == summary)
                return it.key();
        }
        return 0;
    }

    void notify(const char* id, const char* title, const char* body)
    {
        call(QStringLiteral("notify"), ValueMap{{"id", id}, {"title", title}, {"body", body}});
    }

    // The service emits a signal as if the user clicked.
    void click(QDBusConnection from, uint id, const QString& action = QStringLiteral("default"))
    {
        // The signal is built by hand so that a test can choose the connection, and with it the
        // sender the client sees.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        ASSERT_TRUE(from.send(signal));
    }

    // A round trip to the bus: what this connection sent before has been routed.
    static void flush(QDBusConnection from)
    {
        const QDBusMessage reply = from.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
};

TEST_F(DBusNotifications, AuthorizationIsTheServiceAnswering)
{
    EXPECT_EQ(call(QStringLiteral("requestNotify")), Value(true));
    // With the name released there is no service left to answer, and the request must come back as
    // refused.
    serviceBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_EQ(call(QStringLiteral("requestNotify")), Value(false));
}

TEST_F(DBusNotifications, PostsAndReplacesById)
{
    notify("c1", "Ann", "see <b>this</b> & that");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.size() == 1; }, 5000));
    const uint id = idOf(QStringLiteral("Ann"));
    ASSERT_NE(id, 0u);
    const TestNotificationService::Shown& shown = service.shown[id];
    EXPECT_EQ(shown.appName, "Kesh");
    // The service reads markup: the text comes escaped.
    EXPECT_EQ(shown.body, "see &lt;b&gt;this&lt;/b&gt; &amp; that");
    EXPECT_TRUE(shown.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(service.replacesIds, QList<uint>{0});

    notify("c2", "Bob", "other");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.size() == 2; }, 5000));
    notify("c1", "Ann again", "newer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.replacesIds.size() == 3; }, 5000));
    // The third Notify carries the id the service gave to the first "c1", so the notification is
    // replaced and two stay on show.
    EXPECT_EQ(service.replacesIds[2], id);
    EXPECT_EQ(service.shown.size(), 2);
    EXPECT_EQ(service.shown[id].summary, "Ann again");

    // Two posts in a row with the same id still end as one notification.
    notify("c3", "first", "");
    notify("c3", "second", "");
    // Three calls came before and these two make five. The service's reply to "first" may still be
    // on its way when "second" is posted, so the id to replace may not be known yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.replacesIds.size() == 5; }, 5000));
    EXPECT_EQ(service.shown.size(), 3);
    EXPECT_NE(idOf(QStringLiteral("second")), 0u);
    EXPECT_EQ(notifications->deliveredIds(), QStringList({"c1", "c2", "c3"}));
}

TEST_F(DBusNotifications, RemovesOneOrAll)
{
    notify("call", "Incoming call", "");
    notify("c1", "Ann", "hi");
    notify("c2", "Bob", "yo");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications->deliveredIds().size() == 3; }, 5000));
    const uint callId = idOf(QStringLiteral("Incoming call"));

    // With an id the call removes that one notification; without an argument, as further down, it
    // removes those that are left.
    call(QStringLiteral("clearNotifications"), "call");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.closed.size() == 1; }, 5000));
    EXPECT_EQ(service.closed[0], callId);
    EXPECT_EQ(service.shown.size(), 2);

    call(QStringLiteral("clearNotifications"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.isEmpty(); }, 5000));
    EXPECT_TRUE(notifications->deliveredIds().isEmpty());

    // Gone from the service: the same id posts a new notification.
    notify("c1", "Ann", "back");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.size() == 1; }, 5000));
    // Zero shows that the client has forgotten the service's id for the removed "c1".
    EXPECT_EQ(service.replacesIds.last(), 0u);
}

TEST_F(DBusNotifications, AClickOpensTheChat)
{
    // The test does not show the window itself, so its being visible later is the work of the
    // click.
    MainWindow window;
    notify("conv_7", "Ann", "hi");
    call(QStringLiteral("notify"), ValueMap{{"title", "anonymous"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.size() == 2; }, 5000));

    click(serviceBus, idOf(QStringLiteral("Ann")));
    ASSERT_TRUE(waitForHostCalls(1));
    EXPECT_EQ(fromHost[0].method, "openChat");
    EXPECT_EQ(fromHost[0].arguments, Value("conv_7"));
    EXPECT_TRUE(window.isVisible());

    click(serviceBus, idOf(QStringLiteral("anonymous")));
    ASSERT_TRUE(waitForHostCalls(2));
    EXPECT_EQ(fromHost[1].arguments, Value(""));
}

TEST_F(DBusNotifications, ClicksThatAreNotOursAreIgnored)
{
    notify("conv_7", "Ann", "hi");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.size() == 1; }, 5000));
    const uint id = idOf(QStringLiteral("Ann"));

    click(serviceBus, id + 100); // another application's notification
    click(serviceBus, id, QStringLiteral("reply")); // an action we never offered
    // The impostor has a unique bus name of its own, so its signal differs from a real click only
    // in the sender.
    QDBusConnection impostor = connect(QStringLiteral("impostor"));
    click(impostor, id); // not from the notification service
    // Order is kept within one connection but not between two. After both round trips the three
    // unwanted signals are routed ahead of the real click, so one that was wrongly accepted would
    // come first in fromHost.
    flush(serviceBus);
    flush(impostor);
    click(serviceBus, id); // the real one, reaching us after all the others
    ASSERT_TRUE(waitForHostCalls(1));
    // Gives a call that is still queued the chance to arrive, so that the count below would
    // include it.
    QCoreApplication::processEvents();
    ASSERT_EQ(fromHost.size(), 1);
    EXPECT_EQ(fromHost[0].arguments, Value("conv_7"));
}

class UpdateSpy : public QObject {
    Q_OBJECT
public:
    QList<QPair<QString, QVariantMap>> updates;
public slots:
    // Takes the raw message because the properties map arrives as an undecoded D-Bus argument,
    // which qdbus_cast turns into a QVariantMap. Messages without exactly two arguments are
    // skipped.
    void onUpdate(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() == 2)
            updates.append({args[0].toString(), qdbus_cast<QVariantMap>(args[1])});
    }
};

TEST_F(DBusNotifications, BadgeGoesOutAsALauncherEntryUpdate)
{
    UpdateSpy spy;
    QDBusConnection listener = connect(QStringLiteral("dock"));
    // An empty service and path match any sender and any object, so the spy need not know which
    // path the dock uses.
    ASSERT_TRUE(listener.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &spy, SLOT(onUpdate(QDBusMessage))));
    LauncherDock dock(connect(QStringLiteral("app")), QStringLiteral("application://kesh.desktop"), [] { return nullptr; });
    flush(listener); // the match rule is in place before the dock speaks
    dock.setBadgeLabel(QStringLiteral("7"));
    dock.setBadgeLabel(QStringLiteral("99+"));
    dock.setBadgeLabel(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.updates.size() == 3; }, 5000));
    EXPECT_EQ(spy.updates[0].first, "application://kesh.desktop");
    EXPECT_EQ(spy.updates[0].second.value("count").toLongLong(), 7);
    EXPECT_EQ(spy.updates[0].second.value("count-visible").toBool(), true);
    // The count is sent as a number, so the label "99+" goes out as 100.
    EXPECT_EQ(spy.updates[1].second.value("count").toLongLong(), 100);
    // An empty label takes the badge away by making the count invisible.
    EXPECT_EQ(spy.updates[2].second.value("count-visible").toBool(), false);
    dock.requestAttention(true); // no window: nothing to do, nothing breaks
}

} // namespace

#include "notifications_test.moc"
