#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QTest>

#include <memory>

#include "desktop_bridge.h"
#include "kesh/runtime/engine.h"
#include "tests/support/await.h"

namespace kesh::host::test {

// A fresh engine with the host side of the desktop channel on its host messenger
// and the application's end of the channel on its platform messenger; the
// application's end records what the host sends it.
struct ChannelFixture : ::testing::Test {
    rt::Engine engine;
    rt::MethodChannel app{QString::fromLatin1(kDesktopChannel), engine.platformMessenger()};
    QList<rt::MethodCall> fromHost;

    ChannelFixture()
    {
        app.setMethodCallHandler([this](rt::MethodCall call) -> QCoro::Task<rt::Value> {
            fromHost.append(call);
            co_return rt::Value();
        });
    }

    rt::Value call(const QString& method, rt::Value argument = {})
    {
        return kesh::test::await(app.invokeMethod(method, std::move(argument)));
    }

    // Waits for the host's calls to reach the application.
    bool waitForHostCalls(qsizetype count) { return QTest::qWaitFor([&] { return fromHost.size() >= count; }, 5000); }
};

} // namespace kesh::host::test
