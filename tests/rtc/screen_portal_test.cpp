// Screen capture on Wayland through the desktop portal: the client's
// dialogue with a fake portal service on a private session bus, and the
// capture that reads the stream it hands.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "src/rtc/gst/capture.h"
#include "src/rtc/gst/gst_engine.h"
#include "src/rtc/gst/screen_portal.h"
#include "tests/host/dbus_fixture.h"
#include "tests/support/await.h"

struct PortalTestStream {
    uint node = 0;
    QVariantMap properties;
};
using PortalTestStreams = QList<PortalTestStream>;
Q_DECLARE_METATYPE(PortalTestStream)

QDBusArgument& operator<<(QDBusArgument& arg, const PortalTestStream& s)
{
    arg.beginStructure();
    arg << s.node << s.properties;
    arg.endStructure();
    return arg;
}

// The fields are read in the order operator<< wrote them. qDBusRegisterMetaType needs both
// operators.
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalTestStream& s)
{
    arg.beginStructure();
    arg >> s.node >> s.properties;
    arg.endStructure();
    return arg;
}

namespace kesh::rtc::gst {
namespace {

const QString kFakePortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Environment variables set for a test, put back after it.
class PortalTestEnv {
public:
    // A null value removes the variable, and a nullptr passed as the value becomes a null
    // QByteArray, so a test table can write nullptr for "not set". An empty but non-null value
    // would set the variable to blank.
    void set(const char* name, const QByteArray& value)
    {
        // Saved at the first set() of a name, not at later ones, so a test that sets it again in a
        // loop still gets the original back. nullopt records that the variable was not there.
        if (!saved_.contains(name))
            saved_.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~PortalTestEnv()
    {
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it)
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
    }

private:
    QHash<QByteArray, std::optional<QByteArray>> saved_;
};

// A portal session; records its closing.
class FakePortalSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    bool closed = false;
public slots:
    void Close() { closed = true; }
};

// The desktop portal's screen cast: each request answers on its path after
// the method returns, as the portal does; Start offers one monitor (node 42)
// or, when the user cancels, response 1.
class FakeScreenCast : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
public:
    explicit FakeScreenCast(QDBusConnection bus) : bus_(bus) {}

    QStringList calls;
    QVariantMap selected;  // SelectSources' options
    uint startResponse = 0;
    FakePortalSession session;
    QString sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/kesh");

public slots:
    QDBusObjectPath CreateSession(const QVariantMap& options)
    {
        calls << QStringLiteral("CreateSession");
        // Exported before the answer names its path, so the client can close it from then on. The
        // same session object serves each dialogue with this portal.
        bus_.registerObject(sessionPath, &session, QDBusConnection::ExportAllSlots);
        return respond(options, 0, {{QStringLiteral("session_handle"), sessionPath}});
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath& handle, const QVariantMap& options)
    {
        calls << QStringLiteral("SelectSources");
        selected = options;
        // A handle other than the one from CreateSession gets response 2, which is not success, so
        // a client that mixes up its handles fails here.
        return respond(options, handle.path() == sessionPath ? 0 : 2, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options)
    {
        calls << QStringLiteral("Start");
        const PortalTestStreams streams{{42, {{QStringLiteral("source_type"), 1u}}}};
        return respond(options, startResponse, {{QStringLiteral("streams"), QVariant::fromValue(streams)}});
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath&, const QVariantMap&)
    {
        calls << QStringLiteral("OpenPipeWireRemote");
        QFile null(QStringLiteral("/dev/null"));
        null.open(QIODevice::ReadOnly);
        // The file closes when this method returns, but QDBusUnixFileDescriptor keeps its own
        // duplicate. The descriptor is valid yet carries no PipeWire, so a test may check it but
        // not read pictures from it.
        return QDBusUnixFileDescriptor(null.handle());
    }

private:
    QDBusObjectPath respond(const QVariantMap& options, uint code, const QVariantMap& results)
    {
        // The request path is built from the caller's unique bus name and its token: ":1.5" loses
        // the colon and becomes "1_5", so token "t" gives a path ending in "/request/1_5/t". The
        // client can work out the same path and listen there before it calls.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = kFakePortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusConnection bus = bus_;
        // The zero timer fires once control is back in the event loop, after the slot's return
        // value has gone out as the reply. With this as its context it is dropped if the portal is
        // destroyed first; the connection is captured as a copy.
        QTimer::singleShot(0, this, [bus, path, code, results]() mutable {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << results;
            bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection bus_;
};

// A private bus with the fake portal's connection and the client's.
struct PortalWorld {
    // Members are destroyed in reverse order: first the portal, then the two connections, and last
    // the bus they run on.
    host::test::PrivateBus bus;
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
    std::unique_ptr<FakeScreenCast> portal;
};

class ScreenPortal : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A new bus and portal, none on it yet.
    void fresh()
    {
        qDBusRegisterMetaType<PortalTestStream>();
        qDBusRegisterMetaType<PortalTestStreams>();
        // The old world, its bus and connections included, is gone before the new one is made. The
        // raw portal pointer must not be used until it is set again below.
        world.reset();
        world = std::make_unique<PortalWorld>();
        QString why;
        ASSERT_TRUE(world->bus.start(&why)) << why.toStdString();
        world->service = world->bus.connect(QStringLiteral("portal"));
        world->client = world->bus.connect(QStringLiteral("client"));
        world->portal = std::make_unique<FakeScreenCast>(world->service);
        portal = world->portal.get();
    }

    // Kept apart from fresh(), so that a test can leave the bus without a portal. It has to come
    // before open(), or the first request finds nobody.
    void offerPortal()
    {
        ASSERT_TRUE(world->service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(world->service.registerObject(kFakePortalPath, portal, QDBusConnection::ExportAllSlots));
    }

    // The client's blocking dialogue off this thread, while this one serves the portal.
    std::optional<PortalScreen> open(QString* why)
    {
        // The other thread writes out and why, and this one reads them after join(), so they need
        // no lock. The done flag just ends the wait below.
        std::optional<PortalScreen> out;
        std::atomic<bool> done = false;
        QDBusConnection client = world->client;
        std::thread asking([&] {
            out = openPortalScreen(client, why, 10000);
            done = true;
        });
        // This wait turns the event loop in which the fake portal answers; blocking here instead
        // would leave the client without replies.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 30000);
        // Joined before the result is judged or returned: the thread writes to locals of this
        // function, and destroying a std::thread that is still joinable ends the process.
        asking.join();
        EXPECT_TRUE(finished);
        return out;
    }

    std::unique_ptr<PortalWorld> world;
    FakeScreenCast* portal = nullptr;
};

TEST_F(ScreenPortal, TheUserPicksAMonitorAndGetsItsPipeWireStream)
{
    offerPortal();
    QString why;
    std::optional<PortalScreen> screen = open(&why);
    ASSERT_TRUE(screen) << why.toStdString();
    EXPECT_EQ(portal->calls, QStringList({"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
    EXPECT_EQ(portal->selected.value("types").toUInt(), 1u) << "monitors";
    EXPECT_FALSE(portal->selected.value("multiple").toBool());
    EXPECT_EQ(screen->node, 42u);
    EXPECT_EQ(screen->session, portal->sessionPath);
    ASSERT_GE(screen->fd, 0);
    EXPECT_NE(fcntl(screen->fd, F_GETFD), -1) << "the remote stays open after the reply";

    // The capture reads that node through the remote, as the X11 path reads its screen.
    QString missing;
    const QString source = portalSourceDescription(*screen, &missing);
    // Both outcomes are valid, depending on whether this machine has GStreamer's PipeWire plugin.
    // The space after path=42 keeps a node such as 420 from matching.
    if (source.isEmpty()) {
        EXPECT_TRUE(missing.contains("gstreamer1.0-pipewire")) << missing.toStdString();
    } else {
        EXPECT_TRUE(source.startsWith(QStringLiteral("pipewiresrc fd=%1 path=42 ").arg(screen->fd))) << source.toStdString();
    }

    closePortalScreen(world->client, *screen);
    EXPECT_EQ(screen->fd, -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal->session.closed; }, 5000)) << "the portal session stays open";
}

TEST_F(ScreenPortal, ACancelledPickOrNoPortalGivesNoScreenAndAReason)
{
    struct Case {
        const char* name;
        bool portal;
        uint startResponse;
        const char* reason;
        QStringList calls;
    };
    // The calls show how far each dialogue gets. Responses 1 and 2 both stop it at Start but give
    // different reasons; with no portal the first request reaches nobody and the list stays empty.
    const QList<Case> cases{
        {"the user cancels", true, 1, "cancelled", {"CreateSession", "SelectSources", "Start"}},
        {"the portal fails", true, 2, "ended Start", {"CreateSession", "SelectSources", "Start"}},
        {"no portal", false, 0, "refused CreateSession", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.portal)
            offerPortal();
        portal->startResponse = c.startResponse;
        QString why;
        EXPECT_FALSE(open(&why));
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        EXPECT_EQ(portal->calls, c.calls);
        if (c.portal) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return portal->session.closed; }, 5000)) << "the session is left open";
        }
    }
}

// Sharing a screen in a Wayland session goes to the portal: a cancelled
// pick is reported as such, and the capture reads what the portal hands
// through GStreamer's PipeWire source. (The process has one session bus:
// both steps share this test.)
TEST_F(ScreenPortal, SharingAScreenOnWaylandAsksThePortal)
{
    gst_init(nullptr, nullptr);
    offerPortal();
    PortalTestEnv env;
    // Makes the private bus the session bus. It is set before the engine is made, since the
    // process keeps the one session bus it connects to.
    env.set("DBUS_SESSION_BUS_ADDRESS", world->bus.address().toUtf8());
    env.set("WAYLAND_DISPLAY", "wayland-0");
    env.set("DISPLAY", QByteArray());
    GstEngine engine(Backend::devices);
    // Turns the outcome into text: "cancelled", the error's message, or nothing on success.
    // CaptureCancelled is caught first, so that the general handler cannot take it.
    const auto share = [&engine]() -> QString {
        try {
            test::await(engine.getDisplayMedia(), 30000);
        } catch (const CaptureCancelled&) {
            return QStringLiteral("cancelled");
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    };

    portal->startResponse = 1;
    EXPECT_EQ(share(), "cancelled");
    EXPECT_EQ(portal->calls, QStringList({"CreateSession", "SelectSources", "Start"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal->session.closed; }, 5000)) << "the portal session stays open";

    // The rest holds where the plugin is missing: the dialogue then runs to its end and the
    // capture fails for want of the element. The factory found here is a new reference and has to
    // be given back.
    if (GstElementFactory* pipewire = gst_element_factory_find("pipewiresrc")) {
        gst_object_unref(pipewire);
        GTEST_SKIP() << "pipewiresrc is installed: reading the fake portal's remote needs a PipeWire daemon";
    }
    portal->startResponse = 0;
    portal->calls.clear();
    // Still true from the cancelled share; left so, the last check would pass without a second
    // close.
    portal->session.closed = false;
    const QString why = share();
    EXPECT_EQ(portal->calls, QStringList({"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
    EXPECT_TRUE(why.contains("pipewiresrc, package gstreamer1.0-pipewire")) << why.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal->session.closed; }, 5000)) << "the portal session stays open";
}

// Which screens go through the portal, by the session's environment.
TEST(ScreenPortalChoice, AWaylandSessionWithoutX11CaptureUsesThePortal)
{
    gst_init(nullptr, nullptr);
    struct Case {
        const char* wayland;
        const char* display;
        const char* session;
        bool portal;
    };
    // In these rows WAYLAND_DISPLAY calls for the portal unless the session type is x11. DISPLAY
    // changes nothing by itself, as the first two rows show.
    const QList<Case> cases{
        {"wayland-0", nullptr, "wayland", true},
        {"wayland-0", ":1", "wayland", true},  // XWayland shows no native windows
        {"wayland-0", nullptr, nullptr, true},
        {"wayland-0", ":1", "x11", false},
        {nullptr, ":1", "x11", false},
        {nullptr, nullptr, nullptr, false},
    };
    PortalTestEnv env;
    for (const Case& c : cases) {
        env.set("WAYLAND_DISPLAY", c.wayland);
        env.set("DISPLAY", c.display);
        env.set("XDG_SESSION_TYPE", c.session);
        // The environment must be read at each call: an answer kept from the first row would fail
        // the fourth.
        EXPECT_EQ(screensThroughPortal(), c.portal)
            << (c.wayland ? c.wayland : "-") << " / " << (c.display ? c.display : "-") << " / "
            << (c.session ? c.session : "-");
    }
}

} // namespace
} // namespace kesh::rtc::gst

#include "screen_portal_test.moc"
