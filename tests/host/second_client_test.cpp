// Two clients of one login, each with its own home folder, run side by side;
// a second start with the same home folder shows the running one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "single_instance.h"

namespace kesh::host {
namespace {

// The environment and application names of one client start, put back after.
class ClientStartEnv {
public:
    ClientStartEnv(const QString& runtime) : runtime_(qgetenv("XDG_RUNTIME_DIR")), home_(qgetenv("HOME")),
        data_(qgetenv("XDG_DATA_HOME")), org_(QCoreApplication::organizationName()),
        app_(QCoreApplication::applicationName())
    {
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qunsetenv("XDG_DATA_HOME");
        QCoreApplication::setOrganizationName(QStringLiteral("Kesh"));
        QCoreApplication::setApplicationName(QStringLiteral("Kesh"));
    }
    ~ClientStartEnv()
    {
        restoreClientVar("XDG_RUNTIME_DIR", runtime_);
        restoreClientVar("HOME", home_);
        restoreClientVar("XDG_DATA_HOME", data_);
        QCoreApplication::setOrganizationName(org_);
        QCoreApplication::setApplicationName(app_);
    }
    // The host's socket for a start with this home folder.
    static QString socketFor(const QString& home)
    {
        qputenv("HOME", home.toUtf8());
        return SingleInstance::defaultSocketPath();
    }

private:
    static void restoreClientVar(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray runtime_, home_, data_;
    QString org_, app_;
};

TEST(SecondClient, AnotherHomeFolderRunsItsOwnHostTheSameOneShowsTheFirst)
{
    QTemporaryDir runtime, homeA, homeB;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ClientStartEnv env(runtime.path());
    const QString pathA = ClientStartEnv::socketFor(homeA.path());
    const QString pathB = ClientStartEnv::socketFor(homeB.path());
    EXPECT_TRUE(pathA.startsWith(runtime.path() + QLatin1Char('/'))) << pathA.toStdString();
    EXPECT_EQ(ClientStartEnv::socketFor(homeA.path()), pathA);

    SingleInstance first(pathA);
    ASSERT_TRUE(first.claim());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
    SingleInstance other(pathB);
    EXPECT_TRUE(other.claim()) << "a client with another home folder was sent to the first one";
    SingleInstance again(pathA);
    EXPECT_FALSE(again.claim());
    EXPECT_TRUE(reopened.wait(5000));
}

} // namespace
} // namespace kesh::host
