#pragma once

#include <QHash>
#include <QList>

#include "kesh/runtime/binding.h"
#include "kesh/runtime/engine.h"
#include "kesh/runtime/method_channel.h"

namespace kesh::test {

// The host side of "kesh/desktop" on a fresh engine: records every call and
// answers with a value per method (null when none is set); methods listed in
// failing answer with an error.
struct FakeHost {
    rt::Engine engine;
    rt::MethodChannel channel{QStringLiteral("kesh/desktop"), engine.hostMessenger()};
    QList<rt::MethodCall> calls;
    QHash<QString, rt::Value> answers;
    QStringList failing;

    FakeHost()
    {
        rt::AppBinding::resetForTesting();
        channel.setMethodCallHandler([this](rt::MethodCall call) -> QCoro::Task<rt::Value> {
            calls.append(call);
            if (failing.contains(call.method))
                throw rt::PlatformException(QStringLiteral("failed"));
            co_return answers.value(call.method);
        });
    }
    ~FakeHost() { rt::AppBinding::resetForTesting(); }

    QStringList methods() const
    {
        QStringList names;
        for (const auto& c : calls)
            names << c.method;
        return names;
    }
};

} // namespace kesh::test
